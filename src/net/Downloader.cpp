#include "net/Downloader.h"

#include "net/DownloadTransfer.h"
#include "net/WinInetApi.h"
#include "support/ProgressSink.h"

namespace setup {

namespace {

constexpr DWORD kPollMilliseconds = 10;
constexpr DWORD kCloseWaitMilliseconds = 1000;

}  // namespace

Downloader::Downloader(ProgressSink* listener, const std::wstring& downloadFolder, CredentialProvider* credentials)
    : listener_(listener), credentials_(credentials), downloadFolder_(downloadFolder) {
    ZeroMemory(&lastModified_, sizeof(lastModified_));
}

Downloader::~Downloader() {
    if (thread_) ::WaitForSingleObject(thread_.Get(), INFINITE);
}

void Downloader::SetProxyName(const std::wstring& name) { proxyName_ = name; }
std::wstring Downloader::GetProxyName() const { return proxyName_; }
void Downloader::SetRetryCount(int32_t count) {
    if (count >= 0) retryCount_ = count;
}
void Downloader::SetConnectTimeout(uint32_t milliseconds) {
    if (milliseconds != 0) connectTimeout_ = milliseconds;
}
void Downloader::SetExtraHeaders(const std::wstring& headers) { extraHeaders_ = headers; }
void Downloader::SetQueryLastModified(bool query) { queryLastModified_ = query; }
void Downloader::SetFileAcl(bool acl) { fileAcl_ = acl; }
SYSTEMTIME Downloader::GetLastModified() const { return lastModified_; }
void Downloader::SetResume(bool resume) { resume_ = resume; }
void Downloader::SetSizeLimit(uint32_t bytes) { sizeLimit_ = bytes; }

uint32_t Downloader::Start(const std::wstring& url, const std::wstring& fileName, HWND parentWindow, bool wait) {
    url_ = url;
    fileName_ = fileName;
    parentWindow_ = parentWindow;
    currentHandle_ = nullptr;
    thread_.Reset();
    HANDLE thread = ::CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
    if (!thread) return ::GetLastError();
    thread_.Reset(thread);
    return wait ? WaitForExit() : 0;
}

uint32_t Downloader::WaitForExit() {
    if (!thread_) return 0;
    ::WaitForSingleObject(thread_.Get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeThread(thread_.Get(), &code)) code = 0;
    thread_.Reset();
    return code;
}

bool Downloader::IsRunning() const {
    DWORD code = 0;
    return thread_ && ::GetExitCodeThread(thread_.Get(), &code) && code == STILL_ACTIVE;
}

bool Downloader::GetExitCode(uint32_t& code) const {
    DWORD value = 0;
    if (!thread_ || !::GetExitCodeThread(thread_.Get(), &value)) return false;
    code = value;
    return true;
}

DWORD WINAPI Downloader::WorkerThread(void* self) { return static_cast<Downloader*>(self)->RunWorker(); }

uint32_t Downloader::RunWorker() {
    outstanding_ = false;
    UniqueInternetHandle internet;
    if (uint32_t error = OpenInternetHandle(internet)) return error;
    uint32_t result;
    {
        DownloadTransfer transfer(*this, internet.Get());
        result = transfer.Run();
    }  // the transfer has closed its handles and its file
    internet.Reset();  // callback removed first, then closed
    return result;
}

uint32_t Downloader::OpenInternetHandle(UniqueInternetHandle& internet) {
    requestComplete_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handleClosing_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!requestComplete_ || !handleClosing_) return ::GetLastError();
    const WinInetApi& api = WinInet();
    if (!api.Bound()) return kWinInetMissing;
    // The agent text is the product's own, as servers have always seen it.
    internet.Reset(api.Open(L"Tarnwick", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
    if (!internet) return ::GetLastError();
    api.SetStatusCallback(internet.Get(), InternetStatusCallback);
    return 0;
}

void CALLBACK Downloader::InternetStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void* info,
                                                 DWORD length) {
    auto* self = reinterpret_cast<Downloader*>(context);
    if (!self) return;
    if (status == INTERNET_STATUS_HANDLE_CLOSING) {
        ::SetEvent(self->handleClosing_.Get());
    } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
        if (!info || length < sizeof(INTERNET_ASYNC_RESULT)) return;
        const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        self->completionResult_ = static_cast<uint32_t>(result->dwResult);
        self->completionError_ = result->dwError;
        const auto kind = static_cast<Pending>(self->pending_.load());
        if (kind == Pending::Connect || kind == Pending::OpenRequest || kind == Pending::FtpOpenFile ||
            kind == Pending::FtpFindFirst) {
            self->currentHandle_ = reinterpret_cast<HINTERNET>(result->dwResult);
        }
        // The flag before the event: the worker reads the results once it
        // sees the flag.
        self->completed_.store(1, std::memory_order_release);
        ::SetEvent(self->requestComplete_.Get());
    }
}

