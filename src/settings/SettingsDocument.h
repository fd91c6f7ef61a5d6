// The settings file in memory: sections of key-value pairs in file order.
// Names and keys match exactly (case-sensitive, untrimmed); duplicates are kept
// but lookups always find the first one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct SettingsPair {
    std::wstring Key;
    std::wstring Value;
};

struct SettingsSection {
    std::wstring Name;
    std::vector<SettingsPair> Pairs;
};

// The abstract view of a settings store.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    // Copies the value of the first matching pair; leaves value unchanged when
    // the section or key is missing.
    virtual void GetValue(const std::wstring& section, const std::wstring& key, std::wstring& value) const = 0;
    virtual void GetSectionNames(std::vector<std::wstring>& names) const = 0;
    // Appends a pair to the first section of that name (made when missing);
    // never replaces an existing pair.
    virtual SettingsPair* SetValue(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& value) = 0;
    virtual void Reserved() = 0;
};

class SettingsDocument : public SettingsSource {
public:
    void GetValue(const std::wstring& section, const std::wstring& key, std::wstring& value) const override;
    void GetSectionNames(std::vector<std::wstring>& names) const override;
    SettingsPair* SetValue(const std::wstring& section, const std::wstring& key,
                           const std::wstring& value) override;
    void Reserved() override {}

    std::vector<SettingsSection> Sections;
};

// Reads the file (UTF-16LE after a two-byte byte-order mark that is skipped
// unexamined) with one read of size - 2 bytes. 0 for an empty path (document
// untouched) or a parsed file; 2 when it cannot be opened, positioned or read,
// or holds no text after its first two bytes.
int LoadSettingsFile(const std::wstring& path, SettingsDocument& document, uint32_t size);

// Empties the document and fills it from text; lines end only at CR LF.
int ParseSettingsText(SettingsDocument& document, std::wstring_view text);

SettingsSection& AddSection(SettingsDocument& document, const std::wstring& name);
SettingsPair& AddPair(SettingsSection& section, const std::wstring& key, const std::wstring& value);
const SettingsSection* FindSection(const SettingsDocument& document, const std::wstring& name);
const SettingsPair* FindPair(const SettingsSection& section, const std::wstring& key);

// The value of key in section, when both exist.
const std::wstring* FindValue(const SettingsDocument& document, const std::wstring& section,
                              const std::wstring& key);

}  // namespace setup
