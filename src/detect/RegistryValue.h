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

}  // namespace setup
