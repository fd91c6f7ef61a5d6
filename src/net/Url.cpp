#include "net/Url.h"

#include <windows.h>
#include <wininet.h>

#include "net/WinInetApi.h"
#include "support/Paths.h"

namespace setup {

namespace {

// Asks InternetCrackUrlW for pointers into text (no fixed buffers): a
// requested component gets a non-zero length and no pointer before the call.
bool Crack(const std::wstring& text, URL_COMPONENTSW& parts) {
    const WinInetApi& api = WinInet();
    if (!api.Bound()) {
        ::SetLastError(kWinInetMissing);
        return false;
    }
    return api.CrackUrl(text.c_str(), 0, 0, &parts) != FALSE;
}

URL_COMPONENTSW EmptyComponents() {
    URL_COMPONENTSW parts;
    ZeroMemory(&parts, sizeof(parts));
    parts.dwStructSize = sizeof(parts);
    return parts;
}

std::wstring Piece(const wchar_t* text, DWORD length) {
    return text ? std::wstring(text, length) : std::wstring();
}

}  // namespace

uint32_t CrackUrl(const std::wstring& url, int32_t& scheme, uint16_t& port, std::wstring& host, std::wstring& path,
                  std::wstring& userName, std::wstring& password, std::wstring& extraInfo) {
    const std::wstring copy = url;  // the components point into this copy
    URL_COMPONENTSW parts = EmptyComponents();
    parts.dwHostNameLength = 1;
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!Crack(copy, parts)) return ::GetLastError();
    host = Piece(parts.lpszHostName, parts.dwHostNameLength);
    path = Piece(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszUserName && parts.dwUserNameLength) userName = Piece(parts.lpszUserName, parts.dwUserNameLength);
    if (parts.lpszPassword && parts.dwPasswordLength) password = Piece(parts.lpszPassword, parts.dwPasswordLength);
    if (parts.lpszExtraInfo && parts.dwExtraInfoLength) extraInfo = Piece(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    scheme = static_cast<int32_t>(parts.nScheme);
    port = parts.nPort;
    return 0;
}

std::wstring HostFromUrl(const std::wstring& url) {
    URL_COMPONENTSW parts = EmptyComponents();
    parts.dwHostNameLength = 1;
    if (!Crack(url, parts)) return std::wstring();
    return Piece(parts.lpszHostName, parts.dwHostNameLength);
}

std::wstring UrlWithoutLogin(const std::wstring& url) {
    URL_COMPONENTSW parts = EmptyComponents();
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    if (!Crack(url, parts)) return url;
    // The login runs from the user name (or, without one, the password's
    // colon) to the "@" that ends it.
    const wchar_t* const text = url.c_str();
    const wchar_t* begin = nullptr;
    const wchar_t* end = nullptr;
    if (parts.lpszUserName && parts.dwUserNameLength) {
        begin = parts.lpszUserName;
        end = parts.lpszUserName + parts.dwUserNameLength;
    }
    if (parts.lpszPassword && parts.dwPasswordLength) {
        if (!begin) begin = parts.lpszPassword - 1;
        end = parts.lpszPassword + parts.dwPasswordLength;
    }
    if (!begin || begin < text || end > text + url.size()) return url;
    const size_t from = static_cast<size_t>(begin - text);
    const size_t at = url.find(L'@', static_cast<size_t>(end - text));
    if (at == std::wstring::npos) return url;
    return url.substr(0, from) + url.substr(at + 1);
}

std::wstring LocalPathFromUrl(const std::wstring& fileName, const std::wstring& url, const std::wstring& folder) {
    std::wstring name = fileName;
    if (name.empty()) {
        // Only the path is asked for, so query and fragment stay part of it.
        URL_COMPONENTSW parts = EmptyComponents();
        parts.dwUrlPathLength = 1;
        if (!Crack(url, parts)) return std::wstring();
        std::wstring path = Piece(parts.lpszUrlPath, parts.dwUrlPathLength);
        const wchar_t separator = parts.nScheme == INTERNET_SCHEME_FILE ? L'\\' : L'/';
        if (!path.empty() && path.back() == separator) path.pop_back();
        const size_t last = path.rfind(separator);
        if (last != std::wstring::npos) name = path.substr(last + 1);

        wchar_t cut = 0;
        if (parts.nScheme == INTERNET_SCHEME_HTTP) cut = L'?';
        if (parts.nScheme == INTERNET_SCHEME_FTP) cut = L';';
        if (cut) {
            const size_t at = name.find(cut);
            if (at != std::wstring::npos && at > 0) {
                name.resize(at);
            } else if (at == 0) {
                // A name given as a query value: "?file=setup.exe&lang=en".
                name.erase(0, 1);
                const size_t amp = name.find(L'&');
                if (amp != std::wstring::npos && amp > 0) name.resize(amp);
                const size_t eq = name.find(L'=');
                if (eq != std::wstring::npos && eq > 0) name.erase(0, eq + 1);
            }
        }
        ReplaceInvalidNameChars(name);
        if (name.find(L'.') == std::wstring::npos) name += L".twu";
        name = UsableFileName(name);
    }
    // The runner hands over its full target: a drive path or a UNC path is
    // used as it stands (a colon past the first character has always marked
    // a full name).
    const size_t colon = name.find(L':');
    if (IsAbsolutePath(name) || (colon != std::wstring::npos && colon > 0)) return name;
    if (folder.empty()) return name;
    std::wstring result = folder;
    if (result.back() != L'\\') result += L'\\';
    return result + name;
}

namespace {

// Windows opens a device for these names whatever follows them after a dot
// (or a colon), and whatever blanks stand before that dot.
bool IsDeviceName(const std::wstring& name) {
    size_t end = name.find_first_of(L".:");
    if (end == std::wstring::npos) end = name.size();
    while (end > 0 && name[end - 1] == L' ') --end;
    std::wstring base = name.substr(0, end);
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
    if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
    // The superscript digits count too: Windows maps them to the same ports.
    const wchar_t digit = base[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\x00B9' || digit == L'\x00B2' || digit == L'\x00B3';
}

}  // namespace

std::wstring UsableFileName(const std::wstring& name) {
    if (name.find_first_not_of(L". ") == std::wstring::npos) return L"download.twu";
    if (IsDeviceName(name)) return L"_" + name;
    return name;
}

std::wstring FileNameFromUrl(const std::wstring& url) {
    if (url.empty()) return std::wstring();
    const size_t length = url.size();
    // The name ends at a second "://" (a URL wrapped in another) or at the end.
    size_t end = length - 1;
    const size_t first = url.find(L"://");
    if (first != std::wstring::npos) {
        const size_t second = url.find(L"://", first + 4);
        if (second != std::wstring::npos) end = second;
    }
    size_t last = end;
    const size_t dot = url.rfind(L'.', end);
    if (dot != std::wstring::npos) {
        // The extension runs to the end unless an invalid character stops it.
        size_t i = dot + 1;
        while (i < end && IsValidFileNameChar(url[i])) ++i;
        last = i >= end ? end : i - 1;
    }
    size_t count = 0;
    size_t start = last + 1;
    while (start > 0 && count < 40 && IsValidFileNameChar(url[start - 1])) {
        --start;
        ++count;
    }
    return url.substr(start, count);
}

std::wstring FileUrlPath(const std::wstring& url) {
    static const wchar_t kPrefix[] = L"file://";
    if (url.compare(0, 7, kPrefix) != 0) return std::wstring();
    return url.substr(7);
}

bool IsValidFileNameChar(wchar_t c) {
    static const wchar_t kInvalid[] = L"\\/:*?\"<>|";
    for (const wchar_t* p = kInvalid; *p; ++p) {
        if (c == *p) return false;
    }
    return true;
}

}  // namespace setup
