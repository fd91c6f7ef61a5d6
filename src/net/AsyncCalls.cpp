#include "net/AsyncCalls.h"

#include "net/Downloader.h"
#include "support/ProgressSink.h"

namespace setup {

namespace {

constexpr DWORD kPollMilliseconds = 10;
constexpr DWORD kCloseWaitMilliseconds = 1000;

}  // namespace

AsyncCalls::AsyncCalls(ProgressSink* listener) : listener_(listener) {}

uint32_t AsyncCalls::OpenInternet(UniqueInternetHandle& internet) {
    abandoned_ = false;
    currentHandle_ = nullptr;
    requestComplete_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    handleClosing_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!requestComplete_ || !handleClosing_) return ::GetLastError();
    const WinInetApi& api = WinInet();
    if (!api.Bound()) return kWinInetMissing;
    // The agent text is the product's own, as servers have always seen it.
    internet.Reset(api.Open(L"Tarnwick", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
    if (!internet) return ::GetLastError();
    api.SetStatusCallback(internet.Get(), StatusCallback);
    return 0;
}

bool AsyncCalls::YieldsHandle(Kind kind) {
    return kind == Kind::Connect || kind == Kind::OpenRequest || kind == Kind::FtpOpenFile ||
           kind == Kind::FtpFindFirst;
}

void CALLBACK AsyncCalls::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* self = reinterpret_cast<AsyncCalls*>(context);
    if (!self) return;
    if (status == INTERNET_STATUS_HANDLE_CLOSING) {
        ::SetEvent(self->handleClosing_.Get());
    } else if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
        if (!info || length < sizeof(INTERNET_ASYNC_RESULT)) return;
        const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        self->completionResult_ = static_cast<uint32_t>(result->dwResult);
        self->completionError_ = result->dwError;
        if (YieldsHandle(static_cast<Kind>(self->pending_.load()))) {
            self->currentHandle_ = reinterpret_cast<HINTERNET>(result->dwResult);
        }
        // The flag before the event: the worker reads the results once it
        // sees the flag.
        self->completed_.store(1, std::memory_order_release);
        ::SetEvent(self->requestComplete_.Get());
    }
}

void AsyncCalls::Begin(Kind kind) {
    pending_ = static_cast<int32_t>(kind);
    // Only a completion sets the event, and the completed flag records one:
    // without it the event is still clear, and resetting it would cost a
    // round trip to the server for every block read.
    const bool signalled = completed_.exchange(0, std::memory_order_acq_rel) != 0;
    if (signalled && kind != Kind::FtpFindFirst) ::ResetEvent(requestComplete_.Get());
    if (YieldsHandle(kind)) currentHandle_ = nullptr;
    // Wine's asynchronous FTP calls queue themselves and fail without setting
    // an error; a call that fails and leaves this 0 has been queued.
    ::SetLastError(ERROR_SUCCESS);
}

uint32_t AsyncCalls::WaitForCompletion() {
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
            abandoned_ = true;
            return abandoned;
        }
        ::WaitForSingleObject(requestComplete_.Get(), kPollMilliseconds);
    }
    return 0;
}

uint32_t AsyncCalls::FinishHandleCall(HINTERNET returned, HINTERNET& handle) {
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

uint32_t AsyncCalls::FinishCall(BOOL returned, DWORD* count) {
    if (returned) return 0;
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_SUCCESS) return error;
    if (uint32_t abandoned = WaitForCompletion()) return abandoned;
    if (completionResult_ == 0) return completionError_ ? completionError_ : ERROR_INTERNET_INTERNAL_ERROR;
    // An asynchronous query or read may hand its byte count over as dwError.
    if (count && completionError_ > 0) *count = completionError_;
    return 0;
}

uint32_t AsyncCalls::FinishBufferRead(BOOL returned, const INTERNET_BUFFERSA& buffers, DWORD& count) {
    if (returned) {
        count = buffers.dwBufferLength;
        return 0;
    }
    // A read that completes later leaves dwBufferLength as it was given under
    // Wine, the buffer's whole size whatever came: taken as the count, it
    // would pass stale bytes off as data. The completion's own count holds.
    DWORD completed = 0;
    if (uint32_t error = FinishCall(returned, &completed)) return error;
    count = completed;
    return 0;
}

bool AsyncCalls::Canceled() { return listener_ && listener_->IsCanceled(); }

void AsyncCalls::CloseRequest(HINTERNET handle) {
    if (!handle) return;
    const WinInetApi& api = WinInet();
    if (abandoned_) {
        // The abandoned call may complete at any later time, when this object
        // may be gone: nothing of that handle may call back any more. (Wine
        // keeps the socket of a stalled call open until the process ends;
        // nothing here can end it sooner.)
        api.SetStatusCallback(handle, nullptr);
        api.CloseHandle(handle);
        return;
    }
    // Every call made on the handle was waited for to its end, so no
    // completion can still be on its way: only WinINet's release of the
    // handle is left to wait for.
    ::ResetEvent(handleClosing_.Get());
    api.CloseHandle(handle);
    ::WaitForSingleObject(handleClosing_.Get(), kCloseWaitMilliseconds);
}

void AsyncCalls::RequestHandle::Reset(HINTERNET handle) {
    if (handle == handle_) return;
    calls_.CloseRequest(handle_);
    handle_ = handle;
}

}  // namespace setup
