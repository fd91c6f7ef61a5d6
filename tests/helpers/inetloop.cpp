// inetloop.exe <out.json> http <url> <file> [<block>]
// inetloop.exe <out.json> ftp <ftp-url> <file> [<block>]
// inetloop.exe <out.json> http-async <url> <file>
// inetloop.exe <out.json> nowait <url> <file>
// inetloop.exe <out.json> ftpsize <ftp-url>
//
// The smallest WinINet programs that show a platform fact on their own.
//   http, ftp: a plain synchronous read loop (InternetOpenUrlW, or a passive
//         FTP login and FtpOpenFileW; InternetReadFile of <block> bytes,
//         51200 by default; WriteFile); appends {"ok", "bytes", "ms"}.
//   http-async: an asynchronous handle with a status callback,
//         HttpSendRequestW, then InternetQueryDataAvailable and
//         InternetReadFile of the smaller of the bytes available and 51200,
//         each waited for on an event; appends {"ok", "bytes", "ms", "error"}
//         (the error that ended it).
//   nowait: the same request, read with InternetReadFileExA(IRF_NO_WAIT) into
//         a 51200-byte buffer; a call that goes pending is waited for and its
//         count taken from the completion (dwError); when a call gives 0
//         bytes, InternetQueryDataAvailable tells more to come from the end.
//         Appends {"ok", "bytes", "ms", "calls", "largest", "pendings",
//         "completions": [{"result", "error", "length"}] (the first 20, length
//         being dwBufferLength after the completion), "query_largest",
//         "last": {"returned", "pending", "count"} (the call that ended it)}.
//   ftpsize: logs in, takes the file's size from the listing
//         (FtpFindFirstFileW) and from FtpGetFileSize on the open file, and
//         appends {"listed", "ftp_get_file_size", "high", "error"}.
// wininet.dll is bound at run time; the helpers link only the base libraries.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

namespace {

using setup::testing::AppendLine;
using setup::testing::JsonBool;

constexpr DWORD kBlock = 51200;

HMODULE g_wininet = nullptr;

template <typename F>
F Bind(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(g_wininet, name)));
}

