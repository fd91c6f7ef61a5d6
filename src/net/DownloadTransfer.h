// The transfer that a Downloader's worker runs: scheme check, target and
// ".part" file, connection with retries, the HTTP request and its answers
// (redirects, certificate errors, logins for servers and proxies), FTP, the
// read loop, reconnect and resume, the size bound, and the final rename.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/AsyncCalls.h"
#include "net/WinInetApi.h"
#include "support/Handles.h"

namespace setup {

class CredentialProvider;
class ProgressSink;

// What a transfer is asked to do, as its Downloader was set up and started.
struct TransferSettings {
    ProgressSink* listener;           // may be none: nothing reported, nothing cancels
    CredentialProvider* credentials;  // may be none: no logins
    std::wstring url;
    std::wstring fileName;
    std::wstring downloadFolder;
    HWND parentWindow;
    int32_t retryCount;  // further connect attempts to a server that cannot be reached
    bool resume;         // an existing ".part" file is continued
    uint32_t sizeLimit;  // the most bytes the file may have; 0: no bound
};

class DownloadTransfer {
public:
    // internet is the run's open asynchronous handle; calls carries every
    // call made through it. Neither is owned.
    DownloadTransfer(const TransferSettings& settings, AsyncCalls& calls, HINTERNET internet);
    // Clean-up on every path: the ".part" file, the request or FTP file
    // handle, every connection, the buffers.
    ~DownloadTransfer();
    DownloadTransfer(const DownloadTransfer&) = delete;
    DownloadTransfer& operator=(const DownloadTransfer&) = delete;

    // The whole transfer; 0 when the file stands under its target path.
    // Failures are reported to the listener here, once.
    uint32_t Run();

private:
    static constexpr DWORD kReadBlock = 51200;

    // Everything an asynchronous call may write into after it was started.
    struct AsyncBuffers {
        INTERNET_BUFFERSA block;
        DWORD available;
        DWORD read;
        WIN32_FIND_DATAW find;
        uint8_t data[kReadBlock];
    };

    // A URL taken apart for one connection.
    struct UrlParts {
        int32_t scheme = 0;
        uint16_t port = 0;
        std::wstring host, path, userName, password, extraInfo;
    };

    // What an answer to a send, or a send that failed, leads to: the request
    // is kept open for reading (the result is 0 then), or closed with its
    // connection, the result ending the attempt; or it is sent again.
    struct Step {
        enum Action { kKeep, kClose, kSendAgain } action;
        uint32_t result;
    };

    uint32_t Transfer();
    uint32_t CheckUrlScheme();
    uint32_t ConnectWithRetries(uint32_t& resumeOffset, uint32_t& total);
    uint32_t OpenTransfer(uint32_t& resumeOffset, uint32_t& total);
    // One request of url; a redirect answer closes it and gives the next
    // URL's text in location.
    uint32_t OpenUrl(const std::wstring& url, uint32_t& resumeOffset, uint32_t& total, std::wstring& location);
    // The transfer's connection to the server; 0 or the error.
    uint32_t Connect(const UrlParts& url, const std::wstring& userName, const std::wstring& password, DWORD service,
                     DWORD flags);

    // HTTP and HTTPS: connect, open the request, then send it until an
    // answer decides.
    uint32_t HttpGet(const UrlParts& url, uint32_t& resumeOffset, uint32_t& total, std::wstring& location);
    uint32_t OpenHttpRequest(const UrlParts& url);
    uint32_t SendUntilAnswered(uint32_t& resumeOffset, uint32_t& total, std::wstring& location);
    uint32_t SendRequest(const std::wstring& headers);
    Step ActOnAnswer(std::wstring& headers, uint32_t& resumeOffset, uint32_t& total, std::wstring& location);
    // The answer's status and Content-Length (0 when it has none).
    uint32_t ReadStatus(DWORD& status, DWORD& length);
    // True when the answer names where to go next (it is then in location).
    bool TakeRedirect(std::wstring& location);
    Step ActOnStatus(DWORD status, DWORD length, uint32_t& resumeOffset, uint32_t& total);
    Step ActOnSendError(uint32_t error, std::wstring& headers);
    Step OnCertificateError(uint32_t error, std::wstring& headers);
    Step OnLoginChallenge(DWORD status);

