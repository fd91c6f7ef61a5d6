// One download of an HTTP, HTTPS or FTP URL into one local file, on a worker
// thread of its own through an asynchronous WinINet handle. The data goes into
// the target path followed by ".part", which becomes the target when it is
// complete; an interrupted HTTP transfer continues from the size of that file.
// Progress, failures and the cancel question go through a ProgressSink.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "net/AsyncCalls.h"
#include "support/Handles.h"

namespace setup {

class CredentialProvider;
class ProgressSink;

// Results of a download besides 0 (done) and Win32 or WinINet error codes.
constexpr uint32_t kDownloadNoLocalPath = 0xE0000005;     // no local target path could be formed
constexpr uint32_t kDownloadCanceled = 0xE0000008;        // the listener answered the cancel query true
constexpr uint32_t kDownloadFtpIncomplete = 0xE000000F;   // an FTP transfer ended before the announced size
constexpr uint32_t kDownloadAuthRefused = 0xE0000012;     // a 401 or 407 answer and no credentials obtained
constexpr uint32_t kDownloadNotModified = 0xE0000013;     // a 304 answer
constexpr uint32_t kDownloadForbidden = 0xE0000016;       // a 403 answer
constexpr uint32_t kDownloadNotFound = 0xE0000018;        // a 404 or 410 answer

// An asynchronous call that has not completed after this long is given up,
// and the download ends with ERROR_INTERNET_TIMEOUT: WinINet itself never
// ends a read that stalls or a request whose answer never comes, whatever
// receive time-out it is given, so without this a run could wait for ever.
constexpr DWORD kDownloadStallMilliseconds = 60000;

class Downloader {
public:
    // listener and credentials may be none; neither is owned, both must
    // outlive the object. downloadFolder takes file names without a drive.
    Downloader(ProgressSink* listener, const std::wstring& downloadFolder, CredentialProvider* credentials);
    // Waits for a worker that still runs, so that it never uses a freed object.
    virtual ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Settings that nothing in the program changes; every download runs with
    // the system's proxy settings, six retries, WinINet's own connect time-out,
    // no extra headers and resume on. The transfer honours the retry count and
    // the resume flag; the others are only kept.
    virtual void SetProxyName(const std::wstring& name);
    virtual std::wstring GetProxyName() const;
    virtual void SetRetryCount(int32_t count);  // negative values are ignored
    virtual void SetConnectTimeout(uint32_t milliseconds);  // 0 is ignored
    virtual void SetExtraHeaders(const std::wstring& headers);
    virtual void SetQueryLastModified(bool query);
    virtual void SetFileAcl(bool acl);
    virtual SYSTEMTIME GetLastModified() const;
    virtual void SetResume(bool resume);
    // The most bytes the file may have; 0 (the initial value) sets no bound.
    // A download that would grow past it ends with ERROR_FILE_TOO_LARGE and
    // leaves no ".part" file.
    virtual void SetSizeLimit(uint32_t bytes);

    // Starts the worker for url into fileName (parentWindow owns the
    // certificate dialog and the login prompt). With wait, returns the
    // worker's result; otherwise 0 at once. A thread that cannot be created
    // gives its Win32 error.
    virtual uint32_t Start(const std::wstring& url, const std::wstring& fileName, HWND parentWindow, bool wait);
    // Waits without time limit and returns the worker's result (0 when it
    // cannot be read or nothing was started); forgets the thread.
    virtual uint32_t WaitForExit();
    virtual bool IsRunning() const;
    // The worker's result when a thread is held and its exit code can be read.
    virtual bool GetExitCode(uint32_t& code) const;

private:
    static DWORD WINAPI WorkerThread(void* self);
    uint32_t RunWorker();

    ProgressSink* listener_;
    HWND parentWindow_ = nullptr;
    UniqueHandle thread_;
    CredentialProvider* credentials_;
    std::wstring downloadFolder_;
    std::wstring fileName_;
    std::wstring url_;
    // The asynchronous calls of every run. It outlives the runs: the status
    // callback of a run's handles finds it through their context value.
    AsyncCalls calls_;
    bool resume_ = true;
    std::wstring extraHeaders_;
    SYSTEMTIME lastModified_;
    bool queryLastModified_ = false;
    std::wstring proxyName_;
    int32_t retryCount_ = 6;
    uint32_t connectTimeout_ = 0;
    bool fileAcl_ = false;
    uint32_t sizeLimit_ = 0;
};

}  // namespace setup
