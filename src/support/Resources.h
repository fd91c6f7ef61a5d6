// Texts from the program's string table and the program's window icons.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

// LoadStringW from the program's own module into 1300 characters, so a longer
// string is cut to 1299; an identifier the table lacks gives an empty text.
std::wstring LoadResourceText(unsigned id);

// Gives the window icon 128 of the program, big and small.
void SetWindowIcons(HWND window);

}  // namespace setup
