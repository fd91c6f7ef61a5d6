/*
 * Runs a transfer on a worker thread and hands its result back as the thread's exit code. Start
 * stores the inputs in members and creates the thread; the worker opens an internet handle, copies
 * the settings and lets a DownloadTransfer do the work. WaitForExit and GetExitCode then read the
 * result from the thread handle. No lock guards the members the worker reads, so settings must be
 * in place before Start.
 */
#include "net/Downloader.h"

#include "net/DownloadTransfer.h"

namespace setup {

Downloader::Downloader(ProgressSink* listener, const std::wstring& downloadFolder, CredentialProvider* credentials)
    : listener_(listener), credentials_(credentials), downloadFolder_(downloadFolder), calls_(listener) {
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
    // These are stored before the thread exists because the worker may read them before
    // CreateThread returns.
    url_ = url;
    fileName_ = fileName;
    parentWindow_ = parentWindow;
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
    // From here IsRunning and GetExitCode return false, and a second WaitForExit gives 0 instead
    // of this result.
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
    // While the worker runs this is STILL_ACTIVE (259), still with a true return, so a caller
    // needs IsRunning to tell it from a result.
    code = value;
    return true;
}

DWORD WINAPI Downloader::WorkerThread(void* self) { return static_cast<Downloader*>(self)->RunWorker(); }

uint32_t Downloader::RunWorker() {
    UniqueInternetHandle internet;
    if (uint32_t error = calls_.OpenInternet(internet)) return error;
    // The values are copied, so a setter called after this point no longer affects this run.
    const TransferSettings settings{listener_, credentials_, url_, fileName_, downloadFolder_,
                                    parentWindow_, retryCount_, resume_, sizeLimit_};
    uint32_t result;
    {
        DownloadTransfer transfer(settings, calls_, internet.Get());
        result = transfer.Run();
    }  // the transfer has closed its handles and its file
    internet.Reset();  // callback removed first, then closed
    return result;
}

}  // namespace setup
