/*
 * Shows a modeless wait window and keeps it answering while its thread waits for other work. Show
 * creates the window on first use and sets its texts; RunThreadWhilePumping starts a worker and
 * dispatches messages until that thread ends.
 */
#include "ui/WaitDialog.h"

#include "detect/FileVersion.h"
#include "support/Handles.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"
#include "support/Text.h"

namespace setup {

bool UiAllowed = true;

WaitDialog::~WaitDialog() { Destroy(); }

void WaitDialog::Create(HWND owner) {
    if (created_) return;
    owner_ = owner;
    CreateModelessDialog(IDD_WAIT, owner);
    created_ = true;
}

void WaitDialog::Destroy() {
    if (!created_) return;
    if (Window()) ::DestroyWindow(Window());
    created_ = false;
}

bool WaitDialog::OnMessage(UINT message, WPARAM, LPARAM, INT_PTR& result) {
    if (message != WM_INITDIALOG) return false;
    SetWindowIcons(Window());
    CenterWindow(Window());
    result = 0;
    return true;
}

DWORD WaitWhilePumping(HANDLE object) {
    HANDLE handles[1] = {object};
    // Exactly one message per wake-up, and no dialog keyboard handling: the
    // window has nothing the keyboard could reach, and nothing may close it.
    DWORD result;
    // With one handle, WAIT_OBJECT_0 is the object itself and WAIT_OBJECT_0 + 1 means that
    // messages have arrived. Any other result ends the loop and is returned.
    while ((result = ::MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_ALLINPUT)) == WAIT_OBJECT_0 + 1) {
        MSG message;
        // Finding no message is normal: messages sent from other threads are delivered inside
        // PeekMessageW and are not returned by it.
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return result;
}

void RunThreadWhilePumping(LPTHREAD_START_ROUTINE start, void* parameter) {
    UniqueHandle thread(::CreateThread(nullptr, 0, start, parameter, 0, nullptr));
    if (!thread) return;
    WaitWhilePumping(thread.Get());
}

std::wstring WaitDialogHolder::GetTitle(bool force) {
    if (!title_.empty() && !force) return title_;
    if (productName_.empty() || force) {
        // The path goes in and the product name comes out in the same string; a product called
        // Example gives "Example Setup".
        productName_ = programPath_;
        GetProductNameFromVersionResource(productName_);
    }
    title_ = FormatTemplate(LoadResourceText(IDS_TITLE), {productName_});
    return title_;
}

void WaitDialogHolder::Show(unsigned textId) {
    if (!UiAllowed) return;
    if (!dialog_.Created()) dialog_.Create(::GetActiveWindow());
    HWND window = dialog_.Window();
    // A failed creation is not tried again, because Created() is already true by then.
    if (!window) return;
    ::SetWindowTextW(window, GetTitle(false).c_str());
    ::SetDlgItemTextW(window, IDC_WAIT_TEXT, LoadResourceText(textId).c_str());
}

}  // namespace setup
