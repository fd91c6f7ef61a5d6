// The small modeless "please wait" window shown from start-up until detection
// has ended, and the place where a long job runs on a worker thread while the
// main thread keeps the window alive by dispatching its messages.
#pragma once

#include <windows.h>

#include <string>

#include "ui/DialogWindow.h"

namespace setup {

// False in silent mode: no progress window of the program's own is shown.
// Written by the run on the main thread before any window or worker exists.
extern bool UiAllowed;

// Dialog template 201: the caption and one line of text (item 1001); no
// buttons and no close box, so the user cannot close it.
class WaitDialog : public DialogWindow {
public:
    WaitDialog() = default;
    ~WaitDialog() override;

    // Creates the window once, owned by owner (may be none). A window that
    // cannot be created still counts as created; later changes then show nothing.
    void Create(HWND owner);
    // Destroys the window when created; a later Create makes a new one.
    void Destroy();
    bool Created() const { return created_; }
    HWND Owner() const { return owner_; }

protected:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    bool created_ = false;
    HWND owner_ = nullptr;
};

// Waits without time limit for object (a thread, a mutex, ...) while
// dispatching the calling thread's messages, one per wake-up, so that its
// windows keep answering. Returns how the wait for object ended: WAIT_OBJECT_0,
// WAIT_ABANDONED_0 for an abandoned mutex (owned now), or WAIT_FAILED.
DWORD WaitWhilePumping(HANDLE object);

// Starts a worker thread for start(parameter) and dispatches the calling
// thread's messages, one per wake-up, until the thread has ended. Returns at
// once, without running anything, when the thread cannot be created.
void RunThreadWhilePumping(LPTHREAD_START_ROUTINE start, void* parameter);

// The wait dialog of the run with the program's title, which the progress
// dialog uses as its caption too. Everything here runs on the main thread.
class WaitDialogHolder {
public:
    WaitDialogHolder() = default;
    ~WaitDialogHolder() { Destroy(); }
    WaitDialogHolder(const WaitDialogHolder&) = delete;
    WaitDialogHolder& operator=(const WaitDialogHolder&) = delete;

    // The file whose version resource names the product: the program itself.
    void SetProgramPath(const std::wstring& path) { programPath_ = path; }
    const std::wstring& ProgramPath() const { return programPath_; }

    // "%s Setup" (string 161) with the ProductName of the program path's
    // version resource, or with the full path when it has none. Computed once;
    // force computes product name and title again.
    std::wstring GetTitle(bool force);

    // Outside silent mode: creates the dialog on first use (owned by the
    // thread's active window), then sets its caption to the title and its
    // line to the string-table text textId. Does nothing when !UiAllowed.
    void Show(unsigned textId);

    // Runs job.Run() on a worker thread while this thread dispatches messages,
    // and returns when the job has returned. Any object with an int Run()
    // will do (the detection task is one); the job must not touch the dialog.
    template <typename Job>
    void RunWhilePumping(Job& job) {
        RunThreadWhilePumping(&JobThread<Job>, &job);
    }

    void Destroy() { dialog_.Destroy(); }
    WaitDialog& Dialog() { return dialog_; }

private:
    template <typename Job>
    static DWORD WINAPI JobThread(void* parameter) {
        return static_cast<DWORD>(static_cast<Job*>(parameter)->Run());
    }

    std::wstring programPath_;
    std::wstring title_;
    std::wstring productName_;
    WaitDialog dialog_;
};

}  // namespace setup
