/*
 * Shows a progress window while a worker thread runs the prerequisite pipeline and reports back
 * through the sink methods. WM_INITDIALOG publishes the window in liveWindow_ and then starts the
 * worker, which reaches the controls through that handle while it is set. Cancel or the posted end
 * message, whichever is handled first, sets ended_, clears the handle and closes the dialog.
 */
#include "ui/ProgressDialog.h"

#include <commctrl.h>

#include "chain/PrerequisiteRunner.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"

namespace setup {

namespace {

// The worker ends the dialog through its window's own thread.
const UINT kEndMessage = WM_APP + 1;

}  // namespace

ProgressDialog::ProgressDialog(PrerequisiteRunner& runner, const std::wstring& caption)
    : runner_(runner), caption_(caption) {}

ProgressDialog::~ProgressDialog() = default;

INT_PTR ProgressDialog::RunModal() {
    INT_PTR result = RunModalDialog(IDD_PROGRESS, ::GetActiveWindow());
    // Repeats what the endings in OnMessage do, to cover a dialog that returned without passing
    // through them.
    liveWindow_ = nullptr;
    // The worker holds a pointer to this object, so the caller must not get control back, and
    // perhaps destroy it, before the thread has ended.
    if (worker_) {
        ::WaitForSingleObject(worker_.Get(), INFINITE);
        worker_.Reset();
    }
    return result;
}

DWORD WINAPI ProgressDialog::Worker(void* self) {
    // COM is initialised per thread, so the worker needs its own for the length of the pipeline.
    ComInitialization com;
    auto* dialog = static_cast<ProgressDialog*>(self);
    dialog->runner_.RunPrerequisitePipeline(*dialog);
    return 0;
}

// Called on the worker. Posting leaves EndDialog and ended_ to the window's thread and does not
// wait for it; once the handle is cleared, the code is dropped.
void ProgressDialog::End(INT_PTR code) {
    if (HWND window = liveWindow_.load()) ::PostMessageW(window, kEndMessage, static_cast<WPARAM>(code), 0);
}

bool ProgressDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
    switch (message) {
        case WM_INITDIALOG: {
            HWND window = Window();
            SetWindowIcons(window);
            CenterWindow(window);
            ::SetWindowTextW(window, caption_.c_str());
            ::SetDlgItemTextW(window, IDC_PROGRESS_STATUS, LoadResourceText(IDS_PREPARING).c_str());
            taskbar_.SetOwner(TaskbarOwnerOf(window));
            // Window and taskbar owner must be set before the thread starts, or its first reports
            // could find neither.
            liveWindow_ = window;
            worker_.Reset(::CreateThread(nullptr, 0, Worker, this, 0, nullptr));
            result = 0;
            return true;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL) return false;
            // The worker is neither stopped nor waited for here: it sees the
            // flag at its next check, and RunModal waits for it.
            canceled_ = true;
            if (!ended_) {
                ended_ = true;
                liveWindow_ = nullptr;
                ::EndDialog(Window(), kProgressCanceled);
            }
            result = 0;
            return true;
        case WM_ENDSESSION:
            runner_.SetAbort();
            result = 0;
            return true;
        case kEndMessage:
            // The worker's end message may already be queued when the user cancels; the code of
            // the first ending then stands.
            if (!ended_) {
                ended_ = true;
                liveWindow_ = nullptr;
                ::EndDialog(Window(), static_cast<INT_PTR>(wParam));
            }
            result = 0;
            return true;
        default:
            return false;
    }
}

void ProgressDialog::SetRange(uint64_t total) {
    taskbar_.SetTotal(total);
    stepCount_ = 0;
    HWND window = liveWindow_.load();
    if (!window) return;
    HWND bar = ::GetDlgItem(window, IDC_PROGRESS_BAR);
    ::SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(total & 0xFFFF)));
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
}

void ProgressDialog::SetStatusText(const wchar_t* text) {
    // One status text counts as one step: with a total of 5, the second text puts the bar at 2.
    // Counting goes on after the window has closed.
    ++stepCount_;
    HWND window = liveWindow_.load();
    if (window) {
        ::SetDlgItemTextW(window, IDC_PROGRESS_STATUS, text);
        ::SendMessageW(::GetDlgItem(window, IDC_PROGRESS_BAR), PBM_SETPOS, static_cast<WPARAM>(stepCount_), 0);
    }
    taskbar_.SetTaskbarValue(stepCount_);
}

// The result passed in is ignored; the runner's verdict picks the end code.
void ProgressDialog::Finish(int32_t) {
    taskbar_.SetTaskbarState(TBPF_NOPROGRESS);
    switch (runner_.FinishRun()) {
        case RunVerdict::Done:
            End(kProgressMandatoryOk);
            return;
        case RunVerdict::MandatoryMissing:
            End(kProgressMandatoryMissing);
            return;
        case RunVerdict::Restart:
            End(kProgressCanceled);  // the run decides from the restart flags
            return;
    }
}

}  // namespace setup
