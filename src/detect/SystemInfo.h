// What the program asks about the Windows it runs on: family, version and its
// display name, 64-bit Windows, the system language, the shell version; the
// Windows-version and language gates of every prerequisite; and WOW64
// file-system redirection for file searches.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The family of the running Windows.
enum OsKind : int32_t {
    kOsWindows9x = 0,  // Windows 95, 98 and ME
    kOsNt32 = 1,       // NT on 32-bit Windows
    kOsNt64 = 2,       // NT on 64-bit Windows
};
OsKind GetOsKind();

// A Windows version: the running one (cached) or a required one.
struct SystemVersion {
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Build = 0;
    uint32_t ServicePackMajor = 0;
};

// Fills the process-wide cache of the running version and of "is 64-bit".
void RefreshSystemVersion();
bool IsWindows64();
// The running version reaches required (major, minor, service pack, build).
bool OsVersionAtLeast(const SystemVersion& required);
bool IsVistaOrLater();

// "Windows 7 x64 Service Pack 1" and the like; "OsNotIdentified" otherwise.
std::wstring GetOsDisplayName();

// False when the running Windows is excluded by the prerequisite's list for its
// family ("Windows 9x/ME" and the other whole-family texts exclude them all).
bool OsAllowed(const std::wstring& win9xVersions, const std::wstring& winNTVersions,
               const std::wstring& winNT64Versions);
// False when the system default language is not in the ";"-ended list; an
// empty list allows every language. Logs "SystemDefault LangID=" when logging.
bool LanguageAllowed(const std::wstring& languageList);
// "%d-%s": the identifier and the localized name of its language.
std::wstring LanguageDisplayText(uint16_t languageId);

// WOW64 file-system redirection of the calling thread, turned off for one file
// search and on again through the same guard.
struct Wow64FsRedirection {
    void* SavedState = nullptr;
    bool Active = false;
};
void BindWow64Functions();
void DisableFsRedirection(Wow64FsRedirection& guard);
void RevertFsRedirection(Wow64FsRedirection& guard);

// Turns redirection off for a scope when asked, and on again at its end.
class ScopedFsRedirectionOff {
public:
    explicit ScopedFsRedirectionOff(bool disable) {
        if (disable) DisableFsRedirection(guard_);
    }
    ~ScopedFsRedirectionOff() { RevertFsRedirection(guard_); }
    ScopedFsRedirectionOff(const ScopedFsRedirectionOff&) = delete;
    ScopedFsRedirectionOff& operator=(const ScopedFsRedirectionOff&) = delete;

private:
    Wow64FsRedirection guard_;
};

// Shlwapi or Shell32 of version 5 or later (cached for the process).
bool IsShellVersion5OrLater();
// DllGetVersion of the library, else its file version; true on success.
bool GetDllVersion(const wchar_t* name, uint32_t& major, uint32_t& minor);

}  // namespace setup
