/*
 * Fills one table of WinINet function pointers by exported name and closes Internet handles
 * through it. WinInet() builds the table on its first call and hands out the same constant table
 * from then on; a caller checks Bound() before calling through it, as both Close functions do.
 */
#include "net/WinInetApi.h"

#include "support/SystemLibrary.h"

namespace setup {

namespace {

// F is deduced from the table's field, so the pointer type always fits the field; the compiler
// cannot check that the name belongs to it.
template <typename F>
void Bind(SystemLibrary& library, F& function, const char* name) {
    function = library.Get<F>(name);
}

WinInetApi BindWinInet() {
    // Kept loaded for the whole process: handles outlive any one caller.
    static SystemLibrary library(L"wininet.dll");
    WinInetApi api;
    Bind(library, api.CrackUrl, "InternetCrackUrlW");
    Bind(library, api.CombineUrl, "InternetCombineUrlW");
    Bind(library, api.Open, "InternetOpenW");
    Bind(library, api.SetStatusCallback, "InternetSetStatusCallbackW");
    Bind(library, api.CloseHandle, "InternetCloseHandle");
    Bind(library, api.Connect, "InternetConnectW");
    Bind(library, api.HttpOpenRequest, "HttpOpenRequestW");
    Bind(library, api.HttpSendRequest, "HttpSendRequestW");
    Bind(library, api.HttpAddRequestHeaders, "HttpAddRequestHeadersW");
    Bind(library, api.HttpQueryInfo, "HttpQueryInfoW");
    Bind(library, api.QueryDataAvailable, "InternetQueryDataAvailable");
    Bind(library, api.ReadFile, "InternetReadFile");
    Bind(library, api.ReadFileEx, "InternetReadFileExA");
    Bind(library, api.SetOption, "InternetSetOptionW");
    Bind(library, api.ErrorDlg, "InternetErrorDlg");
    Bind(library, api.FtpOpenFile, "FtpOpenFileW");
    Bind(library, api.FtpFindFirstFile, "FtpFindFirstFileW");
    return api;
}

}  // namespace

// All or nothing: a single missing function, even an FTP one, makes the whole table unusable.
bool WinInetApi::Bound() const {
    return CrackUrl && CombineUrl && Open && SetStatusCallback && CloseHandle && Connect && HttpOpenRequest &&
           HttpSendRequest && HttpAddRequestHeaders && HttpQueryInfo && QueryDataAvailable && ReadFile && ReadFileEx &&
           SetOption && ErrorDlg && FtpOpenFile && FtpFindFirstFile;
}

const WinInetApi& WinInet() {
    static const WinInetApi api = BindWinInet();
    return api;
}

void DetachedInternetHandleTraits::Close(HINTERNET h) noexcept {
    const WinInetApi& api = WinInet();
    if (!api.Bound()) return;
    // Must come before CloseHandle, which can itself trigger status callbacks.
    api.SetStatusCallback(h, nullptr);
    api.CloseHandle(h);
}

void FindInternetHandleTraits::Close(HINTERNET h) noexcept {
    const WinInetApi& api = WinInet();
    if (api.Bound()) api.CloseHandle(h);
}

}  // namespace setup
