/*
 * Reads strings and the icon from the running program's own module.
 */
#include "support/Resources.h"

#include "support/ResourceIds.h"

namespace setup {

std::wstring LoadResourceText(unsigned id) {
    wchar_t buffer[1300];
    int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, buffer, 1300);
    // Zero means that no string was found, and becomes an empty text.
    if (length <= 0) return std::wstring();
    return std::wstring(buffer, static_cast<size_t>(length));
}

void SetWindowIcons(HWND window) {
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    // The window goes on using the icon after the message, so the handle must not be destroyed
    // here.
    HANDLE big = ::LoadImageW(module, MAKEINTRESOURCEW(IDI_SETUP), IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                              ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    // Loaded separately at the small size, so the big image is not scaled down.
    HANDLE small = ::LoadImageW(module, MAKEINTRESOURCEW(IDI_SETUP), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

}  // namespace setup
