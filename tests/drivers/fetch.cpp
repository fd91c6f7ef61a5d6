// fetch.exe <out.json> [options] <url> <target> [<url> <target> ...]
//
// Runs one Downloader per URL, one after the other in the same process (so
// that the process-wide credential provider carries remembered logins from
// one to the next), each with a recording listener, and writes what happened
// as one JSON line appended to out.json: {"downloads": [{"url", "target", "result", "ms", "calls": [...],
// "progress_calls", "progress_sum", "cancel_queries", "cancel_ms",
// "queries_after_cancel", "running_seen"}]}.
//
// A target of "-" lets the downloader derive the file name from the URL.
// Options (before the first URL):
//   --folder F          the download folder
//   --cancel-after MS   the cancel query answers true from MS ms after the start
//   --cancel-file P     ... once the file P exists
//   --cancel-bytes N    ... once at least N bytes were reported written
//   --no-listener       no listener at all (nothing reported, nothing cancels)
//   --no-credentials    no credential provider
//   --retries N         SetRetryCount(N)
//   --no-resume         SetResume(false)
//   --size-limit N      SetSizeLimit(N)
//   --no-wait           Start without waiting, poll IsRunning, then WaitForExit
//   --log PATH          turns the process log on, written to PATH
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../helpers/JsonLines.h"
#include "net/CredentialProvider.h"
#include "net/Downloader.h"
#include "support/ProgressSink.h"
#include "support/SetupLog.h"
#include "ui/LoginDialog.h"

using namespace setup;
using setup::testing::AppendLine;
using setup::testing::JsonString;

namespace {

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string Number(double value) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%.3f", value);
    return buf;
}

struct Options {
    std::wstring folder;
    double cancelAfterMs = -1;
    std::wstring cancelFile;
    long long cancelBytes = -1;
    bool listener = true;
    bool credentials = true;
    int retries = -1;
    bool resume = true;
    uint32_t sizeLimit = 0;
    bool wait = true;
};

class RecordingSink : public ProgressSink {
public:
    RecordingSink(const Options& options, double start) : options_(options), start_(start) {}

    void SetRange(uint64_t) override { Add("{\"op\": \"SetRange\""); }
    void BeginItem(uint32_t total, const wchar_t* name) override {
        Add("{\"op\": \"BeginItem\", \"total\": " + std::to_string(total) + ", \"name\": " + JsonString(name ? name : L""));
    }
    void Finish(int32_t result) override { Add("{\"op\": \"Finish\", \"result\": " + std::to_string(result)); }
    void SetStatusText(const wchar_t*) override { Add("{\"op\": \"SetStatusText\""); }
    void AddProgress(uint32_t amount) override {
        // The first report is the resume offset; later ones are blocks written.
        if (progressCalls_ == 0) Add("{\"op\": \"AddProgress\", \"amount\": " + std::to_string(amount));
        ++progressCalls_;
        progressSum_ += amount;
    }
    bool IsCanceled() override {
        const double now = NowMs() - start_;
        ++queries_;
        if (cancelAt_ >= 0) {
            ++queriesAfterCancel_;
            return true;
        }
        bool cancel = false;
        if (options_.cancelAfterMs >= 0 && now >= options_.cancelAfterMs) cancel = true;
        if (!options_.cancelFile.empty() && ::GetFileAttributesW(options_.cancelFile.c_str()) != INVALID_FILE_ATTRIBUTES)
            cancel = true;
        if (options_.cancelBytes >= 0 && progressCalls_ > 1 &&
            static_cast<long long>(progressSum_) >= options_.cancelBytes)
            cancel = true;
        if (cancel) cancelAt_ = now;
        return cancel;
    }
    bool IsPaused() override { return false; }
    void ReportFailure(int32_t kind, uint32_t code) override {
        Add("{\"op\": \"ReportFailure\", \"kind\": " + std::to_string(kind) + ", \"code\": " + std::to_string(code));
    }
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override { Add("{\"op\": \"NotifyEvent\""); }
    void NotifyValue(uint32_t) override { Add("{\"op\": \"NotifyValue\""); }