double NowMs() {
    LARGE_INTEGER f, n;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&n);
    return static_cast<double>(n.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

struct UrlParts {
    std::wstring host, user, password, path;
    INTERNET_PORT port = 0;
};

bool Crack(const wchar_t* url, UrlParts& parts) {
    auto crack = Bind<decltype(&::InternetCrackUrlW)>("InternetCrackUrlW");
    URL_COMPONENTSW c = {};
    c.dwStructSize = sizeof(c);
    c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength = c.dwUrlPathLength = 1;
    if (!crack(url, 0, 0, &c)) return false;
    parts.host.assign(c.lpszHostName, c.dwHostNameLength);
    parts.user.assign(c.lpszUserName ? c.lpszUserName : L"", c.dwUserNameLength);
    parts.password.assign(c.lpszPassword ? c.lpszPassword : L"", c.dwPasswordLength);
    parts.path.assign(c.lpszUrlPath, c.dwUrlPathLength);
    parts.port = c.nPort;
    return true;
}

// Reads handle to its end in blocks of block bytes, each written to path.
int PlainLoop(const wchar_t* out, HINTERNET internet, HINTERNET session, HINTERNET handle, const wchar_t* path,
              DWORD block, double start) {
    auto read = Bind<decltype(&::InternetReadFile)>("InternetReadFile");
    auto close = Bind<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> buffer(block);
    unsigned long long bytes = 0;
    bool ok = handle && file != INVALID_HANDLE_VALUE;
    while (ok) {
        DWORD got = 0;
        if (!read(handle, buffer.data(), block, &got)) ok = false;
        if (!ok || got == 0) break;
        DWORD written = 0;
        ok = ::WriteFile(file, buffer.data(), got, &written, nullptr) && written == got;
        bytes += got;
    }
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (handle) close(handle);
    if (session) close(session);
    if (internet) close(internet);
    char text[160];
    snprintf(text, sizeof(text), "{\"ok\": %s, \"bytes\": %llu, \"ms\": %.3f}\n", JsonBool(ok), bytes,
             NowMs() - start);
    AppendLine(out, text);
    return ok ? 0 : 1;
}

int Http(const wchar_t* out, const wchar_t* url, const wchar_t* path, DWORD block) {
    auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
    auto openUrl = Bind<decltype(&::InternetOpenUrlW)>("InternetOpenUrlW");
    const double start = NowMs();
    HINTERNET internet = open(L"inetloop", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET request = internet ? openUrl(internet, url, nullptr, 0,
                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                 : nullptr;
    return PlainLoop(out, internet, nullptr, request, path, block, start);
}

int Ftp(const wchar_t* out, const wchar_t* url, const wchar_t* path, DWORD block) {
    auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
    auto connect = Bind<decltype(&::InternetConnectW)>("InternetConnectW");
    auto openFile = Bind<decltype(&::FtpOpenFileW)>("FtpOpenFileW");
    UrlParts parts;
    if (!Crack(url, parts)) return 1;
    const double start = NowMs();
    HINTERNET internet = open(L"inetloop", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET session = internet ? connect(internet, parts.host.c_str(), parts.port, parts.user.c_str(),
                                           parts.password.c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0)
                                 : nullptr;
    HINTERNET file = session ? openFile(session, parts.path.c_str(), GENERIC_READ,
                                        FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0)
                             : nullptr;
    return PlainLoop(out, internet, session, file, path, block, start);
}

HANDLE g_completed = nullptr;
INTERNET_ASYNC_RESULT g_result;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR, DWORD status, void* info, DWORD) {
    if (status != INTERNET_STATUS_REQUEST_COMPLETE) return;
    g_result = *static_cast<INTERNET_ASYNC_RESULT*>(info);
    ::SetEvent(g_completed);
}

DWORD g_error = 0;

// A call of an asynchronous handle: true once it has succeeded, at once or
// later; otherwise its error is kept. pending tells which it was.
bool Completed(BOOL returned, bool* pending = nullptr) {
    if (pending) *pending = false;
    if (returned) return true;
    g_error = ::GetLastError();
    if (g_error != ERROR_IO_PENDING) return false;
    if (pending) *pending = true;
    ::WaitForSingleObject(g_completed, INFINITE);
    ::ResetEvent(g_completed);
    g_error = g_result.dwResult ? 0 : g_result.dwError;
    return g_result.dwResult != 0;
}

// An asynchronous GET of url, sent and answered, and the file its body goes
// into; the destructor closes every handle.
struct AsyncDownload {
    decltype(&::InternetCloseHandle) close = Bind<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    decltype(&::InternetSetStatusCallbackW) callback =
        Bind<decltype(&::InternetSetStatusCallbackW)>("InternetSetStatusCallbackW");
    HINTERNET internet = nullptr, session = nullptr, handle = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::vector<char> buffer = std::vector<char>(kBlock);
    unsigned long long bytes = 0;
    double start = NowMs();

    bool Start(const wchar_t* url, const wchar_t* path) {
        auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
        auto connect = Bind<decltype(&::InternetConnectW)>("InternetConnectW");
        auto request = Bind<decltype(&::HttpOpenRequestW)>("HttpOpenRequestW");
        auto send = Bind<decltype(&::HttpSendRequestW)>("HttpSendRequestW");
        g_completed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        UrlParts parts;
        if (file == INVALID_HANDLE_VALUE || !Crack(url, parts)) return false;
        internet = open(L"inetloop", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
        callback(internet, OnStatus);
        // Connecting and opening the request complete at once for HTTP.
        session = connect(internet, parts.host.c_str(), parts.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
        const wchar_t* accept[] = {L"*/*", nullptr};
        handle = session ? request(session, L"GET", parts.path.c_str(), L"HTTP/1.0", L"", accept,
                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 1)
                         : nullptr;
        return handle && Completed(send(handle, nullptr, 0, nullptr, 0));
    }

    // Writes the first count bytes of the buffer to the file.
    bool Write(DWORD count) {
        DWORD written = 0;
        bytes += count;
        return ::WriteFile(file, buffer.data(), count, &written, nullptr) && written == count;
    }

    ~AsyncDownload() {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
        if (internet) callback(internet, nullptr);
        if (handle) close(handle);
        if (session) close(session);
        if (internet) close(internet);
    }
};

int HttpAsync(const wchar_t* out, const wchar_t* url, const wchar_t* path) {
    auto available = Bind<decltype(&::InternetQueryDataAvailable)>("InternetQueryDataAvailable");
    auto read = Bind<decltype(&::InternetReadFile)>("InternetReadFile");
    AsyncDownload download;
    bool ok = download.Start(url, path);
    while (ok) {
        DWORD count = 0;
        if (!Completed(available(download.handle, &count, 0, 1))) ok = false;
        if (ok && count == 0 && g_result.dwError > 0) count = g_result.dwError;
        if (!ok || count == 0) break;
        DWORD got = 0;
        if (!Completed(read(download.handle, download.buffer.data(), count < kBlock ? count : kBlock, &got))) ok = false;
        if (!ok || got == 0) break;
        ok = download.Write(got);
    }
    char text[160];
    snprintf(text, sizeof(text), "{\"ok\": %s, \"bytes\": %llu, \"ms\": %.3f, \"error\": %lu}\n", JsonBool(ok),
             download.bytes, NowMs() - download.start, g_error);
    AppendLine(out, text);
    return ok ? 0 : 1;
}

int NoWait(const wchar_t* out, const wchar_t* url, const wchar_t* path) {
    auto readEx = Bind<decltype(&::InternetReadFileExA)>("InternetReadFileExA");
    auto available = Bind<decltype(&::InternetQueryDataAvailable)>("InternetQueryDataAvailable");
    AsyncDownload download;
    unsigned long calls = 0, pendings = 0, largest = 0, queryLargest = 0;
    std::string completions;
    BOOL returned = FALSE;
    bool pending = false;
    DWORD count = 0;
    bool ok = download.Start(url, path);
    while (ok) {
        INTERNET_BUFFERSA block = {};
        block.dwStructSize = sizeof(block);
        block.lpvBuffer = download.buffer.data();
        block.dwBufferLength = kBlock;
        returned = readEx(download.handle, &block, IRF_NO_WAIT, 1);
        ++calls;
        if (!Completed(returned, &pending)) {
            ok = false;
            break;
        }
        count = block.dwBufferLength;
        if (pending) {
            count = g_result.dwError;
            if (pendings++ < 20) {
                char text[96];
                snprintf(text, sizeof(text), "%s{\"result\": %lu, \"error\": %lu, \"length\": %lu}",
                         completions.empty() ? "" : ", ", static_cast<unsigned long>(g_result.dwResult),
                         g_result.dwError, block.dwBufferLength);
                completions += text;
            }
        }
        if (count > largest) largest = count;
        if (count == 0) {
            DWORD ready = 0;
            if (!Completed(available(download.handle, &ready, 0, 1))) {
                ok = false;
                break;
            }
            if (ready == 0 && g_result.dwError > 0) ready = g_result.dwError;
            if (ready > queryLargest) queryLargest = ready;
            if (ready == 0) break;  // the end of the body
            continue;
        }
        ok = download.Write(count);
    }
    std::string text(512 + completions.size(), '\0');
    const int length = snprintf(
        text.data(), text.size(),
        "{\"ok\": %s, \"bytes\": %llu, \"ms\": %.3f, \"calls\": %lu, \"largest\": %lu, \"pendings\": %lu, "
        "\"completions\": [%s], \"query_largest\": %lu, \"last\": {\"returned\": %s, \"pending\": %s, \"count\": %lu}, "
        "\"error\": %lu}\n",
        JsonBool(ok), download.bytes, NowMs() - download.start, calls, largest, pendings, completions.c_str(),
        queryLargest, JsonBool(returned), JsonBool(pending), count, g_error);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    AppendLine(out, text);
    return ok ? 0 : 1;
}

int FtpSize(const wchar_t* out, const wchar_t* url) {
    auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
    auto connect = Bind<decltype(&::InternetConnectW)>("InternetConnectW");
    auto find = Bind<decltype(&::FtpFindFirstFileW)>("FtpFindFirstFileW");
    auto openFile = Bind<decltype(&::FtpOpenFileW)>("FtpOpenFileW");
    auto size = Bind<decltype(&::FtpGetFileSize)>("FtpGetFileSize");
    auto close = Bind<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    UrlParts parts;
    if (!Crack(url, parts)) return 1;
    HINTERNET internet = open(L"inetloop", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET session = connect(internet, parts.host.c_str(), parts.port, parts.user.c_str(), parts.password.c_str(),
                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    if (!session) return 1;
    WIN32_FIND_DATAW data = {};
    HINTERNET listing = find(session, parts.path.c_str(), &data, 0, 0);
    const DWORD listed = listing ? data.nFileSizeLow : 0;
    if (listing) close(listing);
    HINTERNET file = openFile(session, parts.path.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    if (!file) return 1;
    DWORD high = 0xFFFFFFFF;
    ::SetLastError(0);
    const DWORD low = size(file, &high);
    const DWORD error = ::GetLastError();
    close(file);
    close(session);
    close(internet);
    char text[160];
    snprintf(text, sizeof(text), "{\"listed\": %lu, \"ftp_get_file_size\": %lu, \"high\": %lu, \"error\": %lu}\n",
             listed, low, high, error);
    AppendLine(out, text);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 2;
    g_wininet = ::LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!g_wininet) return 3;
    const std::wstring mode = argv[2];
    const DWORD block = argc >= 6 ? static_cast<DWORD>(_wtoi(argv[5])) : kBlock;
    if (mode == L"http" && argc >= 5) return Http(argv[1], argv[3], argv[4], block);
    if (mode == L"ftp" && argc >= 5) return Ftp(argv[1], argv[3], argv[4], block);
    if (mode == L"http-async" && argc >= 5) return HttpAsync(argv[1], argv[3], argv[4]);
    if (mode == L"nowait" && argc >= 5) return NoWait(argv[1], argv[3], argv[4]);
    if (mode == L"ftpsize") return FtpSize(argv[1], argv[3]);
    return 2;
}
