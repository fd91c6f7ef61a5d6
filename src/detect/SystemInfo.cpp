/*
 * Answers questions about the running Windows and applies the version and language gates built on
 * them. The version and the 64-bit flag sit in one process-wide cache that the first question
 * fills through RefreshSystemVersion; GetOsDisplayName asks Windows again, because it also needs
 * the platform, product type and service pack text. OsAllowed compares that name, letter for
 * letter, with the exclusion list of the running family. The redirection functions share a second,
 * separate binding to kernel32, and each disable must be paired with a revert through the same
 * guard.
 */
#include "detect/SystemInfo.h"

#include <windows.h>
#include <shlwapi.h>

#include "detect/FileVersion.h"
#include "support/Handles.h"
#include "support/SetupLog.h"
#include "support/SystemLibrary.h"
#include "support/Text.h"

namespace setup {

namespace {

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);

// Filled on first use and never emptied, except that an all-zero version is
// asked for again at the next use.
struct SystemInfoCache {
    SystemVersion current;
    bool is64 = false;
    // Tells "not looked up yet" from "looked up and absent", which a null isWow64Process alone
    // could not.
    bool isWow64LookedUp = false;
    IsWow64ProcessFn isWow64Process = nullptr;
};

SystemInfoCache& Cache() {
    static SystemInfoCache cache;
    return cache;
}

// All zeros marks a cache that is unfilled or whose last query failed.
bool IsEmpty(const SystemVersion& version) {
    return version.Major == 0 && version.Minor == 0 && version.Build == 0 && version.ServicePackMajor == 0;
}

// Must run before either current or is64 is read, since one refresh fills both.
void EnsureSystemVersion() {
    if (IsEmpty(Cache().current)) RefreshSystemVersion();
}

struct Wow64Binding {
    bool bound = false;
    UniqueLibrary kernel;  // released at process exit
    Wow64DisableFn disable = nullptr;
    Wow64RevertFn revert = nullptr;
};

Wow64Binding& Wow64() {
    static Wow64Binding binding;
    return binding;
}

// The family texts are compared as whole strings with the lists in the settings, so changing a
// single character here stops a whole-family exclusion from matching.
const wchar_t kFamily9x[] = L"Windows 9x/ME";
const wchar_t kFamilyNT[] = L"Windows 9x/ME/NT/2000/XP/Vista/Windows 7/Windows 8 x86/Windows 8.1 x86";
const wchar_t kFamilyNT64[] = L"Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64";
const wchar_t kNotIdentified[] = L"OsNotIdentified";

// "<base>" or "<base> Service Pack <n>" when n is one of the packs listed for it.
std::wstring WithServicePack(const wchar_t* base, bool extended, uint32_t servicePack, uint32_t lastListed) {
    // With lastListed 1, pack 1 turns "Windows 7 x64" into "Windows 7 x64 Service Pack 1", while
    // pack 0 or 2 leaves the base name alone. Without the extended record the pack is unknown and
    // the base name is used.
    std::wstring name = base;
    if (extended && servicePack >= 1 && servicePack <= lastListed) name += L" Service Pack " + UnsignedText(servicePack);
    return name;
}

}  // namespace

OsKind GetOsKind() {
    // The high bit of GetVersion is set on the 9x family and clear on NT.
    if (::GetVersion() & 0x80000000u) return kOsWindows9x;
    return IsWindows64() ? kOsNt64 : kOsNt32;
}

void RefreshSystemVersion() {
    SystemInfoCache& cache = Cache();
    OSVERSIONINFOEXW extended;
    ZeroMemory(&extended, sizeof(extended));
    extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    // The larger record is tried first because only it carries the service pack; systems that
    // refuse its size get the basic one, with the pack taken as 0. If both fail, the version stays
    // all zero and EnsureSystemVersion tries again at the next question.
    if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended))) {
        cache.current = {extended.dwMajorVersion, extended.dwMinorVersion, extended.dwBuildNumber,
                         extended.wServicePackMajor};
    } else {
        OSVERSIONINFOW basic;
        ZeroMemory(&basic, sizeof(basic));
        basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (::GetVersionExW(&basic)) {
            cache.current = {basic.dwMajorVersion, basic.dwMinorVersion, basic.dwBuildNumber, 0};
        } else {
            cache.current = SystemVersion();
        }
    }
    if (!cache.isWow64LookedUp) {
        // Looked up at run time because older Windows lacks the function; a direct import would
        // keep the program from starting there.
        cache.isWow64Process = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "IsWow64Process")));
        cache.isWow64LookedUp = true;
    }
    if (cache.isWow64Process) {
        BOOL wow64 = FALSE;
        // The flag says that this process runs under WOW64, which is how 64-bit Windows is
        // recognised here. When the call fails, is64 keeps its earlier value.
        if (cache.isWow64Process(::GetCurrentProcess(), &wow64)) cache.is64 = wow64 == 1;
    }
}

bool IsWindows64() {
    EnsureSystemVersion();
    return Cache().is64;
}

