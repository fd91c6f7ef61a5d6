/*
 * Runs the downloader against URLs that cannot succeed and checks its result code, what it tells
 * its listener and what happens to the part file. No server is needed: the loopback port refuses
 * the connection, and other URLs fail on their scheme or syntax. The last argument of Start
 * chooses between waiting for the result and returning at once, after which WaitForExit gives the
 * result. Tests that expect a quick failure set the retry count to zero first, since otherwise a
 * refused connection leads to a pause and another try.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "net/CredentialProvider.h"
#include "net/Downloader.h"
#include "support/ProgressSink.h"

using namespace setup;
using setup::test::ReadBytes;
using setup::test::TempFolder;
using setup::test::WriteBytes;

namespace {

// Nothing listens on this port of the loopback address: connections are refused.
const wchar_t kRefusedUrl[] = L"http://127.0.0.1:1/setup.exe";

// Keeps the order of calls and the failure details. The flag and the query counter are atomic
// because a test uses them while the download runs; the vectors are not, so they may be read only
// after a waiting Start or WaitForExit has returned.
class RecordingSink : public ProgressSink {
public:
    void SetRange(uint64_t) override { calls.push_back("SetRange"); }
    void BeginItem(uint32_t, const wchar_t*) override { calls.push_back("BeginItem"); }
    void Finish(int32_t) override { calls.push_back("Finish"); }
    void SetStatusText(const wchar_t*) override { calls.push_back("SetStatusText"); }
    void AddProgress(uint32_t) override { calls.push_back("AddProgress"); }
    bool IsCanceled() override {
        // Queries are only counted, not added to calls, so tests can compare calls with an exact
        // list however often the downloader asks.
        ++queries;
        return cancel.load();
    }
    bool IsPaused() override { return false; }
    void ReportFailure(int32_t kind, uint32_t code) override {
        calls.push_back("ReportFailure");
        failures.push_back({kind, code});
    }
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override {}
    void NotifyValue(uint32_t) override {}

    std::vector<std::string> calls;
    std::vector<std::pair<int32_t, uint32_t>> failures;
    std::atomic<bool> cancel{false};
    std::atomic<int> queries{0};
};

TEST(Downloader, NeverStarted) {
    Downloader downloader(nullptr, L"", nullptr);
    EXPECT_EQ(downloader.WaitForExit(), 0u);
    EXPECT_FALSE(downloader.IsRunning());
    // The marker shows that a failed GetExitCode leaves the caller's variable alone.
    uint32_t code = 77;
    EXPECT_FALSE(downloader.GetExitCode(code));
    EXPECT_EQ(code, 77u);
}

TEST(Downloader, SchemesThatAreNotDownloadedAreReportedOnce) {
    TempFolder folder(L"dl");
    const std::pair<const wchar_t*, uint32_t> cases[] = {
        {L"mailto:someone@example.test", ERROR_FILE_NOT_FOUND},
        {L"file://C:\\pkg\\a.msi", ERROR_FILE_NOT_FOUND},
        {L"gopher://127.0.0.1/1/a.exe", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        Downloader downloader(&sink, folder.Path(), nullptr);
        EXPECT_EQ(downloader.Start(c.first, folder / L"a.exe", nullptr, true), c.second) << test::Narrow(c.first);
        // The exact list also proves that neither a range nor an item was announced before the
        // failure.
        EXPECT_EQ(sink.calls, std::vector<std::string>{"ReportFailure"});
        ASSERT_EQ(sink.failures.size(), 1u);
        // The failure carries kind 0 and the same code that Start returned.
        EXPECT_EQ(sink.failures[0], std::make_pair(0, c.second));
        EXPECT_FALSE(test::FileExists(folder / L"a.exe.part"));
    }
}

TEST(Downloader, TextThatIsNoUrlFailsWithTheParseError) {
    RecordingSink sink;
    Downloader downloader(&sink, L"C:\\dl", nullptr);
    const uint32_t result = downloader.Start(L"no url here", L"", nullptr, true);
    // Which error the parser gives is left open; it must be non-zero and the same one the listener
    // gets.
    EXPECT_NE(result, 0u);
    ASSERT_EQ(sink.failures.size(), 1u);
    EXPECT_EQ(sink.failures[0].second, result);
}

TEST(Downloader, RefusedConnectionWithoutRetriesIsReported) {
    TempFolder folder(L"dl");
    RecordingSink sink;
    Downloader downloader(&sink, folder.Path(), &ProcessCredentials());
    downloader.SetRetryCount(0);
    // A negative count must not replace the zero set just before.
    downloader.SetRetryCount(-3);  // ignored
    EXPECT_EQ(downloader.Start(kRefusedUrl, L"", nullptr, true), static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(sink.calls, std::vector<std::string>{"ReportFailure"});
    // No target was given, so the part file is looked for in the downloader's folder under the
    // last segment of the URL.
    EXPECT_FALSE(test::FileExists(folder / L"setup.exe.part"));
}

TEST(Downloader, WithoutListenerNothingIsReportedAndTheResultStands) {
    Downloader downloader(nullptr, L"", nullptr);
    downloader.SetRetryCount(0);
    EXPECT_EQ(downloader.Start(kRefusedUrl, L"C:\\x\\setup.exe", nullptr, true),
              static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST(Downloader, CancelDuringTheRetryPauseLeavesThePartFile) {
    TempFolder folder(L"dl");
    const std::wstring target = folder / L"setup.exe";
    ASSERT_TRUE(WriteBytes(target + L".part", "kept for a later resume"));
    RecordingSink sink;
    Downloader downloader(&sink, L"", nullptr);
    // The retry count is left at its default here, so the refused connection leads into the pause
    // that the test needs.
    EXPECT_EQ(downloader.Start(kRefusedUrl, target, nullptr, false), 0u);  // returns at once
    EXPECT_TRUE(downloader.IsRunning());
    while (sink.queries.load() == 0) ::Sleep(5);  // the first pause has begun
    EXPECT_TRUE(downloader.IsRunning());
    // Set only after the sink has been asked once, so the cancel arrives during the retry pause
    // and not before the first attempt.
    sink.cancel = true;
    EXPECT_EQ(downloader.WaitForExit(), kDownloadCanceled);
    EXPECT_FALSE(downloader.IsRunning());
    EXPECT_TRUE(sink.calls.empty());  // a cancel is no failure
    EXPECT_EQ(ReadBytes(target + L".part"), "kept for a later resume");
}

TEST(Downloader, APartFileLargerThanTheSizeLimitIsDiscardedBeforeConnecting) {
    TempFolder folder(L"dl");
    const std::wstring part = folder / L"setup.exe.part";
    // The file has 2000 bytes: a limit of 1999 discards it, a limit equal to its size keeps it,
    // and 0 means no limit.
    const std::pair<uint32_t, bool> cases[] = {{1999, false}, {2000, true}, {0, true}};  // limit, kept
    for (const auto& c : cases) {
        // Written anew for each row, because the first row deletes it.
        ASSERT_TRUE(WriteBytes(part, std::string(2000, 'x')));
        Downloader downloader(nullptr, L"", nullptr);
        downloader.SetRetryCount(0);
        downloader.SetSizeLimit(c.first);
        EXPECT_EQ(downloader.Start(kRefusedUrl, folder / L"setup.exe", nullptr, true),
                  static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT));
        // Every row ends with the same connection error, so only the file tells whether the limit
        // was applied.
        EXPECT_EQ(test::FileExists(part), c.second) << c.first;
    }
}

TEST(Downloader, StartedAgainAfterWaiting) {
    RecordingSink sink;
    Downloader downloader(&sink, L"", nullptr);
    downloader.SetRetryCount(0);
    // The same object is used twice. WaitForExit ends the first run before the second Start, and
    // each run reports its own failure, which makes two.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(downloader.Start(kRefusedUrl, L"C:\\x\\a.exe", nullptr, false), 0u);
        EXPECT_EQ(downloader.WaitForExit(), static_cast<uint32_t>(ERROR_INTERNET_CANNOT_CONNECT));
    }
    EXPECT_EQ(sink.failures.size(), 2u);
}

TEST(Downloader, KeptSettings) {
    Downloader downloader(nullptr, L"", nullptr);
    downloader.SetProxyName(L"proxy:8080");
    EXPECT_EQ(downloader.GetProxyName(), L"proxy:8080");
    // Before any download the time is all zero, which a caller can recognise by the year 0.
    const SYSTEMTIME none = downloader.GetLastModified();
    EXPECT_EQ(none.wYear, 0);
}

}  // namespace
