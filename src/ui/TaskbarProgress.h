// Progress on the taskbar button of a window, on Windows 7 and later; on older
// Windows, or without the system's taskbar-list object, every call does nothing.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>

#include "support/Handles.h"

namespace setup {

class TaskbarProgress {
public:
    TaskbarProgress();
    // Shows no progress again (the reset-on-destroy flag is set), then releases.
    ~TaskbarProgress();
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;

    void SetOwner(HWND owner) { owner_ = owner; }
    void SetTotal(uint64_t total) { total_ = total; }
    bool HasTaskbarList() const { return static_cast<bool>(list_); }

    // True without a taskbar-list object; otherwise whether the call succeeded.
    bool SetTaskbarState(TBPFLAG state);
    bool SetTaskbarValue(int32_t done);

private:
    HWND owner_ = nullptr;
    uint64_t total_ = 0;
    ComPtr<ITaskbarList3> list_;
    bool resetOnDestroy_ = true;
};

// The top-level window whose taskbar button stands for window: its parents,
// then owners, followed until there is none.
HWND TaskbarOwnerOf(HWND window);

}  // namespace setup