bool OsVersionAtLeast(const SystemVersion& required) {
    EnsureSystemVersion();
    const SystemVersion& current = Cache().current;
    // The service pack counts before the build.
    const uint32_t have[] = {current.Major, current.Minor, current.ServicePackMajor, current.Build};
    const uint32_t need[] = {required.Major, required.Minor, required.ServicePackMajor, required.Build};
    for (int i = 0; i < 4; ++i) {
        // The first differing part decides. Running 6.1 pack 1 build 7601 reaches a required 6.1
        // pack 0 build 9999, because 1 > 0 is settled before the builds are compared.
        if (have[i] != need[i]) return have[i] > need[i];
    }
    return true;
}

bool IsVistaOrLater() { return OsVersionAtLeast(SystemVersion{6, 0, 0, 0}); }

std::wstring GetOsDisplayName() {
    OSVERSIONINFOEXW info;
    ZeroMemory(&info, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    bool extended = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
    if (!extended) {
        // The same zeroed record as a basic one: service pack and product type read 0.
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return kNotIdentified;
    }
    const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
    const uint32_t sp = info.wServicePackMajor;
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    // On 9x the text is a space followed by a letter, so the letter is the second character; an
    // empty text gives 0, which matches no letter.
    const wchar_t second = info.szCSDVersion[0] ? info.szCSDVersion[1] : 0;

    switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32s:
            return L"Windows 95";
        case VER_PLATFORM_WIN32_WINDOWS:
            if (major == 4 && minor == 0) {
                // The 9x family keeps the version numbers in the high word of the
                // build field: only its low word is the build.
                if (LOWORD(info.dwBuildNumber) > 950) return L"Windows 95 OSR";
                if (second == L'C') return L"Windows 95 OSR2.5";
                return L"Windows 95";
            }
            if (major == 4 && minor == 10) return (second == L'A' || second == L'B') ? L"Windows 98 SE" : L"Windows 98";
            if (major == 4 && minor == 90) return L"Windows Millennium";
            return kNotIdentified;
        case VER_PLATFORM_WIN32_NT:
            break;
        default:
            return kNotIdentified;
    }

    const bool is64 = IsWindows64();
    // Every NT version up to major 4 gets this name, 3.x included.
    if (major <= 4) return WithServicePack(L"Windows NT 4.0", extended, sp, 6);
    if (major == 5 && minor == 0) return WithServicePack(L"Windows 2000", extended, sp, 4);
    if (major == 5 && minor == 1) return WithServicePack(L"Windows XP x86", extended, sp, 3);
    // XP x64 shares version 5.2 with Server 2003, so the product type has to tell them apart.
    if (major == 5 && minor == 2) {
        const wchar_t* base = workstation ? L"Windows XP x64"
                              : is64      ? L"Windows Server 2003 x64"
                                          : L"Windows Server 2003 x86";
        return WithServicePack(base, true, sp, 2);
    }
    if (major == 6 && minor == 0) {
        if (!workstation) return is64 ? L"Windows Server 2008 x64" : L"Windows Server 2008 x86";
        return WithServicePack(is64 ? L"Windows Vista x64" : L"Windows Vista x86", true, sp, 2);
    }
    if (major == 6 && minor == 1) {
        if (workstation) return WithServicePack(is64 ? L"Windows 7 x64" : L"Windows 7 x86", true, sp, 1);
        if (is64) return WithServicePack(L"Windows Server 2008 R2 x64", true, sp, 1);
        // Server 2008 R2 exists for 64-bit only, so a 32-bit match has no name; the two server
        // cases below follow the same rule.
        return kNotIdentified;
    }
    if (major == 6 && minor == 2) {
        if (workstation) return is64 ? L"Windows 8 x64" : L"Windows 8 x86";
        return is64 ? L"Windows Server 2012 x64" : kNotIdentified;
    }
    // From 8.1 on, GetVersionExW reports 6.2 to a program whose manifest does not declare the
    // newer system, so this branch depends on the manifest.
    if (major == 6 && minor == 3) {
        if (workstation) return is64 ? L"Windows 8.1 x64" : L"Windows 8.1 x86";
        return is64 ? L"Windows Server 2012 R2 x64" : kNotIdentified;
    }
    return kNotIdentified;
}

bool OsAllowed(const std::wstring& win9xVersions, const std::wstring& winNTVersions,
               const std::wstring& winNT64Versions) {
    // Computed at the first call and kept for the process.
    struct Running {
        std::wstring name = GetOsDisplayName();
        OsKind kind = GetOsKind();
    };
    static const Running running;

    const std::wstring* list = &winNTVersions;
    const wchar_t* family = kFamilyNT;
    if (running.kind == kOsWindows9x) {
        list = &win9xVersions;
        family = kFamily9x;
    } else if (running.kind == kOsNt64) {
        list = &winNT64Versions;
        family = kFamilyNT64;
    }
    if (*list == family) return false;
    // Pieces must equal the full name, service pack included: an entry "Windows 7 x64" does not
    // exclude "Windows 7 x64 Service Pack 1".
    for (const std::wstring& piece : SplitText(*list, L", ")) {
        if (piece == running.name) return false;
    }
    return true;
}

