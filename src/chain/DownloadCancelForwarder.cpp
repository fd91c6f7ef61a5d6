/*
 * Asks the dialog's sink afresh at each poll and logs every positive answer.
 */
#include "chain/DownloadCancelForwarder.h"

#include "support/SetupLog.h"

namespace setup {

bool DownloadCancelForwarder::IsCanceled() {
    if (!uiSink_.IsCanceled()) return false;
    LogText(L"Download was canceled.");
    return true;
}

}  // namespace setup
