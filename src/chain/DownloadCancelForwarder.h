// The sink each download reports to under the progress dialog: it hands the
// cancel and pause questions on to the dialog's sink and ignores every report,
// so that byte progress never reaches the dialog (which advances once per
// step of the runner).
#pragma once

#include <cstdint>

#include "support/ProgressSink.h"

namespace setup {

class DownloadCancelForwarder : public ProgressSink {
public:
    // The sink it asks is given at construction, so it is never asked before
    // it knows whom to ask; not owned, it outlives the forwarder.
    explicit DownloadCancelForwarder(ProgressSink& uiSink) : uiSink_(uiSink) {}

    void SetRange(uint64_t) override {}
    void BeginItem(uint32_t, const wchar_t*) override {}
    void Finish(int32_t) override {}
    void SetStatusText(const wchar_t*) override {}
    void AddProgress(uint32_t) override {}
    // The UI sink's answer; every true one is logged as "Download was canceled.".
    bool IsCanceled() override;
    bool IsPaused() override { return uiSink_.IsPaused(); }
    void ReportFailure(int32_t, uint32_t) override {}
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override {}
    void NotifyValue(uint32_t) override {}

private:
    ProgressSink& uiSink_;
};

}  // namespace setup
