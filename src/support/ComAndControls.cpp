#include "support/ComAndControls.h"

#include <windows.h>
#include <objbase.h>
#include <commctrl.h>

#include "support/Handles.h"

namespace setup {

namespace {

// The main thread's COM. Written only on the main thread; the id is set
// before any other thread exists and cleared after every one has ended, so
// other threads only ever compare against a settled value.
DWORD mainThread = 0;
bool comStarted = false;
HRESULT comResult = E_FAIL;

bool RegisterCommonControls() {
    // The progress dialog's bar is a common control: its class must be
    // registered. comctl32 is no load-time import, so that it and what it
    // loads come only after the library search has been limited to the system
    // folder; the manifest's activation context takes it from the
    // side-by-side store (version 6). It stays loaded until the process ends.
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static UniqueLibrary commonControls(::LoadLibraryW(L"comctl32.dll"));
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void*>(::GetProcAddress(commonControls.Get(), "InitCommonControlsEx")));
    if (!init) return false;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    return init(&controls) != FALSE;
}

}  // namespace

void StartComAndControls() {
    if (mainThread != 0 && ::GetCurrentThreadId() == mainThread && !comStarted) {
        comResult = ::CoInitialize(nullptr);
        comStarted = true;
    }
    // Built once: a second thread that comes while the first registers waits
    // for it (the static's guard), so both return with the classes there.
    static const bool registered = RegisterCommonControls();
    (void)registered;
}

ComAndControls::ComAndControls() {
    mainThread = ::GetCurrentThreadId();
    comStarted = false;
    comResult = E_FAIL;
}

ComAndControls::~ComAndControls() {
    if (comStarted && comResult == S_OK) ::CoUninitialize();
    comStarted = false;
    mainThread = 0;
}

}  // namespace setup
