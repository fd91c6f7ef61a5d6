/*
 * Turns registry value data into text. ReadValueText fetches the bytes and their type, then hands
 * a string to DataAsText and a 32-bit number to NumberValueText. Both helpers work on raw bytes
 * and need no open key; on a false result the caller's text is untouched.
 */
#include "detect/RegistryValue.h"

#include <cstring>
#include <vector>

#include "support/Text.h"

namespace setup {

bool NumberValueText(DWORD type, const BYTE* data, DWORD size, std::wstring& text) {
    if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD value = 0;
        memcpy(&value, data, sizeof(value));
        text = UnsignedText(value);
        return true;
    }
    if (type == REG_QWORD && size >= sizeof(ULONGLONG)) {
        ULONGLONG value = 0;
        memcpy(&value, data, sizeof(value));
        text = Unsigned64Text(value);
        return true;
    }
    return false;
}

std::wstring DataAsText(const BYTE* data, DWORD size) {
    const wchar_t* characters = reinterpret_cast<const wchar_t*>(data);
    // Registry strings may be stored without a closing NUL, so the scan also stops at the end of
    // the data; 7 bytes give at most 3 characters.
    const size_t count = size / sizeof(wchar_t);
    size_t length = 0;
    while (length < count && characters[length] != 0) ++length;
    return std::wstring(characters, length);
}

bool ReadValueText(HKEY key, const std::wstring& name, std::wstring& text) {
    std::vector<BYTE> buffer(200);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    LONG result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    // The value can grow between two calls, hence a loop; size then holds the bytes needed for the
    // next try.
    while (result == ERROR_MORE_DATA) {
        buffer.assign(static_cast<size_t>(size) + 1, 0);
        size = static_cast<DWORD>(buffer.size());
        result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    }
    if (result != ERROR_SUCCESS) return false;
    if (type == REG_SZ) {
        text = DataAsText(buffer.data(), size);
        return true;
    }
    // Of the numbers only a REG_DWORD has a text here; a REG_QWORD, like every
    // other type, has none.
    return type == REG_DWORD && NumberValueText(type, buffer.data(), size, text);
}

}  // namespace setup
