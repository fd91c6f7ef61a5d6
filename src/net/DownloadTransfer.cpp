#include "net/DownloadTransfer.h"

#include <new>
#include <vector>

#include "detect/RegistryValue.h"
#include "net/CredentialProvider.h"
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

}  // namespace

DownloadTransfer::DownloadTransfer(Downloader& owner, HINTERNET internet)
    : owner_(owner), api_(WinInet()), internet_(internet) {}

DownloadTransfer::~DownloadTransfer() {
    if (owner_.outstanding_) {
        // A call abandoned by a cancel may still complete into these buffers;
        // they are left to it rather than freed under it.
        (void)buffers_.release();
    }
    buffers_.reset();
    partFile_.Reset();
    owner_.CloseInternetHandle(request_);
    connection_.Reset();
}

uint32_t DownloadTransfer::Run() {
    const uint32_t result = Transfer();
    if (result != 0) owner_.ReportFailure(result);
    return result;
}

uint32_t DownloadTransfer::Transfer() {
    int32_t scheme = 0;
    if (uint32_t error = CheckUrlScheme(scheme)) return error;
    owner_.scheme_ = scheme;

    target_ = LocalPathFromUrl(owner_.fileName_, owner_.url_, owner_.downloadFolder_);
    if (target_.empty()) return kDownloadNoLocalPath;
    partPath_ = target_ + L".part";
    uint32_t resumeOffset = owner_.resume_ ? QueryFileSize(partPath_) : 0;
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
    if (owner_.Canceled()) return kDownloadCanceled;
    if (connected) return connected;
    if (uint32_t error = OpenPartialFile(resumeOffset, total)) return error;
    return ReadLoop(total);
}

