// COM and the common controls, started when the run first needs them.
//
// A window, a start through the shell, the Task Scheduler and the taskbar
// list need COM on their thread, and the dialogs need the common-control
// classes. A silent run over installed prerequisites needs neither: COM's
// apartment window alone brings in the display driver (about 4 MiB more at
// the peak under Wine), comctl32 a few MiB more, and the two took such a run
// 40 to 110 ms. So nothing is started with the process: every such use calls
// StartComAndControls right before it.
//
// Thread rules:
// - The main thread (the one that builds the ComAndControls in wWinMain) gets
//   COM at its first StartComAndControls and keeps it until wWinMain ends,
//   after the application's destruction, whose clean-up starts batch files
//   through the shell.
// - Every other thread keeps the COM it had: StartComAndControls never
//   initialises COM there, since only the thread's own code knows when it
//   may be uninitialised again. A worker that needs an apartment initialises
//   COM for its whole life itself, as the basic-UI worker does
//   (ComInitialization in Handles.h); the detection worker and the download
//   workers run without COM of the program's making, as they always have.
// - The common controls are registered once for the whole process, on
//   whichever thread asks first; two threads asking at once register them
//   once, and the second waits until they are there.
#pragma once

namespace setup {

// On the main thread: COM (once) and the common controls; on any other
// thread: the common controls alone. Cheap once done; call it right before
// every window, shell start, Task Scheduler or taskbar-list use.
void StartComAndControls();

// The main thread's share, for the life of wWinMain: the thread that builds
// it is the main thread. It starts nothing itself. Its destruction
// uninitialises COM only when StartComAndControls started it with S_OK. An
// S_FALSE (the thread had COM already) still added a reference of its own,
// which only a CoUninitialize of its own would remove; that one is not made,
// so the thread keeps its COM until it ends with the process.
class ComAndControls {
public:
    ComAndControls();
    ~ComAndControls();
    ComAndControls(const ComAndControls&) = delete;
    ComAndControls& operator=(const ComAndControls&) = delete;
};

}  // namespace setup
