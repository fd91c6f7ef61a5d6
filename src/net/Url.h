// Taking URLs apart and turning them into local file names. InternetCrackUrlW
// does every split; these functions keep no state.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Splits url for a connection. Host and path are always written (possibly
// empty); user name, password and extra information (query and fragment) only
// when the URL holds them, so the caller's values stay otherwise. Returns 0,
// or the Win32 error of the failed parse with nothing written.
uint32_t CrackUrl(const std::wstring& url, int32_t& scheme, uint16_t& port, std::wstring& host, std::wstring& path,
                  std::wstring& userName, std::wstring& password, std::wstring& extraInfo);

// The host name of url; empty when it cannot be parsed.
std::wstring HostFromUrl(const std::wstring& url);

// Where a download lands: a full file name (with a drive, or a UNC path) is
// taken whole; a relative one goes under folder; without one, a name is
// derived from the URL's last path segment (query names such as
// "?file=x.exe" understood, invalid characters replaced, ".twu" added when it
// has no extension, made usable by UsableFileName). Empty when no name can be
// derived because the URL cannot be parsed.
std::wstring LocalPathFromUrl(const std::wstring& fileName, const std::wstring& url, const std::wstring& folder);

// The name itself when the file system stores it as a file of its own, else a
// safe one: a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, in
// any case, with or without an extension) would open the device, so it gets a
// leading "_" ("COM1.exe" becomes "_COM1.exe"); a name that is empty or made
// only of dots and blanks ("", ".", "..") names its folder, so it becomes
// "download.twu" (".twu" is what a derived name without an extension gets).
std::wstring UsableFileName(const std::wstring& name);

// url without the user name and password written in it ("http://u:p@host/x"
// gives "http://host/x"), as InternetCrackUrlW reads them; every other text
// unchanged. Names made from a URL come from this, so that no secret ends up
// in a file name or the log.
std::wstring UrlWithoutLogin(const std::wstring& url);

// A file name of at most 40 characters cut out of the end of url (or before a
// second "://" in it); possibly empty.
std::wstring FileNameFromUrl(const std::wstring& url);

// The local path of a "file://" URL (the prefix compared case-sensitively);
// empty for every other text.
std::wstring FileUrlPath(const std::wstring& url);

// False for \ / : * ? " < > | and true for every other code unit.
bool IsValidFileNameChar(wchar_t c);

}  // namespace setup