uint32_t DownloadTransfer::CheckUrlScheme(int32_t& scheme) {
    URL_COMPONENTSW parts;
    ZeroMemory(&parts, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    if (!api_.CrackUrl(owner_.url_.c_str(), 0, 0, &parts)) return ::GetLastError();
    scheme = parts.nScheme;
    if (scheme == INTERNET_SCHEME_FTP || scheme == INTERNET_SCHEME_GOPHER || scheme == INTERNET_SCHEME_HTTP ||
        scheme == INTERNET_SCHEME_HTTPS) {
        return 0;
    }
    return ERROR_FILE_NOT_FOUND;
}

uint32_t DownloadTransfer::ConnectWithRetries(uint32_t& resumeOffset, uint32_t& total) {
    if (owner_.credentials_) owner_.credentials_->OnConnect();
    int32_t retries = owner_.retryCount_;
    for (;;) {
        const uint32_t result = OpenTransfer(resumeOffset, total);
        const bool unreachable = result == ERROR_INTERNET_CANNOT_CONNECT || result == ERROR_INTERNET_NAME_NOT_RESOLVED;
        if (!unreachable || retries <= 0) return result;
        for (int step = 0; step < kPauseSteps; ++step) {
            if (owner_.Canceled()) return kDownloadCanceled;
            ::Sleep(kPauseStepMilliseconds);
        }
        --retries;
    }
}

uint32_t DownloadTransfer::OpenTransfer(uint32_t& resumeOffset, uint32_t& total) {
    // Every attempt starts at the URL given: a redirect names where the
    // resource is for this request, not for good.
    std::wstring url = owner_.url_;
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
    int32_t scheme = 0;
    uint16_t port = 0;
    std::wstring host, path, userName, password, extraInfo;
    if (uint32_t error = CrackUrl(url, scheme, port, host, path, userName, password, extraInfo)) return error;
    const wchar_t* user = userName.empty() ? nullptr : userName.c_str();
    const wchar_t* secret = password.empty() ? nullptr : password.c_str();
    uint32_t result = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    if (scheme == INTERNET_SCHEME_FTP) {
        result = FtpGet(port, host, path, user, secret, resumeOffset, total);
    } else if (scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS) {
        result = HttpGet(port, host, path, user, secret, extraInfo, scheme == INTERNET_SCHEME_HTTPS, resumeOffset,
                         total, location);
    }
    WipeSecret(password);
    return result;
}

uint32_t DownloadTransfer::HttpGet(uint16_t port, const std::wstring& host, const std::wstring& path,
                                   const wchar_t* userName, const wchar_t* password, const std::wstring& extraInfo,
                                   bool https, uint32_t& resumeOffset, uint32_t& total, std::wstring& location) {
    HINTERNET handle = nullptr;
    owner_.BeginAsync(Downloader::Pending::Connect);
    uint32_t error = owner_.FinishHandleCall(
        api_.Connect(internet_, host.c_str(), port, userName, password, INTERNET_SERVICE_HTTP, 0, Context()), handle);
    if (error) return error;
    connection_.Reset(handle);

    static const wchar_t* kAcceptTypes[] = {L"*/*", nullptr};
    const std::wstring object = path + extraInfo;
    owner_.BeginAsync(Downloader::Pending::OpenRequest);
    error = owner_.FinishHandleCall(
        api_.HttpOpenRequest(connection_.Get(), L"GET", object.c_str(), L"HTTP/1.0", L"", kAcceptTypes,
                             kRequestFlags | (https ? INTERNET_FLAG_SECURE : 0), Context()),
        handle);
    if ((error = TakeRequest(error, handle))) return error;

    std::wstring headers;
    if (resumeOffset > 0) headers = L"Range: bytes=" + UnsignedText(resumeOffset) + L"-\r\n";
    rememberedSent_ = false;
    for (;;) {
        owner_.BeginAsync(Downloader::Pending::SendRequest);
        uint32_t sent = owner_.FinishCall(
            api_.HttpSendRequest(request_, headers.empty() ? nullptr : headers.c_str(),
                                 static_cast<DWORD>(headers.size()), nullptr, 0),
            nullptr);
        if (sent == kDownloadCanceled) return sent;

        DWORD status = 0;
        // A send that failed has no answer to read: its own error (a
        // certificate error, a connection that could not be made) decides.
        if (sent == 0) {
            DWORD size = sizeof(status);
            if (!api_.HttpQueryInfo(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                                    nullptr)) {
                error = ::GetLastError();
                CloseRequestAndConnection();
                return error ? error : ERROR_HTTP_INVALID_SERVER_RESPONSE;
            }
            DWORD length = 0;
            size = sizeof(length);
            if (!api_.HttpQueryInfo(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                                    nullptr)) {
                length = 0;
            }
            if (IsRedirect(status)) {
                location = QueryHeaderText(HTTP_QUERY_LOCATION);
                if (!location.empty()) {
                    CloseRequestAndConnection();
                    return 0;
                }
            }
            if (status == kStatusRangeNotSatisfiable && resumeOffset > 0) {
                // The ".part" file reaches to the end of the resource or past
                // it: it is a leftover that cannot be continued, so the whole
                // resource is asked for and the file starts over.
                resumeOffset = 0;
                DropRangeLine(headers);
                continue;
            }
            switch (status) {
            case HTTP_STATUS_OK:
                // Also when the ".part" file is as long as the answer or
                // longer: what it holds cannot be told from a stale file.
                resumeOffset = 0;
                total = length;
                break;
            case HTTP_STATUS_PARTIAL_CONTENT:
                total = length ? resumeOffset + length : 0;
                break;
            case HTTP_STATUS_NOT_MODIFIED:
                CloseRequestAndConnection();
                return kDownloadNotModified;
            case HTTP_STATUS_DENIED:
            case HTTP_STATUS_PROXY_AUTH_REQ:
                sent = kDownloadAuthRefused;
                break;
            case HTTP_STATUS_FORBIDDEN:
                resumeOffset = 0;
                total = 0;
                CloseRequestAndConnection();
                return kDownloadForbidden;
            case HTTP_STATUS_NOT_FOUND:
            case HTTP_STATUS_GONE:
                resumeOffset = 0;
                total = 0;
                CloseRequestAndConnection();
                return kDownloadNotFound;
            default:  // 500, a 416 to no Range line and the like: the body is taken as the file
                resumeOffset = 0;
                total = length;
                break;
            }
        }

        if (sent == 0) return 0;
        if (IsCertificateError(sent)) {
            StartComAndControls();  // WinINet's dialog is a window like ours
            HWND owner = owner_.parentWindow_ ? owner_.parentWindow_ : ::GetDesktopWindow();
            if (api_.ErrorDlg(owner, request_, sent, kErrorDialogFlags, nullptr) == ERROR_SUCCESS) {
                // The request starts over without a Range line.
                DropRangeLine(headers);
                continue;
            }
            CloseRequestAndConnection();
            return sent;
        }
        if (sent == kDownloadAuthRefused) {
            std::wstring user, secret;
            const bool obtained =
                AskCredentials(request_, RealmFromChallenge(status), status == HTTP_STATUS_PROXY_AUTH_REQ, user, secret);
            WipeSecret(secret);
            if (obtained) continue;
            CloseRequestAndConnection();
            return kDownloadAuthRefused;
        }
        CloseRequestAndConnection();
        return sent;
    }
}

uint32_t DownloadTransfer::FtpGet(uint16_t port, const std::wstring& host, const std::wstring& path,
                                  const wchar_t* userName, const wchar_t* password, uint32_t& resumeOffset,
                                  uint32_t& total) {
    // An FTP transfer always starts over and recreates the ".part" file.
    resumeOffset = 0;
    std::wstring user = userName ? userName : L"";
    std::wstring secret = password ? password : L"";
    HINTERNET handle = nullptr;
    uint32_t error = 0;
    rememberedSent_ = false;
    for (;;) {
        owner_.BeginAsync(Downloader::Pending::Connect);
        error = owner_.FinishHandleCall(
            api_.Connect(internet_, host.c_str(), port, user.empty() ? nullptr : user.c_str(),
                         secret.empty() ? nullptr : secret.c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE,
                         Context()),
            handle);
        if (!IsFtpLoginError(error)) break;
        if (!AskCredentials(internet_, L"FTP Server", false, user, secret)) break;
    }
    WipeSecret(secret);
    if (error) return error;
    connection_.Reset(handle);

    int32_t major = 0, minor = 0;
    const bool modern = GetIeVersion(major, minor) && major >= 5;
    // The listing's size is taken in every case: FtpGetFileSize answers 0
    // where it is only a stub (Wine), and without a size a transfer cut short
    // by the server would pass for complete. The listing must come before the
    // file is opened; an open file blocks the session.
    uint32_t listed = 0;
    HINTERNET find = nullptr;
    owner_.BeginAsync(Downloader::Pending::FtpFindFirst);
    error = owner_.FinishHandleCall(
        api_.FtpFindFirstFile(connection_.Get(), path.c_str(), &buffers_->find, 0, Context()), find);
    if (owner_.outstanding_) return error;  // cancelled or stalled
    if (error == 0) {
        listed = buffers_->find.nFileSizeLow;
        api_.CloseHandle(find);
    }
    if (!modern) total = listed;

    owner_.BeginAsync(Downloader::Pending::FtpOpenFile);
    error = owner_.FinishHandleCall(
        api_.FtpOpenFile(connection_.Get(), path.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD,
                         Context()),
        handle);
    if ((error = TakeRequest(error, handle))) return error;
    if (modern) {
        const uint32_t size = FtpFileSize(request_);
        total = size ? size : listed;
    }
    return 0;
}

bool DownloadTransfer::AskCredentials(HINTERNET handle, const std::wstring& realm, bool proxy,
                                      std::wstring& userName, std::wstring& password) {
    CredentialProvider* provider = owner_.credentials_;
    if (!provider) return false;
    // The remembered pair goes out once per step; when the server turns it
    // down, the user is asked.
    const bool remembered = !rememberedSent_ && provider->GetRemembered(userName, password);
    if (!remembered && !provider->Ask(owner_.url_, realm, owner_.parentWindow_, userName, password)) return false;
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
    if (!api_.HttpQueryInfo(request_, query, buffer.data(), &bytes, nullptr)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
        buffer.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (!api_.HttpQueryInfo(request_, query, buffer.data(), &bytes, nullptr)) return std::wstring();
    }
    // Only the header's own characters: nothing after its end.
    const size_t length = bytes / sizeof(wchar_t) < buffer.size() ? bytes / sizeof(wchar_t) : buffer.size();
    return std::wstring(buffer.data(), length);
}

void DownloadTransfer::DropRangeLine(std::wstring& headers) {
    // A header once sent stays on the request: it is taken off it as well.
    if (!headers.empty()) {
        api_.HttpAddRequestHeaders(request_, L"Range:", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE);
    }
    headers.clear();
}

uint32_t DownloadTransfer::OpenPartialFile(uint32_t resumeOffset, uint32_t total) {
    ProgressSink* listener = owner_.listener_;
    if (listener) listener->BeginItem(total, target_.c_str());
    if (owner_.Canceled()) return kDownloadCanceled;
    if (uint32_t error = CreateFolderTree(partPath_)) return error;
    partFile_.Reset(::CreateFileW(partPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  resumeOffset > 0 ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!partFile_) {
        const DWORD error = ::GetLastError();
        if (owner_.Canceled()) return kDownloadCanceled;
        return error;
    }
    if (resumeOffset > 0) ::SetFilePointer(partFile_.Get(), 0, nullptr, FILE_END);
    if (listener) listener->AddProgress(resumeOffset);
    lastResumeSize_ = resumeOffset;
    return 0;
}

uint32_t DownloadTransfer::ReadLoop(uint32_t& total) {
    ProgressSink* listener = owner_.listener_;
    for (;;) {
        buffers_->available = 0;
        owner_.BeginAsync(Downloader::Pending::QueryAvailable);
        uint32_t error = owner_.FinishCall(
            api_.QueryDataAvailable(request_, &buffers_->available, 0, Context()), &buffers_->available);
        if (error) {
            if ((error = OnReadError(error, total))) return error;
            continue;
        }
        DWORD read = 0;
        if (buffers_->available > 0) {
            buffers_->read = 0;
            const DWORD wanted = buffers_->available < kReadBlock ? buffers_->available : kReadBlock;
            owner_.BeginAsync(Downloader::Pending::Read);
            error = owner_.FinishCall(api_.ReadFile(request_, buffers_->data, wanted, &buffers_->read),
                                      &buffers_->read);
            if (error) {
                if ((error = OnReadError(error, total))) return error;
                continue;
            }
            read = buffers_->read;
        }
        if (read == 0) {
            bool complete = false;
            if ((error = OnEndOfData(total, complete))) return error;
            if (complete) return 0;
            continue;
        }
        if (ExceedsSizeLimit(static_cast<uint64_t>(::GetFileSize(partFile_.Get(), nullptr)) + read)) {
            return OverSizeLimit();
        }
        DWORD written = 0;
        if (!::WriteFile(partFile_.Get(), buffers_->data, read, &written, nullptr)) return ::GetLastError();
        if (listener) listener->AddProgress(written);
        if (owner_.Canceled()) return kDownloadCanceled;
    }
}

uint32_t DownloadTransfer::OnReadError(uint32_t error, uint32_t& total) {
    // After a call was given up (a cancel, or a stall: reconnecting to a
    // server that stopped sending would only wait again), the buffers are
    // the abandoned call's and the transfer ends.
    if (owner_.outstanding_) return error;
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
    owner_.CloseInternetHandle(request_);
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
    if (owner_.listener_) owner_.listener_->Finish(1);
    ::SetEvent(owner_.requestComplete_.Get());
    CloseRequestAndConnection();
    return 0;
}

bool DownloadTransfer::ExceedsSizeLimit(uint64_t size) const {
    return owner_.sizeLimit_ != 0 && size > owner_.sizeLimit_;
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
    owner_.CloseInternetHandle(request_);
    request_ = handle;
    return 0;
}

void DownloadTransfer::CloseRequestAndConnection() {
    owner_.CloseInternetHandle(request_);
    connection_.Reset();
}

bool DownloadTransfer::IsHttp() const {
    return owner_.scheme_ == INTERNET_SCHEME_HTTP || owner_.scheme_ == INTERNET_SCHEME_HTTPS;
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
