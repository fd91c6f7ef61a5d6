#include "net/DownloadTransfer.h"

#include <new>
#include <vector>

#include "detect/RegistryValue.h"
#include "net/CredentialProvider.h"
#include "net/Downloader.h"
#include "net/Url.h"
#include "support/ComAndControls.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/ProgressSink.h"
#include "support/SystemLibrary.h"
#include "support/Text.h"

namespace setup {

namespace {

// Redirects are followed here, not by WinINet: Wine's WinINet follows a
// redirect loop without end, and closing the request does not stop it.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                                INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS |
                                INTERNET_FLAG_NO_AUTO_REDIRECT;
// The most redirects one request follows; the answer after the last of them
// must be the resource.
constexpr int kMaxRedirects = 30;
constexpr DWORD kStatusRangeNotSatisfiable = 416;
constexpr DWORD kErrorDialogFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
// A connect retry pause: 100 steps of 100 ms, each after a cancel check.
constexpr int kPauseSteps = 100;
constexpr DWORD kPauseStepMilliseconds = 100;
// A server that keeps announcing more data than it sends would otherwise be
// reconnected to for ever.
constexpr int kMaxFruitlessReconnects = 6;

bool IsRedirect(DWORD status) {
    return status == HTTP_STATUS_MOVED || status == HTTP_STATUS_REDIRECT || status == HTTP_STATUS_REDIRECT_METHOD ||
           status == HTTP_STATUS_REDIRECT_KEEP_VERB || status == HTTP_STATUS_PERMANENT_REDIRECT;
}

bool IsCertificateError(uint32_t error) {
    return error == ERROR_INTERNET_SEC_CERT_DATE_INVALID || error == ERROR_INTERNET_SEC_CERT_CN_INVALID ||
           error == ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED || error == ERROR_INTERNET_INVALID_CA;
}

// Wine's WinINet hands a connection that breaks while it waits for data on
// as the socket's own error instead of its WinINet counterpart.
constexpr uint32_t kSocketConnectionAborted = 10053;  // WSAECONNABORTED
constexpr uint32_t kSocketConnectionReset = 10054;    // WSAECONNRESET

bool IsBrokenConnection(uint32_t error) {
    return error == ERROR_INTERNET_TIMEOUT || error == ERROR_INTERNET_CONNECTION_ABORTED ||
           error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_INTERNET_DISCONNECTED ||
           error == kSocketConnectionAborted || error == kSocketConnectionReset;
}

bool IsFtpLoginError(uint32_t error) {
    return error == ERROR_INTERNET_INCORRECT_USER_NAME || error == ERROR_INTERNET_INCORRECT_PASSWORD ||
           error == ERROR_INTERNET_LOGIN_FAILURE;
}

// FtpGetFileSize, looked up only when it is needed; 0 when it is missing or
// fails (its failure value would otherwise pass for a 4 GiB file).
uint32_t FtpFileSize(HINTERNET file) {
    using FtpGetFileSizeFn = DWORD(WINAPI*)(HINTERNET, DWORD*);
    UniqueLibrary library(LoadSystemLibrary(L"wininet.dll"));
    if (!library) return 0;
    auto function = reinterpret_cast<FtpGetFileSizeFn>(
        reinterpret_cast<void*>(::GetProcAddress(library.Get(), "FtpGetFileSize")));
    if (!function) return 0;
    const DWORD size = function(file, nullptr);
    return size == INVALID_FILE_SIZE ? 0 : size;
}

// None for an empty text, as WinINet takes a missing value.
const wchar_t* OrNone(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

DownloadTransfer::DownloadTransfer(const TransferSettings& settings, AsyncCalls& calls, HINTERNET internet)
    : settings_(settings), calls_(calls), api_(WinInet()), internet_(internet), request_(calls) {}

DownloadTransfer::~DownloadTransfer() {
    if (calls_.Abandoned()) {
        // A call abandoned by a cancel may still complete into these buffers;
        // they are left to it rather than freed under it.
        (void)buffers_.release();
    }
    // The members do the rest: the file, the request, then the connection.
}

uint32_t DownloadTransfer::Run() {
    const uint32_t result = Transfer();
    if (result != 0) ReportFailure(result);
    return result;
}

uint32_t DownloadTransfer::Transfer() {
    if (uint32_t error = CheckUrlScheme()) return error;

    target_ = LocalPathFromUrl(settings_.fileName, settings_.url, settings_.downloadFolder);
    if (target_.empty()) return kDownloadNoLocalPath;
    partPath_ = target_ + L".part";
    uint32_t resumeOffset = settings_.resume ? QueryFileSize(partPath_) : 0;
    if (ExceedsSizeLimit(resumeOffset)) {
        // Left by an earlier download of something else: it cannot be the
        // start of this file.
        ::DeleteFileW(partPath_.c_str());
        resumeOffset = 0;
    }
    uint32_t total = 0;

    buffers_.reset(new (std::nothrow) AsyncBuffers);
    if (!buffers_) return ERROR_NOT_ENOUGH_MEMORY;

    const uint32_t connected = ConnectWithRetries(resumeOffset, total);
    if (Canceled()) return kDownloadCanceled;
    if (connected) return connected;
    if (uint32_t error = OpenPartialFile(resumeOffset, total)) return error;
    return ReadLoop(total);
}

uint32_t DownloadTransfer::CheckUrlScheme() {
    URL_COMPONENTSW parts;
    ZeroMemory(&parts, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    if (!api_.CrackUrl(settings_.url.c_str(), 0, 0, &parts)) return ::GetLastError();
    scheme_ = parts.nScheme;
    if (scheme_ == INTERNET_SCHEME_FTP || scheme_ == INTERNET_SCHEME_GOPHER || scheme_ == INTERNET_SCHEME_HTTP ||
        scheme_ == INTERNET_SCHEME_HTTPS) {
        return 0;
    }
    return ERROR_FILE_NOT_FOUND;
}

uint32_t DownloadTransfer::ConnectWithRetries(uint32_t& resumeOffset, uint32_t& total) {
    if (settings_.credentials) settings_.credentials->OnConnect();
    int32_t retries = settings_.retryCount;
    for (;;) {
        const uint32_t result = OpenTransfer(resumeOffset, total);
        const bool unreachable = result == ERROR_INTERNET_CANNOT_CONNECT || result == ERROR_INTERNET_NAME_NOT_RESOLVED;
        if (!unreachable || retries <= 0) return result;
        for (int step = 0; step < kPauseSteps; ++step) {
            if (Canceled()) return kDownloadCanceled;
            ::Sleep(kPauseStepMilliseconds);
        }
        --retries;
    }
}

uint32_t DownloadTransfer::OpenTransfer(uint32_t& resumeOffset, uint32_t& total) {
    // Every attempt starts at the URL given: a redirect names where the
    // resource is for this request, not for good.
    std::wstring url = settings_.url;
    for (int followed = 0;; ++followed) {
        std::wstring location;
        if (uint32_t error = OpenUrl(url, resumeOffset, total, location)) return error;
        if (location.empty()) break;
        if (followed == kMaxRedirects) return ERROR_HTTP_REDIRECT_FAILED;
        std::wstring next;
        if (uint32_t error = RedirectTarget(url, location, next)) return error;
        url = next;
    }
    // The announced size decides before a byte is read.
    if (ExceedsSizeLimit(total)) return OverSizeLimit();
    return 0;
}

uint32_t DownloadTransfer::OpenUrl(const std::wstring& url, uint32_t& resumeOffset, uint32_t& total,
                                   std::wstring& location) {
    // A login this request is asked for is for the host it went to, which a
    // redirect may have changed.
    requestUrl_ = url;
    UrlParts parts;
    if (uint32_t error = CrackUrl(url, parts.scheme, parts.port, parts.host, parts.path, parts.userName,
                                  parts.password, parts.extraInfo)) {
        return error;
    }
    uint32_t result = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    if (parts.scheme == INTERNET_SCHEME_FTP) {
        result = FtpGet(parts, resumeOffset, total);
    } else if (parts.scheme == INTERNET_SCHEME_HTTP || parts.scheme == INTERNET_SCHEME_HTTPS) {
        result = HttpGet(parts, resumeOffset, total, location);
    }
    WipeSecret(parts.password);
    return result;
}

uint32_t DownloadTransfer::Connect(const UrlParts& url, const std::wstring& userName, const std::wstring& password,
                                   DWORD service, DWORD flags) {
    HINTERNET handle = nullptr;
    calls_.Begin(AsyncCalls::Kind::Connect);
    const uint32_t error = calls_.FinishHandleCall(
        api_.Connect(internet_, url.host.c_str(), url.port, OrNone(userName), OrNone(password), service, flags,
                     calls_.Context()),
        handle);
    if (error == 0) connection_.Reset(handle);
    return error;
}

uint32_t DownloadTransfer::HttpGet(const UrlParts& url, uint32_t& resumeOffset, uint32_t& total,
                                   std::wstring& location) {
    if (uint32_t error = Connect(url, url.userName, url.password, INTERNET_SERVICE_HTTP, 0)) return error;
    if (uint32_t error = OpenHttpRequest(url)) return error;
    return SendUntilAnswered(resumeOffset, total, location);
}

uint32_t DownloadTransfer::OpenHttpRequest(const UrlParts& url) {
    static const wchar_t* kAcceptTypes[] = {L"*/*", nullptr};
    const std::wstring object = url.path + url.extraInfo;
    const DWORD flags = kRequestFlags | (url.scheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    HINTERNET handle = nullptr;
    calls_.Begin(AsyncCalls::Kind::OpenRequest);
    const uint32_t error = calls_.FinishHandleCall(
        api_.HttpOpenRequest(connection_.Get(), L"GET", object.c_str(), L"HTTP/1.0", L"", kAcceptTypes, flags,
                             calls_.Context()),
        handle);
    return TakeRequest(error, handle);
}

uint32_t DownloadTransfer::SendUntilAnswered(uint32_t& resumeOffset, uint32_t& total, std::wstring& location) {
    std::wstring headers;
    if (resumeOffset > 0) headers = L"Range: bytes=" + UnsignedText(resumeOffset) + L"-\r\n";
    rememberedSent_ = false;
    for (;;) {
        const uint32_t sent = SendRequest(headers);
        // What is open stays for the clean-up: a cancelled send may still run.
        if (sent == kDownloadCanceled) return sent;
        // A send that failed has no answer to read: its own error (a
        // certificate error, a connection that could not be made) decides.
        const Step step = sent == 0 ? ActOnAnswer(headers, resumeOffset, total, location)
                                    : ActOnSendError(sent, headers);
        if (step.action == Step::kSendAgain) continue;
        if (step.action == Step::kClose) CloseRequestAndConnection();
        return step.result;
    }
}

uint32_t DownloadTransfer::SendRequest(const std::wstring& headers) {
    calls_.Begin(AsyncCalls::Kind::SendRequest);
    return calls_.FinishCall(api_.HttpSendRequest(request_.Get(), OrNone(headers), static_cast<DWORD>(headers.size()),
                                                  nullptr, 0),
                             nullptr);
}

DownloadTransfer::Step DownloadTransfer::ActOnAnswer(std::wstring& headers, uint32_t& resumeOffset, uint32_t& total,
                                                     std::wstring& location) {
    DWORD status = 0, length = 0;
    if (uint32_t error = ReadStatus(status, length)) return {Step::kClose, error};
    if (IsRedirect(status) && TakeRedirect(location)) return {Step::kClose, 0};
    if (status == kStatusRangeNotSatisfiable && resumeOffset > 0) {
        // The ".part" file reaches to the end of the resource or past it: it
        // is a leftover that cannot be continued, so the whole resource is
        // asked for and the file starts over.
        resumeOffset = 0;
        DropRangeLine(headers);
        return {Step::kSendAgain, 0};
    }
    return ActOnStatus(status, length, resumeOffset, total);
}

uint32_t DownloadTransfer::ReadStatus(DWORD& status, DWORD& length) {
    DWORD size = sizeof(status);
    if (!api_.HttpQueryInfo(request_.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                            nullptr)) {
        const DWORD error = ::GetLastError();
        return error ? error : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    size = sizeof(length);
    if (!api_.HttpQueryInfo(request_.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                            nullptr)) {
        length = 0;
    }
    return 0;
}

bool DownloadTransfer::TakeRedirect(std::wstring& location) {
    // A redirect without a place to go is taken as any other answer.
    location = QueryHeaderText(HTTP_QUERY_LOCATION);
    return !location.empty();
}

DownloadTransfer::Step DownloadTransfer::ActOnStatus(DWORD status, DWORD length, uint32_t& resumeOffset,
                                                     uint32_t& total) {
    switch (status) {
    case HTTP_STATUS_OK:
        // Also when the ".part" file is as long as the answer or longer: what
        // it holds cannot be told from a stale file.
        resumeOffset = 0;
        total = length;
        return {Step::kKeep, 0};
    case HTTP_STATUS_PARTIAL_CONTENT:
        total = length ? resumeOffset + length : 0;
        return {Step::kKeep, 0};
    case HTTP_STATUS_NOT_MODIFIED:
        return {Step::kClose, kDownloadNotModified};
    case HTTP_STATUS_DENIED:
    case HTTP_STATUS_PROXY_AUTH_REQ:
        return OnLoginChallenge(status);
    case HTTP_STATUS_FORBIDDEN:
        resumeOffset = 0;
        total = 0;
        return {Step::kClose, kDownloadForbidden};
    case HTTP_STATUS_NOT_FOUND:
    case HTTP_STATUS_GONE:
        resumeOffset = 0;
        total = 0;
        return {Step::kClose, kDownloadNotFound};
    default:  // 500, a 416 to no Range line and the like: the body is taken as the file
        resumeOffset = 0;
        total = length;
        return {Step::kKeep, 0};
    }
}

DownloadTransfer::Step DownloadTransfer::ActOnSendError(uint32_t error, std::wstring& headers) {
    if (IsCertificateError(error)) return OnCertificateError(error, headers);
    return {Step::kClose, error};
}

DownloadTransfer::Step DownloadTransfer::OnCertificateError(uint32_t error, std::wstring& headers) {
    StartComAndControls();  // WinINet's dialog is a window like ours
    HWND owner = settings_.parentWindow ? settings_.parentWindow : ::GetDesktopWindow();
    if (api_.ErrorDlg(owner, request_.Get(), error, kErrorDialogFlags, nullptr) != ERROR_SUCCESS) {
        return {Step::kClose, error};
    }
    // Accepted: the request starts over without a Range line.
    DropRangeLine(headers);
    return {Step::kSendAgain, 0};
}

DownloadTransfer::Step DownloadTransfer::OnLoginChallenge(DWORD status) {
    std::wstring user, secret;
    const bool proxy = status == HTTP_STATUS_PROXY_AUTH_REQ;
    // A server's demand names the host of the request that was answered
    // with it (after a redirect, not the download's first one); a proxy's
    // names the download's URL, as it always has.
    const std::wstring& url = proxy ? settings_.url : requestUrl_;
    const bool obtained = AskCredentials(request_.Get(), url, RealmFromChallenge(status), proxy, user, secret);
    WipeSecret(secret);
    if (obtained) return {Step::kSendAgain, 0};
    return {Step::kClose, kDownloadAuthRefused};
}

uint32_t DownloadTransfer::FtpGet(const UrlParts& url, uint32_t& resumeOffset, uint32_t& total) {
    // An FTP transfer always starts over and recreates the ".part" file.
    resumeOffset = 0;
    if (uint32_t error = ConnectFtp(url)) return error;

    int32_t major = 0, minor = 0;
    const bool modern = GetIeVersion(major, minor) && major >= 5;
    // The listing's size is taken in every case: FtpGetFileSize answers 0
    // where it is only a stub (Wine), and without a size a transfer cut short
    // by the server would pass for complete. The listing must come before the
    // file is opened; an open file blocks the session.
    uint32_t listed = 0;
    if (uint32_t error = ListedSize(url.path, listed)) return error;
    if (!modern) total = listed;

    HINTERNET handle = nullptr;
    calls_.Begin(AsyncCalls::Kind::FtpOpenFile);
    uint32_t error = calls_.FinishHandleCall(
        api_.FtpOpenFile(connection_.Get(), url.path.c_str(), GENERIC_READ,
                         FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, calls_.Context()),
        handle);
    if ((error = TakeRequest(error, handle))) return error;
    if (modern) {
        const uint32_t size = FtpFileSize(request_.Get());
        total = size ? size : listed;
    }
    return 0;
}

uint32_t DownloadTransfer::ConnectFtp(const UrlParts& url) {
    std::wstring user = url.userName;
    std::wstring secret = url.password;
    uint32_t error = 0;
    rememberedSent_ = false;
    for (;;) {
        error = Connect(url, user, secret, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE);
        if (!IsFtpLoginError(error)) break;
        if (!AskCredentials(internet_, settings_.url, L"FTP Server", false, user, secret)) break;
    }
    WipeSecret(secret);
    return error;
}

uint32_t DownloadTransfer::ListedSize(const std::wstring& path, uint32_t& size) {
    HINTERNET handle = nullptr;
    calls_.Begin(AsyncCalls::Kind::FtpFindFirst);
    const uint32_t error = calls_.FinishHandleCall(
        api_.FtpFindFirstFile(connection_.Get(), path.c_str(), &buffers_->find, 0, calls_.Context()), handle);
    if (calls_.Abandoned()) return error;  // cancelled or stalled
    if (error == 0) {
        UniqueInternetFind find(handle);
        size = buffers_->find.nFileSizeLow;
    }
    // A file the listing does not show may still be opened.
    return 0;
}

bool DownloadTransfer::AskCredentials(HINTERNET handle, const std::wstring& url, const std::wstring& realm,
                                      bool proxy, std::wstring& userName, std::wstring& password) {
    CredentialProvider* provider = settings_.credentials;
    if (!provider) return false;
    // The remembered pair goes out once per step; when the server turns it
    // down, the user is asked.
    const bool remembered = !rememberedSent_ && provider->GetRemembered(userName, password);
    if (!remembered && !provider->Ask(url, realm, settings_.parentWindow, userName, password)) return false;
    rememberedSent_ = true;
    api_.SetOption(handle, proxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME,
                   const_cast<wchar_t*>(userName.c_str()), static_cast<DWORD>(userName.size()));
    api_.SetOption(handle, proxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD,
                   const_cast<wchar_t*>(password.c_str()), static_cast<DWORD>(password.size()));
    provider->OnCredentialsSet();
    return true;
}

std::wstring DownloadTransfer::RealmFromChallenge(DWORD status) {
    return RealmFromHeader(QueryHeaderText(status == HTTP_STATUS_PROXY_AUTH_REQ ? HTTP_QUERY_PROXY_AUTHENTICATE
                                                                               : HTTP_QUERY_WWW_AUTHENTICATE));
}

std::wstring DownloadTransfer::QueryHeaderText(DWORD query) {
    std::vector<wchar_t> buffer(256);
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (!api_.HttpQueryInfo(request_.Get(), query, buffer.data(), &bytes, nullptr)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
        buffer.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (!api_.HttpQueryInfo(request_.Get(), query, buffer.data(), &bytes, nullptr)) return std::wstring();
    }
    // Only the header's own characters: nothing after its end.
    const size_t length = bytes / sizeof(wchar_t) < buffer.size() ? bytes / sizeof(wchar_t) : buffer.size();
    return std::wstring(buffer.data(), length);
}

void DownloadTransfer::DropRangeLine(std::wstring& headers) {
    // A header once sent stays on the request: it is taken off it as well.
    if (!headers.empty()) {
        api_.HttpAddRequestHeaders(request_.Get(), L"Range:", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE);
    }
    headers.clear();
}

uint32_t DownloadTransfer::OpenPartialFile(uint32_t resumeOffset, uint32_t total) {
    ProgressSink* listener = settings_.listener;
    if (listener) listener->BeginItem(total, target_.c_str());
    if (Canceled()) return kDownloadCanceled;
    if (uint32_t error = CreateFolderTree(partPath_)) return error;
    partFile_.Reset(::CreateFileW(partPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  resumeOffset > 0 ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!partFile_) {
        const DWORD error = ::GetLastError();
        if (Canceled()) return kDownloadCanceled;
        return error;
    }
    if (resumeOffset > 0) ::SetFilePointer(partFile_.Get(), 0, nullptr, FILE_END);
    if (listener) listener->AddProgress(resumeOffset);
    lastResumeSize_ = resumeOffset;
    return 0;
}

uint32_t DownloadTransfer::ReadLoop(uint32_t& total) {
    ProgressSink* listener = settings_.listener;
    for (;;) {
        DWORD read = 0;
        if (uint32_t error = ReadBlock(read)) {
            if ((error = OnReadError(error, total))) return error;
            continue;
        }
        if (read == 0) {
            bool complete = false;
            if (uint32_t error = OnEndOfData(total, complete)) return error;
            if (complete) return 0;
            continue;
        }
        if (ExceedsSizeLimit(static_cast<uint64_t>(::GetFileSize(partFile_.Get(), nullptr)) + read)) {
            return OverSizeLimit();
        }
        DWORD written = 0;
        if (!::WriteFile(partFile_.Get(), buffers_->data, read, &written, nullptr)) return ::GetLastError();
        if (listener) listener->AddProgress(written);
        if (Canceled()) return kDownloadCanceled;
    }
}

uint32_t DownloadTransfer::ReadBlock(DWORD& read) {
    // Asking what is available first would cost a call per 8 KiB under Wine,
    // which never reports more than its own buffer holds; taking what has
    // arrived fills the whole block in one call while the data streams in.
    // Only when nothing has arrived (or the data has ended) does the read
    // wait, the way that tells the end from a pause. An FTP file is always
    // read that way: Wine's read of what has arrived on it waits in the
    // caller for the whole buffer, where no cancel or stall bound reaches.
    if (IsHttp()) {
        if (uint32_t error = ReadArrived(read)) return error;
        if (read > 0) return 0;
    }
    return ReadAvailable(read);
}

uint32_t DownloadTransfer::ReadArrived(DWORD& read) {
    INTERNET_BUFFERSA& block = buffers_->block;
    ZeroMemory(&block, sizeof(block));
    block.dwStructSize = sizeof(block);
    block.lpvBuffer = buffers_->data;
    block.dwBufferLength = kReadBlock;
    calls_.Begin(AsyncCalls::Kind::Read);
    const BOOL returned = api_.ReadFileEx(request_.Get(), &block, IRF_NO_WAIT, calls_.Context());
    return calls_.FinishBufferRead(returned, block, read);
}

uint32_t DownloadTransfer::ReadAvailable(DWORD& read) {
    buffers_->available = 0;
    calls_.Begin(AsyncCalls::Kind::QueryAvailable);
    if (uint32_t error = calls_.FinishCall(
            api_.QueryDataAvailable(request_.Get(), &buffers_->available, 0, calls_.Context()), &buffers_->available)) {
        return error;
    }
    read = 0;
    if (buffers_->available == 0) return 0;
    buffers_->read = 0;
    const DWORD wanted = buffers_->available < kReadBlock ? buffers_->available : kReadBlock;
    calls_.Begin(AsyncCalls::Kind::Read);
    if (uint32_t error = calls_.FinishCall(api_.ReadFile(request_.Get(), buffers_->data, wanted, &buffers_->read),
                                           &buffers_->read)) {
        return error;
    }
    read = buffers_->read;
    return 0;
}

uint32_t DownloadTransfer::OnReadError(uint32_t error, uint32_t& total) {
    // After a call was given up (a cancel, or a stall: reconnecting to a
    // server that stopped sending would only wait again), the buffers are
    // the abandoned call's and the transfer ends.
    if (calls_.Abandoned()) return error;
    if (IsHttp() && IsBrokenConnection(error)) return ReconnectAndResume(total);
    return error;
}

uint32_t DownloadTransfer::OnEndOfData(uint32_t& total, bool& complete) {
    const DWORD size = ::GetFileSize(partFile_.Get(), nullptr);
    if (total == 0 || size >= total) {
        complete = true;
        return Complete();
    }
    if (IsHttp()) return ReconnectAndResume(total);
    return kDownloadFtpIncomplete;
}

uint32_t DownloadTransfer::ReconnectAndResume(uint32_t& total) {
    request_.Reset();
    ::FlushFileBuffers(partFile_.Get());
    const DWORD size = ::GetFileSize(partFile_.Get(), nullptr);
    fruitlessReconnects_ = size > lastResumeSize_ ? 0 : fruitlessReconnects_ + 1;
    lastResumeSize_ = size;
    if (fruitlessReconnects_ > kMaxFruitlessReconnects) return ERROR_INTERNET_TIMEOUT;
    uint32_t resumeOffset = size;
    const uint32_t result = ConnectWithRetries(resumeOffset, total);
    if (result == ERROR_FILE_TOO_LARGE) return result;  // the bound ended it and discarded the file
    // An answer that does not continue at the file's size cannot be appended.
    if (size != 0 && resumeOffset != size) return ERROR_INTERNET_TIMEOUT;
    return result;
}

uint32_t DownloadTransfer::Complete() {
    partFile_.Reset();
    ::DeleteFileW(target_.c_str());
    // The file is not where the caller will look for it unless this works;
    // the ".part" file stays for a later attempt.
    if (!::MoveFileW(partPath_.c_str(), target_.c_str())) return ::GetLastError();
    if (settings_.listener) settings_.listener->Finish(1);
    CloseRequestAndConnection();
    return 0;
}

bool DownloadTransfer::ExceedsSizeLimit(uint64_t size) const {
    return settings_.sizeLimit != 0 && size > settings_.sizeLimit;
}

uint32_t DownloadTransfer::OverSizeLimit() {
    CloseRequestAndConnection();
    partFile_.Reset();
    ::DeleteFileW(partPath_.c_str());
    return ERROR_FILE_TOO_LARGE;
}

uint32_t DownloadTransfer::TakeRequest(uint32_t error, HINTERNET handle) {
    if (error) {
        connection_.Reset();
        return error;
    }
    request_.Reset(handle);
    return 0;
}

void DownloadTransfer::CloseRequestAndConnection() {
    request_.Reset();
    connection_.Reset();
}

bool DownloadTransfer::IsHttp() const {
    return scheme_ == INTERNET_SCHEME_HTTP || scheme_ == INTERNET_SCHEME_HTTPS;
}

bool DownloadTransfer::Canceled() { return calls_.Canceled(); }

void DownloadTransfer::ReportFailure(uint32_t code) {
    // A cancel and a 304 answer are outcomes, not failures.
    if (code == kDownloadCanceled || code == kDownloadNotModified) return;
    if (settings_.listener) settings_.listener->ReportFailure(0, code);
}

std::wstring RealmFromHeader(const std::wstring& header) {
    const size_t space = header.find(L' ');
    if (space == std::wstring::npos) return std::wstring();
    for (const std::wstring& piece : SplitText(header.substr(space + 1), L",")) {
        const size_t equals = piece.find(L'=');
        if (equals == std::wstring::npos || equals == 0) continue;
        if (!EqualsIgnoreCase(piece.substr(0, equals), L"realm")) continue;
        std::wstring realm = piece.substr(equals + 1);
        if (!realm.empty() && realm.front() == L'"') realm.erase(0, 1);
        if (!realm.empty() && realm.back() == L'"') realm.pop_back();
        return realm;
    }
    return std::wstring();
}

uint32_t RedirectTarget(const std::wstring& base, const std::wstring& location, std::wstring& target) {
    const WinInetApi& api = WinInet();
    if (!api.Bound()) return kWinInetMissing;
    // No URL WinINet takes is longer than this.
    std::vector<wchar_t> buffer(INTERNET_MAX_URL_LENGTH + 1);
    DWORD length = static_cast<DWORD>(buffer.size());
    // The Location text is taken as the server sent it, already encoded.
    if (!api.CombineUrl(base.c_str(), location.c_str(), buffer.data(), &length, ICU_NO_ENCODE)) {
        return ERROR_HTTP_REDIRECT_FAILED;
    }
    target.assign(buffer.data(), length < buffer.size() ? length : buffer.size());
    URL_COMPONENTSW parts;
    ZeroMemory(&parts, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    if (!api.CrackUrl(target.c_str(), 0, 0, &parts)) return ERROR_HTTP_REDIRECT_FAILED;
    const bool http = parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS;
    return http ? 0 : ERROR_HTTP_REDIRECT_FAILED;
}

bool ParseIeVersion(const std::wstring& text, int32_t& major) {
    const size_t dot = text.find(L'.');
    if (dot == std::wstring::npos) return false;
    major = ParseInt(text.substr(0, dot));
    return text.find(L'.', dot + 1) != std::wstring::npos;
}

bool IeVersionFromKey(HKEY key, int32_t& major, int32_t& minor) {
    std::wstring text;
    if (ReadValueText(key, L"Version", text) && ParseIeVersion(text, major)) return true;
    text.clear();
    if (!ReadValueText(key, L"IVer", text)) return false;
    minor = 0;
    if (text == L"100") {
        major = 1;
    } else if (text == L"101" || text == L"102") {
        major = 2;
    } else if (text == L"103") {
        major = 3;
    } else {
        return false;
    }
    return true;
}

bool GetIeVersion(int32_t& major, int32_t& minor) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", 0, KEY_READ, key.Receive()) !=
        ERROR_SUCCESS) {
        return false;
    }
    return IeVersionFromKey(key.Get(), major, minor);
}

}  // namespace setup