    std::string Fields() const {
        std::string calls;
        for (const std::string& call : calls_) calls += (calls.empty() ? "" : ", ") + call;
        return "\"calls\": [" + calls + "], \"progress_calls\": " + std::to_string(progressCalls_) +
               ", \"progress_sum\": " + std::to_string(progressSum_) + ", \"cancel_queries\": " +
               std::to_string(queries_) + ", \"cancel_ms\": " + (cancelAt_ >= 0 ? Number(cancelAt_) : "null") +
               ", \"queries_after_cancel\": " + std::to_string(queriesAfterCancel_);
    }

private:
    void Add(const std::string& head) { calls_.push_back(head + ", \"t\": " + Number(NowMs() - start_) + "}"); }

    const Options& options_;
    double start_;
    std::vector<std::string> calls_;
    unsigned long long progressCalls_ = 0;
    unsigned long long progressSum_ = 0;
    unsigned long long queries_ = 0;
    unsigned long long queriesAfterCancel_ = 0;
    double cancelAt_ = -1;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    const std::wstring out = argv[1];
    Options options;
    int i = 2;
    for (; i < argc && wcsncmp(argv[i], L"--", 2) == 0; ++i) {
        const std::wstring name = argv[i];
        auto value = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
        if (name == L"--folder") options.folder = value();
        else if (name == L"--cancel-after") options.cancelAfterMs = _wtof(value().c_str());
        else if (name == L"--cancel-file") options.cancelFile = value();
        else if (name == L"--cancel-bytes") options.cancelBytes = _wtoi64(value().c_str());
        else if (name == L"--no-listener") options.listener = false;
        else if (name == L"--no-credentials") options.credentials = false;
        else if (name == L"--retries") options.retries = _wtoi(value().c_str());
        else if (name == L"--no-resume") options.resume = false;
        else if (name == L"--size-limit") options.sizeLimit = static_cast<uint32_t>(_wtoi64(value().c_str()));
        else if (name == L"--no-wait") options.wait = false;
        else if (name == L"--log") {
            ProcessLog().SetLogPath(value());
            LoggingEnabled = true;
        } else return 2;
    }
    LoginDialogPrompt loginPrompt;
    ProcessCredentials().SetPrompt(&loginPrompt);
    std::string downloads;
    for (; i + 1 < argc; i += 2) {
        const std::wstring url = argv[i];
        const std::wstring target = wcscmp(argv[i + 1], L"-") == 0 ? L"" : argv[i + 1];
        const double start = NowMs();
        RecordingSink sink(options, start);
        uint32_t result = 0;
        bool runningSeen = false;
        {
            Downloader downloader(options.listener ? &sink : nullptr, options.folder,
                                  options.credentials ? &ProcessCredentials() : nullptr);
            if (options.retries >= 0) downloader.SetRetryCount(options.retries);
            downloader.SetResume(options.resume);
            downloader.SetSizeLimit(options.sizeLimit);
            if (options.wait) {
                result = downloader.Start(url, target, nullptr, true);
            } else {
                result = downloader.Start(url, target, nullptr, false);
                while (downloader.IsRunning()) {
                    runningSeen = true;
                    ::Sleep(5);
                }
                uint32_t code = 0;
                const bool readable = downloader.GetExitCode(code);
                const uint32_t waited = downloader.WaitForExit();
                if (!readable || code != waited) result = 0xFFFFFFFF;  // the two must agree
                else result = waited;
            }
        }
        const double ms = NowMs() - start;
        downloads += std::string(downloads.empty() ? "" : ", ") + "{\"url\": " + JsonString(url) + ", \"target\": " +
                     JsonString(target) + ", \"result\": " + std::to_string(result) + ", \"ms\": " + Number(ms) +
                     ", \"running_seen\": " + (runningSeen ? "true" : "false") + ", " + sink.Fields() + "}";
    }
    ProcessCredentials().SetPrompt(nullptr);
    AppendLine(out, "{\"downloads\": [" + downloads + "]}\n");
    return 0;
}
