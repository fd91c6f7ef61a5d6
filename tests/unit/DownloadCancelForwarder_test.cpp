/*
 * Checks that the sink handed to a download asks the dialog's sink whether to cancel or pause, and
 * keeps the reports for itself. A counting sink stands in for the dialog. The first test flips its
 * answers and then counts log lines, because each cancel answer leaves one in the process log; the
 * second sends the reports and expects the counter to stay at zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "chain/DownloadCancelForwarder.h"
#include "support/SetupLog.h"

using namespace setup;
using setup::test::TempFolder;

namespace {

// The dialog's side: counts what reaches it and answers as told.
class UiSink : public ProgressSink {
public:
    void SetRange(uint64_t) override { ++reports; }
    void BeginItem(uint32_t, const wchar_t*) override { ++reports; }
    void Finish(int32_t) override { ++reports; }
    void SetStatusText(const wchar_t*) override { ++reports; }
    void AddProgress(uint32_t) override { ++reports; }
    bool IsCanceled() override {
        // Queries are counted apart from reports, so that a question passed on is not taken for a
        // forwarded report.
        ++cancelQueries;
        return canceled;
    }
    bool IsPaused() override { return paused; }
    void ReportFailure(int32_t, uint32_t) override { ++reports; }
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override { ++reports; }
    void NotifyValue(uint32_t) override { ++reports; }

    bool canceled = false;
    bool paused = false;
    int cancelQueries = 0;
    int reports = 0;
};

// How often the log holds the line (its bytes as the log writes them).
size_t LinesInLog(const std::wstring& path, const std::wstring& line) {
    // The log is closed before its bytes are read, so the count comes from a file that is no
    // longer being written.
    ProcessLog().CloseLog();
    const std::string bytes = setup::test::ReadBytes(path);
    // The dash that ends the time stamp and the closing line break are part of the pattern, so
    // only a whole message counts, not a longer one that contains the text.
    const std::string wanted = setup::test::Utf16Bytes(L"-" + line + L"\r\n");
    size_t count = 0;
    for (size_t at = bytes.find(wanted); at != std::string::npos; at = bytes.find(wanted, at + 1)) ++count;
    return count;
}

TEST(DownloadCancelForwarder, AsksTheUiSinkAndLogsEveryCancel) {
    TempFolder folder(L"forwarder");
    const std::wstring log = folder / L"forwarder.log";
    LoggingEnabled = true;
    ProcessLog().SetLogPath(log);
    UiSink ui;
    DownloadCancelForwarder forwarder(ui);

    EXPECT_FALSE(forwarder.IsCanceled());
    EXPECT_FALSE(forwarder.IsPaused());
    ui.canceled = true;
    ui.paused = true;
    EXPECT_TRUE(forwarder.IsCanceled());
    EXPECT_TRUE(forwarder.IsCanceled());
    EXPECT_TRUE(forwarder.IsPaused());
    // One query answered false and two answered true make three; the pause questions add none.
    EXPECT_EQ(ui.cancelQueries, 3);
    EXPECT_EQ(LinesInLog(log, L"Download was canceled."), 2u);  // once per true answer
    // The flag is global, so it is switched off again for later tests in this process.
    LoggingEnabled = false;
}

TEST(DownloadCancelForwarder, KeepsEveryReportFromTheUiSink) {
    UiSink ui;
    DownloadCancelForwarder forwarder(ui);
    ProgressSink& sink = forwarder;
    sink.SetRange(10);
    sink.BeginItem(5000, L"C:\\target.exe");
    sink.AddProgress(512);
    sink.SetStatusText(L"text");
    sink.ReportFailure(0, 5);
    sink.NotifyEvent(1, 2, 3);
    sink.NotifyValue(4);
    sink.Finish(1);
    EXPECT_EQ(ui.reports, 0);
}

}  // namespace
