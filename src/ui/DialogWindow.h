// The dialog framework: a dialog object bound to its window through the
// dialog procedure, modal or modeless, and the controls the dialogs use.
#pragma once

#include <windows.h>

namespace setup {

class DialogWindow {
public:
    DialogWindow() = default;
    virtual ~DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    HWND Window() const { return window_; }

protected:
    // Handles one message; returns true when handled, with result set to the
    // dialog procedure's answer. Unhandled messages get default dialog handling.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) = 0;

    // Both start COM and the common controls first (StartComAndControls), so
    // that every dialog, on whichever thread, finds its control classes.
    // DialogBoxParamW with the program's template; -1 when it cannot be shown.
    INT_PTR RunModalDialog(int templateId, HWND owner);
    // CreateDialogParamW with the program's template; null on failure.
    HWND CreateModelessDialog(int templateId, HWND owner);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
};

// Centres window over its owner, or on the work area of its monitor when it
// has none (or the owner is hidden).
void CenterWindow(HWND window);

}  // namespace setup
