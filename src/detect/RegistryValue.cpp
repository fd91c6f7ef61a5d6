#include "detect/RegistryValue.h"

#include <vector>

#include "support/Text.h"

namespace setup {

bool ReadValueText(HKEY key, const std::wstring& name, std::wstring& text) {
    std::vector<BYTE> buffer(200);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    LONG result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    while (result == ERROR_MORE_DATA) {
        buffer.assign(static_cast<size_t>(size) + 1, 0);
        size = static_cast<DWORD>(buffer.size());
        result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, buffer.data(), &size);
    }
    if (result != ERROR_SUCCESS) return false;
    if (type == REG_SZ) {
        const wchar_t* data = reinterpret_cast<const wchar_t*>(buffer.data());
        size_t characters = size / sizeof(wchar_t);
        size_t length = 0;
        while (length < characters && data[length] != 0) ++length;
        text.assign(data, length);
        return true;
    }
    if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD value = 0;
        memcpy(&value, buffer.data(), sizeof(value));
        text = UnsignedText(value);
        return true;
    }
    return false;
}

}  // namespace setup
