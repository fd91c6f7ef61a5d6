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

#include "net/Downloader.h"
#include "net/WinInetApi.h"
#include "support/Handles.h"

namespace setup {

class DownloadTransfer {
public:
    DownloadTransfer(Downloader& owner, HINTERNET internet);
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
        DWORD available;
        DWORD read;
        WIN32_FIND_DATAW find;
        uint8_t data[kReadBlock];
    };

    uint32_t Transfer();
    uint32_t CheckUrlScheme(int32_t& scheme);
    uint32_t ConnectWithRetries(uint32_t& resumeOffset, uint32_t& total);
    uint32_t OpenTransfer(uint32_t& resumeOffset, uint32_t& total);
    // One request of url; a redirect answer closes it and gives the next
    // URL's text in location.
    uint32_t OpenUrl(const std::wstring& url, uint32_t& resumeOffset, uint32_t& total, std::wstring& location);
    uint32_t HttpGet(uint16_t port, const std::wstring& host, const std::wstring& path, const wchar_t* userName,
                     const wchar_t* password, const std::wstring& extraInfo, bool https, uint32_t& resumeOffset,
                     uint32_t& total, std::wstring& location);
    uint32_t FtpGet(uint16_t port, const std::wstring& host, const std::wstring& path, const wchar_t* userName,
                    const wchar_t* password, uint32_t& resumeOffset, uint32_t& total);
    bool AskCredentials(HINTERNET handle, const std::wstring& realm, bool proxy, std::wstring& userName,
                        std::wstring& password);
    std::wstring RealmFromChallenge(DWORD status);
    // A header of the request's answer as text; empty when it is missing.
    std::wstring QueryHeaderText(DWORD query);
    // Takes the Range line off the request, so that a send asks for the whole.
    void DropRangeLine(std::wstring& headers);
    uint32_t OpenPartialFile(uint32_t resumeOffset, uint32_t total);
    uint32_t ReadLoop(uint32_t& total);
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
    DWORD_PTR Context() const { return reinterpret_cast<DWORD_PTR>(&owner_); }

    Downloader& owner_;
    const WinInetApi& api_;
    HINTERNET internet_;
    UniqueInternetHandle connection_;
    HINTERNET request_ = nullptr;  // request or FTP file; closed through the owner
    UniqueHandle partFile_;
    std::unique_ptr<AsyncBuffers> buffers_;
    std::wstring target_;
    std::wstring partPath_;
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
