/*
 * Reads sectioned key=value text in UTF-16 into a document of ordered sections and pairs, and
 * looks values up in it. LoadSettingsFile reads the bytes and passes them to ParseSettingsText,
 * which splits lines and lets ParseLine add sections and pairs. Names and keys are compared
 * exactly, case included, and the first match wins. Pointers and references handed out point into
 * the document's vectors, so adding to the same vector can invalidate them.
 */
#include "settings/SettingsDocument.h"

#include <windows.h>

#include <cwctype>
#include <cstdlib>
#include <memory>

#include "support/Handles.h"

namespace setup {

void SettingsDocument::GetValue(const std::wstring& section, const std::wstring& key, std::wstring& value) const {
    // An absent key leaves value as it was, so a caller can put its default there beforehand.
    if (const std::wstring* found = FindValue(*this, section, key)) value = *found;
}

void SettingsDocument::GetSectionNames(std::vector<std::wstring>& names) const {
    names.clear();
    for (const SettingsSection& section : Sections) names.push_back(section.Name);
}

SettingsPair* SettingsDocument::SetValue(const std::wstring& section, const std::wstring& key,
                                         const std::wstring& value) {
    SettingsSection* target = nullptr;
    for (SettingsSection& candidate : Sections) {
        if (candidate.Name == section) {
            target = &candidate;
            break;
        }
    }
    if (!target) target = &AddSection(*this, section);
    return &AddPair(*target, key, value);
}

int LoadSettingsFile(const std::wstring& path, SettingsDocument& document, uint32_t size) {
    // An empty path counts as success and leaves the document untouched, as do the failures below;
    // only the parser clears it.
    if (path.empty()) return 0;
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 2;
    if (::SetFilePointer(file.Get(), 2, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return 2;
    // Must precede the subtraction, which is unsigned: a size of 1 would give 4294967295 bytes to
    // read.
    if (size <= 2) return 2;

    const DWORD toRead = size - 2;
    // A file too large for memory is one that cannot be read, not a crash.
    std::unique_ptr<void, decltype(&std::free)> buffer(std::malloc(static_cast<size_t>(toRead) + 2), &std::free);
    if (!buffer) return 2;
    DWORD read = 0;
    if (!::ReadFile(file.Get(), buffer.get(), toRead, &read, nullptr) || read == 0) return 2;
    // The file may have shrunk since it was listed: only the bytes delivered count.
    return ParseSettingsText(document, std::wstring_view(static_cast<const wchar_t*>(buffer.get()), read / 2));
}

namespace {

bool IsBlank(wchar_t c) { return c <= 0x20; }

std::wstring Trimmed(std::wstring_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return std::wstring(text.substr(begin, end - begin));
}

// current is a reference to the caller's pointer, so a section line decides where the pairs on the
// following lines go.
void ParseLine(SettingsDocument& document, SettingsSection*& current, std::wstring_view line) {
    if (line.empty()) return;
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    size_t last = line.size();
    while (last > first && IsBlank(line[last - 1])) --last;
    // An opening and a closing bracket are two characters, so a lone "[" does not match, while
    // "[]" adds a section with an empty name. For "  [a b] " first is 2 and last is 7, which cuts
    // out "a b".
    if (first < last && line[first] == L'[' && line[last - 1] == L']') {
        // Taken exactly: the name may hold blanks and brackets of its own.
        current = &AddSection(document, std::wstring(line.substr(first + 1, last - 1 - (first + 1))));
        return;
    }
    // Pairs before the first section line have nowhere to go and are dropped.
    if (!current) return;
    // Only the first equals sign separates: "a = b=c" gives key "a" and value "b=c".
    size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos) return;
    AddPair(*current, Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
}

}  // namespace

int ParseSettingsText(SettingsDocument& document, std::wstring_view text) {
    // The text replaces the document's content instead of being merged into it, even when it is
    // empty.
    document.Sections.clear();
    SettingsSection* current = nullptr;
    size_t position = 0;
    bool firstLine = true;
    while (position < text.size()) {
        // Only the pair \r\n ends a line; a lone \n stays part of it. The last line needs no
        // ending.
        size_t end = text.find(L"\r\n", position);
        size_t lineEnd = end == std::wstring_view::npos ? text.size() : end;
        std::wstring_view line = text.substr(position, lineEnd - position);
        if (firstLine) {
            if (!line.empty() && line[0] == 0xFEFF) line.remove_prefix(1);
            firstLine = false;
        }
        ParseLine(document, current, line);
        // A section pointer stays valid only until the next AddSection, which
        // always replaces it, so holding it across pair lines is safe.
        if (end == std::wstring_view::npos) break;
        position = end + 2;
    }
    return 0;
}

SettingsSection& AddSection(SettingsDocument& document, const std::wstring& name) {
    document.Sections.push_back(SettingsSection{name, {}});
    return document.Sections.back();
}

SettingsPair& AddPair(SettingsSection& section, const std::wstring& key, const std::wstring& value) {
    section.Pairs.push_back(SettingsPair{key, value});
    return section.Pairs.back();
}

const SettingsSection* FindSection(const SettingsDocument& document, const std::wstring& name) {
    for (const SettingsSection& section : document.Sections) {
        if (section.Name == name) return &section;
    }
    return nullptr;
}

const SettingsPair* FindPair(const SettingsSection& section, const std::wstring& key) {
    for (const SettingsPair& pair : section.Pairs) {
        if (pair.Key == key) return &pair;
    }
    return nullptr;
}

// Null means the section or key is absent, which keeps it apart from a key stored with an empty
// value.
const std::wstring* FindValue(const SettingsDocument& document, const std::wstring& section,
                              const std::wstring& key) {
    const SettingsSection* found = FindSection(document, section);
    if (!found) return nullptr;
    const SettingsPair* pair = FindPair(*found, key);
    return pair ? &pair->Value : nullptr;
}

}  // namespace setup
