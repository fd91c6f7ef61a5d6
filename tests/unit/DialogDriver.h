// Drives a modal dialog of the test's own process from a second thread, as a
// user would: waits for the window by its caption, then acts on it with
// messages that the dialog's modal loop handles.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace setup::test {

class DialogDriver {
public:
    // Starts waiting at once; act runs on the driver's thread with the
    // dialog's window (never when the dialog does not appear in time).
    DialogDriver(const std::wstring& caption, std::function<void(HWND)> act, DWORD timeoutMs = 20000)
        : thread_([this, caption, act, timeoutMs] {
              const DWORD start = ::GetTickCount();
              while (::GetTickCount() - start < timeoutMs) {
                  HWND window = OwnDialog(caption);
                  if (window && ::IsWindowVisible(window)) {
                      found_ = window;
                      act(window);
                      return;
                  }
                  ::Sleep(20);
              }
          }) {}
    ~DialogDriver() { Join(); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool Found() const { return found_ != nullptr; }

    // Small actions for act.
    static void SetText(HWND dialog, int id, const std::wstring& text) {
        ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static void Check(HWND dialog, int id, bool checked) {
        ::SendMessageW(::GetDlgItem(dialog, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    static void Click(HWND dialog, int id) {
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
    }
    static std::wstring Text(HWND window) {
        wchar_t buffer[1024] = {};
        ::SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }

private:
    // Test programs run side by side in one prefix: only a dialog of this
    // process is the one to drive.
    static HWND OwnDialog(const std::wstring& caption) {
        for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32770", caption.c_str()); window;
             window = ::FindWindowExW(nullptr, window, L"#32770", caption.c_str())) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId()) return window;
        }
        return nullptr;
    }

    HWND found_ = nullptr;
    std::thread thread_;
};

}  // namespace setup::test
