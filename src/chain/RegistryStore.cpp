/*
 * Reads and writes texts as values of one registry key, with numbers kept in decimal. The number
 * methods work through the text methods, and a write first tries a read, so a value stays as first
 * written until DeleteValue removes it. Apart from the enumerators, which hold a handle of their
 * own, calls open the key afresh. A walk starts at BeginValues and advances to EndValues, whose
 * position is the value count at the time of that call.
 */
#include "chain/RegistryStore.h"

#include <vector>

namespace setup {

namespace {

// The first query fits every exit code and most texts; a longer value is read
// again into a buffer of the size the registry reports.
const DWORD kFirstQuerySize = 260;

// Registry data need not end in a zero, so the scan also stops at the size read and at the
// buffer's end. For "12" stored with its zero, size is 3 and the text has 2 characters.
std::string TextUpToZero(const std::vector<char>& data, DWORD size) {
    size_t length = 0;
    while (length < size && length < data.size() && data[length] != '\0') ++length;
    return std::string(data.data(), length);
}

}  // namespace

std::string DecimalText(int32_t value) {
    // The magnitude as an unsigned number, so that the most negative value
    // still has its digits (2147483648).
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[12];
    size_t count = 0;
    // Digits come out last first: -120 fills the buffer with 0, 2, 1, and the loop below reads it
    // backwards. Testing after the first pass makes 0 give "0" and not an empty text.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::string text;
    if (value < 0) text += '-';
    while (count > 0) text += digits[--count];
    return text;
}

int RegistryStore::SetIntValue(const std::string& name, int32_t value) {
    return SetStringValue(name, DecimalText(value));
}

int RegistryStore::SetStringValue(const std::string& name, const std::string& text) {
    std::string existing;
    if (GetStringValue(name, existing) == kStoreDone) return kStoreValueExists;
    UniqueRegKey key;
    if (::RegCreateKeyA(HKEY_CURRENT_USER, keyName_.c_str(), key.Receive()) == ERROR_SUCCESS) {
        ::RegSetValueExA(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
    }
    return kStoreDone;
}

int RegistryStore::GetIntValue(const std::string& name, int32_t& value) {
    std::string text;
    // The result is not needed: a failed read leaves text empty, so the loop has nothing to check
    // and the number is 0.
    GetStringValue(name, text);
    size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    uint32_t number = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return kStoreNotANumber;
        // Unsigned arithmetic wraps by definition, so "-2147483648" reads back exactly, while
        // "4294967297" comes out as 1.
        number = number * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    value = static_cast<int32_t>(start ? 0u - number : number);
    return kStoreDone;
}

int RegistryStore::GetStringValue(const std::string& name, std::string& text) {
    UniqueRegKey key;
    if (::RegOpenKeyA(HKEY_CURRENT_USER, keyName_.c_str(), key.Receive()) != ERROR_SUCCESS) return kStoreCannotRead;
    std::vector<char> data(kFirstQuerySize);
    DWORD type = 0;
    DWORD size = kFirstQuerySize;
    LONG status = ::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                     &size);
    // size now holds the bytes the value needs: for 300 bytes the first query fails, the buffer
    // grows to 300 and the second query fills it.
    if (status == ERROR_MORE_DATA) {
        data.assign(size, '\0');
        status = ::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                    &size);
    }
    // A value that grew again between the two queries counts as unreadable.
    if (status != ERROR_SUCCESS) return kStoreCannotRead;
    text = TextUpToZero(data, size);
    return kStoreDone;
}

int RegistryStore::DeleteValue(const std::string& name) {
    UniqueRegKey key;
    if (::RegOpenKeyA(HKEY_CURRENT_USER, keyName_.c_str(), key.Receive()) != ERROR_SUCCESS) return kStoreCannotRead;
    return ::RegDeleteValueA(key.Get(), name.c_str()) == ERROR_SUCCESS ? kStoreDone : kStoreCannotRead;
}

// When the key cannot be opened the handle stays empty: Read then returns false, and EndValues
// stays at position 0 like BeginValues, so a walk ends at once.
UniqueRegKey RegistryStore::OpenForReading() const {
    UniqueRegKey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        key.Reset();
    return key;
}

RegistryValueEnumerator RegistryStore::BeginValues() { return RegistryValueEnumerator(OpenForReading(), 0); }

RegistryValueEnumerator RegistryStore::EndValues() {
    UniqueRegKey key = OpenForReading();
    DWORD count = 0;
    if (key && ::RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                  nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        count = 0;
    }
    return RegistryValueEnumerator(std::move(key), count);
}

bool RegistryValueEnumerator::Read(std::string& name, std::string& text) const {
    if (!key_) return false;
    DWORD longestName = 0, longestData = 0;
    if (::RegQueryInfoKeyA(key_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                           &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The reported name length leaves out the terminating zero, which RegEnumValueA needs room
    // for. The extra data byte keeps that buffer from being empty when no value holds data.
    std::vector<char> nameBuffer(longestName + 1);
    std::vector<char> data(longestData + 1);
    DWORD nameLength = static_cast<DWORD>(nameBuffer.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueA(key_.Get(), position_, nameBuffer.data(), &nameLength, nullptr, &type,
                        reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    name.assign(nameBuffer.data(), nameLength);
    text = TextUpToZero(data, size);
    return true;
}

}  // namespace setup