bool LanguageAllowed(const std::wstring& languageList) {
    if (languageList.empty()) return true;
    const LANGID system = ::GetSystemDefaultLangID();
    if (LoggingEnabled) LogText(L"SystemDefault LangID=", LanguageDisplayText(system));
    // Each identifier is ended by ";": text after the last one is never read.
    size_t position = 0;
    // For "1033;1031;" the first pass reads characters 0 to 3 and moves position to 5, the second
    // reads 1031. A list that is not empty but holds no ";" allows no language.
    for (size_t end = languageList.find(L';'); end != std::wstring::npos; end = languageList.find(L';', position)) {
        const int32_t identifier = ParseInt(languageList.substr(position, end - position));
        if (static_cast<LANGID>(identifier & 0xFFFF) == system) return true;
        position = end + 1;
    }
    return false;
}

std::wstring LanguageDisplayText(uint16_t languageId) {
    std::wstring name;
    // With no buffer the call returns the length needed, closing NUL included; assigning from
    // c_str() below drops that NUL. If either call fails, the name stays empty and 1033 gives
    // "1033-".
    int length = ::GetLocaleInfoW(languageId, LOCALE_SLANGUAGE, nullptr, 0);
    if (length > 0) {
        std::wstring buffer(static_cast<size_t>(length), L'\0');
        length = ::GetLocaleInfoW(languageId, LOCALE_SLANGUAGE, &buffer[0], length);
        if (length > 0) name.assign(buffer.c_str());
    }
    return UnsignedText(languageId) + L"-" + name;
}

void BindWow64Functions() {
    Wow64Binding& binding = Wow64();
    // bound is set once kernel32 is loaded, even if the functions are absent. Null pointers then
    // mean a Windows without redirection, and the lookup is not repeated.
    if (binding.bound) return;
    HMODULE kernel = ::LoadLibraryW(L"kernel32.dll");  // a known DLL: always the system's own
    if (!kernel) return;
    binding.kernel.Reset(kernel);
    binding.disable = reinterpret_cast<Wow64DisableFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    binding.revert = reinterpret_cast<Wow64RevertFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
    binding.bound = true;
}

void DisableFsRedirection(Wow64FsRedirection& guard) {
    BindWow64Functions();
    Wow64Binding& binding = Wow64();
    // Without the function the guard stays inactive, so the later revert does nothing.
    if (!binding.disable) return;
    binding.disable(&guard.SavedState);
    guard.Active = true;
}

void RevertFsRedirection(Wow64FsRedirection& guard) {
    if (!guard.Active) return;
    BindWow64Functions();
    Wow64Binding& binding = Wow64();
    if (!binding.revert) return;
    // Redirection belongs to the thread, so this must run on the thread that disabled it, with the
    // state saved then. Clearing Active makes a second revert harmless.
    binding.revert(guard.SavedState);
    guard.Active = false;
}

bool IsShellVersion5OrLater() {
    enum class Answer { NotAsked, No, Yes };
    static Answer answer = Answer::NotAsked;
    if (answer != Answer::NotAsked) return answer == Answer::Yes;
    // Stored before asking, so that a failed query is remembered as No. Shell32 is asked only when
    // Shlwapi has not already given a yes.
    answer = Answer::No;
    uint32_t major = 0, minor = 0;
    if (GetDllVersion(L"Shlwapi.dll", major, minor) && major >= 5) answer = Answer::Yes;
    if (answer != Answer::Yes && GetDllVersion(L"Shell32.dll", major, minor) && major >= 5) answer = Answer::Yes;
    return answer == Answer::Yes;
}

bool GetDllVersion(const wchar_t* name, uint32_t& major, uint32_t& minor) {
    major = 0;
    minor = 0;
    {
        // The inner block releases the library before the file version is read.
        UniqueLibrary library(LoadSystemLibrary(name));
        if (!library) return false;
        auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
            reinterpret_cast<void*>(::GetProcAddress(library.Get(), "DllGetVersion")));
        if (getVersion) {
            DLLVERSIONINFO info = {};
            // The size of the basic record, five 32-bit fields; DllGetVersion uses it to tell
            // which record it was given.
            info.cbSize = 20;
            // A library that exports the function but fails it counts as a failure; the file
            // version is consulted only when the export is absent.
            if (getVersion(&info) != S_OK) return false;
            major = info.dwMajorVersion;
            minor = info.dwMinorVersion;
            return true;
        }
    }
    uint32_t mostSignificant = 0;
    if (ReadFileVersion(name, &mostSignificant, nullptr) != 0) return false;
    // The major number is the upper half: 0x00060001 gives 6. On this path minor stays 0.
    major = HIWORD(mostSignificant);
    return true;
}

}  // namespace setup
