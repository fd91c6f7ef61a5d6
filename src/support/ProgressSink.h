// The one interface through which workers report progress and ask whether
// they must stop. Holders keep plain non-owning pointers; an absent sink
// ignores every report and never cancels or pauses.
#pragma once

#include <cstdint>

namespace setup {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // The whole work is total steps; the step count restarts at 0.
    virtual void SetRange(uint64_t total) = 0;
    // A measured item begins; total is its size in the caller's units.
    virtual void BeginItem(uint32_t total, const wchar_t* name) = 0;
    // The work (or the item) has ended; 1 means completed.
    virtual void Finish(int32_t result) = 0;
    // The next step begins and is described by text.
    virtual void SetStatusText(const wchar_t* text) = 0;
    // amount more units of the current item are done.
    virtual void AddProgress(uint32_t amount) = 0;
    // True: the worker must stop at its next check. Cheap, never blocks.
    virtual bool IsCanceled() = 0;
    // True: the worker must hold; nothing in the program pauses.
    virtual bool IsPaused() = 0;
    // The current item failed with a Win32 or own result code (kind is 0).
    virtual void ReportFailure(int32_t kind, uint32_t code) = 0;
    virtual void NotifyEvent(uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual void NotifyValue(uint32_t value) = 0;
};

}  // namespace setup
