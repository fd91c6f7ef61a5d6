// Named decimal texts kept under one key of HKEY_CURRENT_USER: the record of
// installer exit codes that survives a restart ("InterbootContext"). Written
// through the ANSI registry functions, and never overwritten once written, so
// that the first code recorded under a name is the one a later reader sees.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "support/Handles.h"

namespace setup {

// Result codes of the store.
enum RegistryStoreResult : int {
    kStoreDone = 0,
    kStoreCannotRead = 1,    // the key or the value cannot be opened or read
    kStoreNotANumber = 2,    // the stored text is not a decimal number
    kStoreValueExists = 3,   // the value exists already; nothing written
};

// A position among the values of the store's key, with a read-only handle of
// its own. Two enumerators of one key compare by position, so that the one
// from BeginValues walks until it equals the one from EndValues.
class RegistryValueEnumerator {
public:
    RegistryValueEnumerator(UniqueRegKey key, DWORD position) : key_(std::move(key)), position_(position) {}

    DWORD Position() const { return position_; }
    bool operator==(const RegistryValueEnumerator& other) const { return position_ == other.position_; }
    bool operator!=(const RegistryValueEnumerator& other) const { return !(*this == other); }
    RegistryValueEnumerator& operator++() {
        ++position_;
        return *this;
    }

    // The name and the text (up to its first zero byte) of the value at the
    // position; false when there is none there.
    bool Read(std::string& name, std::string& text) const;

private:
    UniqueRegKey key_;
    DWORD position_;
};

class RegistryStore {
public:
    // keyName: the path of the key below HKEY_CURRENT_USER.
    explicit RegistryStore(std::string keyName) : keyName_(std::move(keyName)) {}
    virtual ~RegistryStore() = default;
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Stores the value as its decimal text ("-" and the digits, no leading zeros).
    virtual int SetIntValue(const std::string& name, int32_t value);
    // kStoreValueExists when the value can be read already; otherwise creates
    // the key when needed and writes a REG_SZ with its terminating zero. A
    // registry failure is not reported: the record then simply does not exist.
    virtual int SetStringValue(const std::string& name, const std::string& text);
    // 0 and the number for an optional "-" followed by digits only (a missing
    // or empty text gives 0 and the number 0); kStoreNotANumber otherwise.
    virtual int GetIntValue(const std::string& name, int32_t& value);
    // The data up to its first zero byte, of any value type. Never creates the key.
    virtual int GetStringValue(const std::string& name, std::string& text);
    virtual int DeleteValue(const std::string& name);
    virtual RegistryValueEnumerator BeginValues();
    virtual RegistryValueEnumerator EndValues();

private:
    UniqueRegKey OpenForReading() const;

    std::string keyName_;
};

// The decimal text of a signed 32-bit value as the store writes it.
std::string DecimalText(int32_t value);

}  // namespace setup
