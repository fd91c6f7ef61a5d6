#include "ui/TaskbarProgress.h"

#include "detect/SystemInfo.h"

namespace setup {

TaskbarProgress::TaskbarProgress() {
    if (!OsVersionAtLeast(SystemVersion{6, 1, 0, 0})) return;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  list_.ReceiveVoid())))
        list_.Reset();
}

TaskbarProgress::~TaskbarProgress() {
    if (resetOnDestroy_) SetTaskbarState(TBPF_NOPROGRESS);
}

bool TaskbarProgress::SetTaskbarState(TBPFLAG state) {
    if (!list_) return true;
    return SUCCEEDED(list_->SetProgressState(owner_, state));
}

bool TaskbarProgress::SetTaskbarValue(int32_t done) {
    if (!list_) return true;
    return SUCCEEDED(list_->SetProgressValue(owner_, static_cast<ULONGLONG>(static_cast<int64_t>(done)), total_));
}

HWND TaskbarOwnerOf(HWND window) {
    HWND last = window;
    for (HWND current = window; current;) {
        last = current;
        HWND next = (::GetWindowLongW(current, GWL_STYLE) & WS_CHILD) ? ::GetParent(current)
                                                                      : ::GetWindow(current, GW_OWNER);
        current = next;
    }
    return last;
}

}  // namespace setup
