// inetloop.exe <out.json> http <url> <file>
// inetloop.exe <out.json> http-async <url> <file>
// inetloop.exe <out.json> ftpsize <ftp-url>
//
// The smallest WinINet programs that show a platform fact on their own.
//   http: a plain synchronous read loop (InternetOpenUrlW, 64 KB reads,
//         WriteFile); appends {"ok", "bytes", "ms"}.
//   http-async: the calls the downloader makes and nothing else: an
//         asynchronous handle with a status callback, HttpSendRequestW, then
//         InternetQueryDataAvailable and InternetReadFile of the smaller of
//         the bytes available and 51200, each waited for on an event;
//         appends {"ok", "bytes", "ms", "error"} (the error that ended it).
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

int Http(const wchar_t* out, const wchar_t* url, const wchar_t* path) {
    auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
    auto openUrl = Bind<decltype(&::InternetOpenUrlW)>("InternetOpenUrlW");
    auto read = Bind<decltype(&::InternetReadFile)>("InternetReadFile");
    auto close = Bind<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    const double start = NowMs();
    HINTERNET internet = open(L"inetloop", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET request = internet ? openUrl(internet, url, nullptr, 0,
                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                 : nullptr;
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> buffer(65536);
    unsigned long long bytes = 0;
    bool ok = request && file != INVALID_HANDLE_VALUE;
    while (ok) {
        DWORD got = 0;
        if (!read(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) ok = false;
        if (!ok || got == 0) break;
        DWORD written = 0;
        ok = ::WriteFile(file, buffer.data(), got, &written, nullptr) && written == got;
        bytes += got;
    }
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (request) close(request);
    if (internet) close(internet);
    char text[160];
    snprintf(text, sizeof(text), "{\"ok\": %s, \"bytes\": %llu, \"ms\": %.3f}\n", setup::testing::JsonBool(ok), bytes,
             NowMs() - start);
    AppendLine(out, text);
    return ok ? 0 : 1;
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
// later; otherwise its error is kept.
bool Completed(BOOL returned) {
    if (returned) return true;
    g_error = ::GetLastError();
    if (g_error != ERROR_IO_PENDING) return false;
    ::WaitForSingleObject(g_completed, INFINITE);
    ::ResetEvent(g_completed);
    g_error = g_result.dwResult ? 0 : g_result.dwError;
    return g_result.dwResult != 0;
}

int HttpAsync(const wchar_t* out, const wchar_t* url, const wchar_t* path) {
    auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
    auto callback = Bind<decltype(&::InternetSetStatusCallbackW)>("InternetSetStatusCallbackW");
    auto crack = Bind<decltype(&::InternetCrackUrlW)>("InternetCrackUrlW");
    auto connect = Bind<decltype(&::InternetConnectW)>("InternetConnectW");
    auto request = Bind<decltype(&::HttpOpenRequestW)>("HttpOpenRequestW");
    auto send = Bind<decltype(&::HttpSendRequestW)>("HttpSendRequestW");
    auto available = Bind<decltype(&::InternetQueryDataAvailable)>("InternetQueryDataAvailable");
    auto read = Bind<decltype(&::InternetReadFile)>("InternetReadFile");
    auto close = Bind<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    g_completed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = 1;
    if (!crack(url, 0, 0, &parts)) return 1;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    const double start = NowMs();
    HINTERNET internet = open(L"inetloop", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    callback(internet, OnStatus);
    // Connecting and opening the request complete at once for HTTP.
    HINTERNET session = connect(internet, host.c_str(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 1);
    const wchar_t* accept[] = {L"*/*", nullptr};
    HINTERNET handle = session ? request(session, L"GET", object.c_str(), L"HTTP/1.0", L"", accept,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 1)
                               : nullptr;
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> buffer(51200);
    unsigned long long bytes = 0;
    bool ok = handle && file != INVALID_HANDLE_VALUE && Completed(send(handle, nullptr, 0, nullptr, 0));
    while (ok) {
        DWORD count = 0;
        if (!Completed(available(handle, &count, 0, 1))) ok = false;
        if (ok && count == 0 && g_result.dwError > 0) count = g_result.dwError;
        if (!ok || count == 0) break;
        DWORD got = 0;
        if (!Completed(read(handle, buffer.data(), count < 51200 ? count : 51200, &got))) ok = false;
        if (!ok || got == 0) break;
        DWORD written = 0;
        ok = ::WriteFile(file, buffer.data(), got, &written, nullptr) && written == got;
        bytes += got;
    }
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    callback(internet, nullptr);
    if (handle) close(handle);
    if (session) close(session);
    close(internet);
    char text[160];
    snprintf(text, sizeof(text), "{\"ok\": %s, \"bytes\": %llu, \"ms\": %.3f, \"error\": %lu}\n",
             setup::testing::JsonBool(ok), bytes, NowMs() - start, g_error);
    AppendLine(out, text);
    return ok ? 0 : 1;
}

int FtpSize(const wchar_t* out, const wchar_t* url) {
    auto open = Bind<decltype(&::InternetOpenW)>("InternetOpenW");
    auto crack = Bind<decltype(&::InternetCrackUrlW)>("InternetCrackUrlW");
    auto connect = Bind<decltype(&::InternetConnectW)>("InternetConnectW");
    auto find = Bind<decltype(&::FtpFindFirstFileW)>("FtpFindFirstFileW");
    auto openFile = Bind<decltype(&::FtpOpenFileW)>("FtpOpenFileW");
    auto size = Bind<decltype(&::FtpGetFileSize)>("FtpGetFileSize");
    auto close = Bind<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength = parts.dwUrlPathLength = 1;
    if (!crack(url, 0, 0, &parts)) return 1;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring user(parts.lpszUserName, parts.dwUserNameLength);
    const std::wstring password(parts.lpszPassword, parts.dwPasswordLength);
    const std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    HINTERNET internet = open(L"inetloop", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET session = connect(internet, host.c_str(), parts.nPort, user.c_str(), password.c_str(),
                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    if (!session) return 1;
    WIN32_FIND_DATAW data = {};
    HINTERNET listing = find(session, path.c_str(), &data, 0, 0);
    const DWORD listed = listing ? data.nFileSizeLow : 0;
    if (listing) close(listing);
    HINTERNET file = openFile(session, path.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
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
    if (wcscmp(argv[2], L"http") == 0 && argc >= 5) return Http(argv[1], argv[3], argv[4]);
    if (wcscmp(argv[2], L"http-async") == 0 && argc >= 5) return HttpAsync(argv[1], argv[3], argv[4]);
    if (wcscmp(argv[2], L"ftpsize") == 0) return FtpSize(argv[1], argv[3]);
    return 2;
}