    // FTP: log in (asking for a login the server refuses), take the size,
    // open the file.
    uint32_t FtpGet(const UrlParts& url, uint32_t& resumeOffset, uint32_t& total);
    uint32_t ConnectFtp(const UrlParts& url);
    // The size the server's listing gives; the call's error, 0 when it has none.
    uint32_t ListedSize(const std::wstring& path, uint32_t& size);

    // A pair for the login that url's host (shown in the dialog) demands.
    bool AskCredentials(HINTERNET handle, const std::wstring& url, const std::wstring& realm, bool proxy,
                        std::wstring& userName, std::wstring& password);
    std::wstring RealmFromChallenge(DWORD status);
    // A header of the request's answer as text; empty when it is missing.
    std::wstring QueryHeaderText(DWORD query);
    // Takes the Range line off the request, so that a send asks for the whole.
    void DropRangeLine(std::wstring& headers);

    uint32_t OpenPartialFile(uint32_t resumeOffset, uint32_t total);
    uint32_t ReadLoop(uint32_t& total);
    // The next block into the buffer; 0 bytes read is the end of the data.
    uint32_t ReadBlock(DWORD& read);
    // What has arrived already, up to a whole block, without waiting for more.
    uint32_t ReadArrived(DWORD& read);
    // Waits until bytes are available, then reads them (at most a block).
    uint32_t ReadAvailable(DWORD& read);
    uint32_t OnReadError(uint32_t error, uint32_t& total);
    uint32_t OnEndOfData(uint32_t& total, bool& complete);
    uint32_t ReconnectAndResume(uint32_t& total);
    uint32_t Complete();
    bool ExceedsSizeLimit(uint64_t size) const;
    // Ends a download that outgrew its bound: nothing of it is kept.
    uint32_t OverSizeLimit();
    // The outcome of opening a request or FTP file: the new handle becomes
    // the transfer's, or on error the connection is closed.
    uint32_t TakeRequest(uint32_t error, HINTERNET handle);
    void CloseRequestAndConnection();
    bool IsHttp() const;
    bool Canceled();
    void ReportFailure(uint32_t code);

    const TransferSettings settings_;
    AsyncCalls& calls_;
    const WinInetApi& api_;
    HINTERNET internet_;
    int32_t scheme_ = 0;
    // Destroyed in the reverse order: the buffers, the file, the request,
    // then its connection.
    UniqueInternetHandle connection_;
    AsyncCalls::RequestHandle request_;  // the request or the FTP file
    UniqueHandle partFile_;
    std::unique_ptr<AsyncBuffers> buffers_;
    std::wstring target_;
    std::wstring partPath_;
    std::wstring requestUrl_;  // the URL of the request now open: the first, or where redirects led
    bool rememberedSent_ = false;  // the remembered pair went out in this step
    uint32_t lastResumeSize_ = 0;
    int fruitlessReconnects_ = 0;
};

// The realm of a WWW-Authenticate or Proxy-Authenticate header's text: after
// its first space, the comma-separated piece "realm=..." (name compared
// without regard to case), one pair of double quotes removed; else empty.
std::wstring RealmFromHeader(const std::wstring& header);

// The URL a redirect answer's Location text leads to from base (relative
// texts resolved against base): 0, or ERROR_HTTP_REDIRECT_FAILED when it
// cannot be formed or leads anywhere but HTTP or HTTPS.
uint32_t RedirectTarget(const std::wstring& base, const std::wstring& location, std::wstring& target);

// The major version before the first dot of an Internet Explorer "Version"
// text; true only when a second dot follows.
bool ParseIeVersion(const std::wstring& text, int32_t& major);
// The Internet Explorer version from its key's "Version", else "IVer" value.
bool IeVersionFromKey(HKEY key, int32_t& major, int32_t& minor);
// The installed Internet Explorer's version (HKLM, default registry view).
bool GetIeVersion(int32_t& major, int32_t& minor);

}  // namespace setup
