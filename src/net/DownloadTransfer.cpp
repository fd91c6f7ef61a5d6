#include "net/DownloadTransfer.h"

#include <new>
#include <vector>

#include "detect/RegistryValue.h"
#include "net/CredentialProvider.h"
#include "net/Url.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/SystemLibrary.h"
#include "support/Text.h"
#include "ui/ProgressSink.h"

namespace setup {

namespace {

constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                                INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
constexpr DWORD kErrorDialogFlags =
    FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;
// A connect retry pause: 100 steps of 100 ms, each after a cancel check.
constexpr int kPauseSteps = 100;
constexpr DWORD kPauseStepMilliseconds = 100;
// A server that keeps announcing more data than it sends would otherwise be
// reconnected to for ever.
constexpr int kMaxFruitlessReconnects = 6;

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
    int32_t scheme = 0;
    uint16_t port = 0;
    std::wstring host, path, userName, password, extraInfo;
    if (uint32_t error = CrackUrl(owner_.url_, scheme, port, host, path, userName, password, extraInfo)) return error;
    const wchar_t* user = userName.empty() ? nullptr : userName.c_str();
    const wchar_t* secret = password.empty() ? nullptr : password.c_str();
    uint32_t result = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    if (scheme == INTERNET_SCHEME_FTP) {
        result = FtpGet(port, host, path, user, secret, resumeOffset, total);
    } else if (scheme == INTERNET_SCHEME_HTTP || scheme == INTERNET_SCHEME_HTTPS) {
        result = HttpGet(port, host, path, user, secret, extraInfo, scheme == INTERNET_SCHEME_HTTPS, resumeOffset,
                         total);
    }
    WipeSecret(password);
    return result;
}

uint32_t DownloadTransfer::HttpGet(uint16_t port, const std::wstring& host, const std::wstring& path,
                                   const wchar_t* userName, const wchar_t* password, const std::wstring& extraInfo,
                                   bool https, uint32_t& resumeOffset, uint32_t& total) {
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
            switch (status) {
            case HTTP_STATUS_OK:
                if (length > 0 && resumeOffset >= length) {
                    CloseRequestAndConnection();
                    return kDownloadNothingToFetch;
                }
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
            default:  // 416, 500 and the like: the body is taken as the file
                resumeOffset = 0;
                total = length;
                break;
            }
        }

        if (sent == 0) return 0;
        if (IsCertificateError(sent)) {
            HWND owner = owner_.parentWindow_ ? owner_.parentWindow_ : ::GetDesktopWindow();
            if (api_.ErrorDlg(owner, request_, sent, kErrorDialogFlags, nullptr) == ERROR_SUCCESS) {
                // The request starts over without a Range line; a header once
                // sent stays on the request, so it is taken off it as well.
                if (!headers.empty()) {
                    api_.HttpAddRequestHeaders(request_, L"Range:", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE);
                }
                headers.clear();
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
    if (error == kDownloadCanceled) return error;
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
    const DWORD query = status == HTTP_STATUS_PROXY_AUTH_REQ ? HTTP_QUERY_PROXY_AUTHENTICATE : HTTP_QUERY_WWW_AUTHENTICATE;
    std::vector<wchar_t> buffer(256);
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (!api_.HttpQueryInfo(request_, query, buffer.data(), &bytes, nullptr)) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
        buffer.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (!api_.HttpQueryInfo(request_, query, buffer.data(), &bytes, nullptr)) return std::wstring();
    }
    const size_t length = bytes / sizeof(wchar_t) < buffer.size() ? bytes / sizeof(wchar_t) : buffer.size();
    return RealmFromHeader(std::wstring(buffer.data(), length));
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
        DWORD written = 0;
        if (!::WriteFile(partFile_.Get(), buffers_->data, read, &written, nullptr)) return ::GetLastError();
        if (listener) listener->AddProgress(written);
        if (owner_.Canceled()) return kDownloadCanceled;
    }
}

uint32_t DownloadTransfer::OnReadError(uint32_t error, uint32_t& total) {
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
