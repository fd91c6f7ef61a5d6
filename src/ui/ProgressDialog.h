// The basic-UI progress window: a status line, a progress bar and Cancel. It
// starts the worker that runs the runner's three steps and ends with a code
// that tells the run whether the work ran to its end and whether every
// mandatory prerequisite is now satisfied.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "support/Handles.h"
#include "support/ProgressSink.h"
#include "ui/DialogWindow.h"
#include "ui/TaskbarProgress.h"

namespace setup {

class PrerequisiteRunner;

// End codes of the dialog.
constexpr INT_PTR kProgressMandatoryOk = 1;
constexpr INT_PTR kProgressMandatoryMissing = 7;
constexpr INT_PTR kProgressCanceled = 2;  // also: a restart was called for

class ProgressDialog : public DialogWindow, public ProgressSink {
public:
    // caption is the wait dialog's title (kept as a copy).
    ProgressDialog(PrerequisiteRunner& runner, const std::wstring& caption);
    ~ProgressDialog() override;

    // Shows the dialog modally and returns its end code after the worker has
    // ended; -1 when it could not be shown.
    INT_PTR RunModal();

    // The sink, called on the worker thread.
    void SetRange(uint64_t total) override;
    void BeginItem(uint32_t, const wchar_t*) override {}
    void Finish(int32_t result) override;
    void SetStatusText(const wchar_t* text) override;
    void AddProgress(uint32_t) override {}
    bool IsCanceled() override { return canceled_; }
    bool IsPaused() override { return false; }
    void ReportFailure(int32_t, uint32_t) override {}
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override {}
    void NotifyValue(uint32_t) override {}

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    static DWORD WINAPI Worker(void* self);
    void End(INT_PTR code);

    PrerequisiteRunner& runner_;
    const std::wstring caption_;
    std::atomic<bool> canceled_{false};
    UniqueHandle worker_;
    LONG stepCount_ = 0;
    TaskbarProgress taskbar_;
    std::atomic<HWND> liveWindow_{nullptr};  // for the worker: none once the dialog has closed
    bool ended_ = false;                 // main thread only: the first ending wins
};

}  // namespace setup