void Downloader::BeginAsync(Pending kind) {
    pending_ = static_cast<int32_t>(kind);
    // Only a completion sets the event, and the completed flag records one:
    // without it the event is still clear, and resetting it would cost a
    // round trip to the server for every block read.
    const bool signalled = completed_.exchange(0, std::memory_order_acq_rel) != 0;
    if (signalled && kind != Pending::FtpFindFirst) ::ResetEvent(requestComplete_.Get());
    if (kind == Pending::Connect || kind == Pending::OpenRequest || kind == Pending::FtpOpenFile ||
        kind == Pending::FtpFindFirst) {
        currentHandle_ = nullptr;
    }
    // Wine's asynchronous FTP calls queue themselves and fail without setting
    // an error; a call that fails and leaves this 0 has been queued.
    ::SetLastError(ERROR_SUCCESS);
}

uint32_t Downloader::WaitForCompletion() {
    // Each call is one exchange with the server (the answer to a request, the
    // next bytes of a body), so a call that takes this long means the server
    // has sent nothing for as long. Time spent outside a call (a login
    // prompt, the certificate dialog) does not count.
    const DWORD started = ::GetTickCount();
    while (!completed_.load(std::memory_order_acquire)) {
        uint32_t abandoned = 0;
        if (Canceled()) {
            abandoned = kDownloadCanceled;
        } else if (::GetTickCount() - started >= kDownloadStallMilliseconds) {
            abandoned = ERROR_INTERNET_TIMEOUT;
        }
        if (abandoned) {
            outstanding_ = true;
            return abandoned;
        }
        ::WaitForSingleObject(requestComplete_.Get(), kPollMilliseconds);
    }
    return 0;
}

uint32_t Downloader::FinishHandleCall(HINTERNET returned, HINTERNET& handle) {
    if (returned) {
        currentHandle_ = returned;
        handle = returned;
        return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_SUCCESS) return error;
    if (uint32_t abandoned = WaitForCompletion()) return abandoned;
    handle = currentHandle_;
    if (handle) return 0;
    // A failure must never read as success, even without an error code.
    return completionError_ ? completionError_ : ERROR_INTERNET_INTERNAL_ERROR;
}

uint32_t Downloader::FinishCall(BOOL returned, DWORD* count) {
    if (returned) return 0;
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_SUCCESS) return error;
    if (uint32_t abandoned = WaitForCompletion()) return abandoned;
    if (completionResult_ == 0) return completionError_ ? completionError_ : ERROR_INTERNET_INTERNAL_ERROR;
    // An asynchronous query or read may hand its byte count over as dwError.
    if (count && completionError_ > 0) *count = completionError_;
    return 0;
}

void Downloader::CloseInternetHandle(HINTERNET& handle) {
    if (!handle) return;
    const WinInetApi& api = WinInet();
    if (outstanding_) {
        // The abandoned call may complete at any later time, when this object
        // may be gone: nothing of that handle may call back any more. (Wine
        // keeps the socket of a stalled call open until the process ends;
        // nothing here can end it sooner.)
        api.SetStatusCallback(handle, nullptr);
        api.CloseHandle(handle);
    } else {
        // Every call on the handle has completed (each one is waited for), so
        // only WinINet's release of the handle is left to wait for.
        ::ResetEvent(handleClosing_.Get());
        api.CloseHandle(handle);
        ::WaitForSingleObject(handleClosing_.Get(), kCloseWaitMilliseconds);
    }
    handle = nullptr;
}

bool Downloader::Canceled() { return listener_ && listener_->IsCanceled(); }

void Downloader::ReportFailure(uint32_t code) {
    // A cancel and a 304 answer are outcomes, not failures.
    if (code == kDownloadCanceled || code == kDownloadNotModified) return;
    if (listener_) listener_->ReportFailure(0, code);
}

}  // namespace setup
