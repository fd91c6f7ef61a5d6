/*
 * Shows progress on a taskbar button through the shell's ITaskbarList3 object. The constructor is
 * where that object is obtained; if this fails, list_ stays empty and the setters report success
 * without doing anything. Owner and total should be set first, since the calls pass on the stored
 * values.
 */
#include "ui/TaskbarProgress.h"

#include "detect/SystemInfo.h"
#include "support/ComAndControls.h"

namespace setup {

namespace {

// Defined here rather than taken from libuuid, whose one object holds every
// interface identifier of the system and would come along whole.
const CLSID kClsidTaskbarList = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
const IID kIidTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

}  // namespace

TaskbarProgress::TaskbarProgress() {
    // 6.1 is the version number of Windows 7, the first with ITaskbarList3.
    if (!OsVersionAtLeast(SystemVersion{6, 1, 0, 0})) return;
    StartComAndControls();
    if (FAILED(::CoCreateInstance(kClsidTaskbarList, nullptr, CLSCTX_INPROC_SERVER, kIidTaskbarList3,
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
    // The shell shows the ratio, so 2 done of a total of 5 fills 40 percent.
    return SUCCEEDED(list_->SetProgressValue(owner_, static_cast<ULONGLONG>(static_cast<int64_t>(done)), total_));
}

HWND TaskbarOwnerOf(HWND window) {
    HWND last = window;
    for (HWND current = window; current;) {
        last = current;
        // A child window leads to its parent, any other to its owner.
        HWND next = (::GetWindowLongW(current, GWL_STYLE) & WS_CHILD) ? ::GetParent(current)
                                                                      : ::GetWindow(current, GW_OWNER);
        current = next;
    }
    return last;
}

}  // namespace setup
