// The asynchronous WinINet calls of one Downloader: the status callback that
// records each completion and signals two events, the wait for a call's end
// (with the cancel query and the stall bound), and the close of a request or
// FTP file handle. A transfer makes every call through it: Begin before the
// call, then one of the Finish functions with what the call returned.
//
// It lives as long as its Downloader, not one run: every handle a run opens
// carries it as the callback's context until the handle is closed.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>

#include "net/WinInetApi.h"
#include "support/Handles.h"

namespace setup {

class ProgressSink;

class AsyncCalls {
public:
    // Kinds of asynchronous call; the first four yield a handle.
    enum class Kind : int32_t {
        None,
        Connect,
        OpenRequest,
        FtpOpenFile,
        FtpFindFirst,
        SendRequest,
        QueryAvailable,
        Read,
    };

    // listener answers the cancel query (none: nothing cancels); not owned.
    explicit AsyncCalls(ProgressSink* listener);
    AsyncCalls(const AsyncCalls&) = delete;
    AsyncCalls& operator=(const AsyncCalls&) = delete;

    // Starts a run: new events, then the asynchronous Internet handle with the
    // status callback set on it. 0, or the error (internet stays empty).
    uint32_t OpenInternet(UniqueInternetHandle& internet);
    // The context value every call passes, so that the callback finds this.
    DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(this); }

    void Begin(Kind kind);
    // A call that yields a handle: 0 with the handle, or the error.
    uint32_t FinishHandleCall(HINTERNET returned, HINTERNET& handle);
    // Any other call: 0 or the error. For a query or read that completed
    // later, a completion error above 0 is the byte count it hands over.
    uint32_t FinishCall(BOOL returned, DWORD* count);
    // A read into buffers (InternetReadFileExA): 0 with the bytes it brought
    // in count, or the error.
    uint32_t FinishBufferRead(BOOL returned, const INTERNET_BUFFERSA& buffers, DWORD& count);

    // The listener answered the cancel query true.
    bool Canceled();
    // A call was given up (a cancel or a stall) and still runs inside WinINet:
    // it may write into what it was given until it ends, so nothing more may
    // be done with that, and its handle is closed without waiting.
    bool Abandoned() const { return abandoned_; }

    // A request or FTP file handle. It is closed once WinINet has let go of
    // it, or detached from the callback and closed without waiting when a
    // call on it was abandoned.
    class RequestHandle {
    public:
        explicit RequestHandle(AsyncCalls& calls) : calls_(calls) {}
        ~RequestHandle() { Reset(); }
        RequestHandle(const RequestHandle&) = delete;
        RequestHandle& operator=(const RequestHandle&) = delete;

        HINTERNET Get() const { return handle_; }
        explicit operator bool() const { return handle_ != nullptr; }
        // Closes the held handle and takes handle.
        void Reset(HINTERNET handle = nullptr);

    private:
        AsyncCalls& calls_;
        HINTERNET handle_ = nullptr;
    };

private:
    void CloseRequest(HINTERNET handle);
    static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                                        DWORD length);
    static bool YieldsHandle(Kind kind);
    uint32_t WaitForCompletion();

    ProgressSink* listener_;
    UniqueHandle requestComplete_;
    UniqueHandle handleClosing_;
    std::atomic<HINTERNET> currentHandle_{nullptr};
    uint32_t completionError_ = 0;
    uint32_t completionResult_ = 0;
    std::atomic<int32_t> pending_{0};
    std::atomic<uint8_t> completed_{0};
    bool abandoned_ = false;
};

}  // namespace setup
