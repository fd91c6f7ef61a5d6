/*
 * Connects a DialogWindow object to its Win32 dialog and forwards the dialog's messages to
 * OnMessage. Both creating methods pass the object as the init parameter; DialogProc stores it in
 * the window at WM_INITDIALOG and reads it back for later messages. The link is cut at
 * WM_NCDESTROY, so the object must live until then.
 */
#include "ui/DialogWindow.h"

#include "support/ComAndControls.h"

namespace setup {

INT_PTR DialogWindow::RunModalDialog(int templateId, HWND owner) {
    StartComAndControls();
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner, DialogProc,
                             reinterpret_cast<LPARAM>(this));
}

HWND DialogWindow::CreateModelessDialog(int templateId, HWND owner) {
    StartComAndControls();
    return ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner, DialogProc,
                                reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK DialogWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogWindow* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<DialogWindow*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        if (self) self->window_ = window;
    } else {
        self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
    }
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no object yet and get
    // the default handling.
    if (!self) return FALSE;
    INT_PTR result = 0;
    bool handled = self->OnMessage(message, wParam, lParam, result);
    // Unlinking waits until OnMessage has returned, so the handler can still use Window() during
    // this last message.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        self->window_ = nullptr;
    }
    if (!handled) return FALSE;
    // The dialog manager takes this message's answer from the return value itself: TRUE lets it
    // set the default focus.
    if (message == WM_INITDIALOG) return result;
    ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

void CenterWindow(HWND window) {
    RECT windowRect;
    if (!::GetWindowRect(window, &windowRect)) return;
    const LONG width = windowRect.right - windowRect.left;
    const LONG height = windowRect.bottom - windowRect.top;

    HWND owner = ::GetWindow(window, GW_OWNER);
    RECT area;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    HMONITOR handle = ::MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST);
    ::GetMonitorInfoW(handle, &monitor);
    const RECT work = monitor.rcWork;
    // A minimized owner's rectangle lies off the screen, so it is no use for centring.
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        area = work;
    }
    LONG left = area.left + (area.right - area.left - width) / 2;
    LONG top = area.top + (area.bottom - area.top - height) / 2;
    // Keep the whole window on the work area.
    if (left + width > work.right) left = work.right - width;
    if (top + height > work.bottom) top = work.bottom - height;
    // The left and top edges are corrected last so that they win: a window 1000 wide on a work
    // area from 0 to 800 is first moved to -200, then back to 0, keeping its title bar's start
    // visible.
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace setup
