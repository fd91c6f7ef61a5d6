// WinINet, bound at first use. wininet.dll is not a load-time import of the
// program (a planted copy beside a downloaded setup.exe would be loaded in its
// place), so every function comes from the system folder's copy through this
// table, and Internet handles are owned through it.
#pragma once

#include <windows.h>
#include <wininet.h>

#include "support/Handles.h"

namespace setup {

struct WinInetApi {
    decltype(&::InternetCrackUrlW) CrackUrl = nullptr;
    decltype(&::InternetCombineUrlW) CombineUrl = nullptr;
    decltype(&::InternetOpenW) Open = nullptr;
    decltype(&::InternetSetStatusCallbackW) SetStatusCallback = nullptr;
    decltype(&::InternetCloseHandle) CloseHandle = nullptr;
    decltype(&::InternetConnectW) Connect = nullptr;
    decltype(&::HttpOpenRequestW) HttpOpenRequest = nullptr;
    decltype(&::HttpSendRequestW) HttpSendRequest = nullptr;
    decltype(&::HttpAddRequestHeadersW) HttpAddRequestHeaders = nullptr;
    decltype(&::HttpQueryInfoW) HttpQueryInfo = nullptr;
    decltype(&::InternetQueryDataAvailable) QueryDataAvailable = nullptr;
    decltype(&::InternetReadFile) ReadFile = nullptr;
    decltype(&::InternetReadFileExA) ReadFileEx = nullptr;
    decltype(&::InternetSetOptionW) SetOption = nullptr;
    decltype(&::InternetErrorDlg) ErrorDlg = nullptr;
    decltype(&::FtpOpenFileW) FtpOpenFile = nullptr;
    decltype(&::FtpFindFirstFileW) FtpFindFirstFile = nullptr;

    // Every function was found.
    bool Bound() const;
};

// The process's table, bound once (thread-safe); when wininet.dll or one of
// its functions is missing, Bound() is false and nothing may be called.
const WinInetApi& WinInet();

// The error to report when the table is not bound.
constexpr DWORD kWinInetMissing = ERROR_MOD_NOT_FOUND;

// What every owner of an Internet handle shares; each adds its own Close.
struct InternetHandleTraits {
    using Type = HINTERNET;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr; }
};

// An Internet or connection handle closed without waiting: the status
// callback is removed first, so that nothing calls back into an object
// that may be gone by the time WinINet has finished with the handle.
struct DetachedInternetHandleTraits : InternetHandleTraits {
    static void Close(Type h) noexcept;
};
using UniqueInternetHandle = UniqueResource<DetachedInternetHandleTraits>;

// An FTP find handle: closed at once, as soon as its find data is read, while
// the session it lists goes on; nothing is waited for.
struct FindInternetHandleTraits : InternetHandleTraits {
    static void Close(Type h) noexcept;
};
using UniqueInternetFind = UniqueResource<FindInternetHandleTraits>;

}  // namespace setup
