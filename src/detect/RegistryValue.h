// Registry values as text, for references, value comparisons and the browser
// version query.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

// Reads value name of an open key: a REG_SZ as its text up to the first NUL,
// a REG_DWORD as unsigned decimal. Any other type, or any failure, gives false
// and leaves text as it was. The buffer grows as the registry asks.
bool ReadValueText(HKEY key, const std::wstring& name, std::wstring& text);

// The data of a number value as unsigned decimal: a REG_DWORD's 32 bits, a
// REG_QWORD's 64. False for any other type, and for data too short for its
// type; text is then left as it was.
bool NumberValueText(DWORD type, const BYTE* data, DWORD size, std::wstring& text);

// Value data read as UTF-16, up to its first NUL or the end of the data (a
// trailing odd byte is no character).
std::wstring DataAsText(const BYTE* data, DWORD size);

}  // namespace setup
