/*
 * Gets a code's message from the system, or its number when there is none.
 */
#include "support/ErrorText.h"

#include <windows.h>

#include "support/Handles.h"
#include "support/Text.h"

namespace setup {

std::wstring ErrorText(uint32_t code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                        FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                    nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                    reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Takes over the buffer the system allocated, so LocalFree runs on both returns, after the
    // text has been copied.
    UniqueLocalMemory owner(buffer);
    if (length != 0 && buffer != nullptr) return std::wstring(buffer, length);
    return SignedText(static_cast<int32_t>(code));
}

}  // namespace setup
