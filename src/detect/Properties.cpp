#include "detect/Properties.h"

#include <shlobj.h>

#include "detect/RegistryValue.h"
#include "detect/SystemInfo.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/SystemLibrary.h"
#include "support/Text.h"

namespace setup {

namespace {

struct SpecialFolder {
    const wchar_t* name;
    int csidl;
};

// Tried in this order; ProgramFiles64Folder is reached here only when
// ProgramW6432 is not set (32-bit Windows).
const SpecialFolder kSpecialFolders[] = {
    {L"ProgramFilesFolder", CSIDL_PROGRAM_FILES},
    {L"CommonFilesFolder", CSIDL_PROGRAM_FILES_COMMON},
    {L"DesktopFolder", CSIDL_DESKTOPDIRECTORY},
    {L"AllUsersDesktopFolder", CSIDL_COMMON_DESKTOPDIRECTORY},
    {L"AppDataFolder", CSIDL_APPDATA},
    {L"FavoritesFolder", CSIDL_FAVORITES},
    {L"StartMenuFolder", CSIDL_STARTMENU},
    {L"ProgramMenuFolder", CSIDL_PROGRAMS},
    {L"StartupFolder", CSIDL_STARTUP},
    {L"FontsFolder", CSIDL_FONTS},
    {L"LocalAppDataFolder", CSIDL_LOCAL_APPDATA},
    {L"CommonAppDataFolder", CSIDL_COMMON_APPDATA},
    {L"ProgramFiles64Folder", CSIDL_PROGRAM_FILES},
    {L"ProgramFiles", CSIDL_PROGRAM_FILES},
};

// An environment variable's value; false when it is not set (or empty).
bool ReadEnvironment(const wchar_t* name, std::wstring& value, DWORD limit = 0) {
    DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return false;
    if (limit != 0 && needed > limit) return false;  // does not fit: counts as not set
    std::wstring buffer(needed, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, &buffer[0], needed);
    if (length == 0 || length >= needed) return false;
    buffer.resize(length);
    value = buffer;
    return true;
}

// SHGetFolderPathW of shfolder.dll, the fallback where the shell cannot give
// the item list. Loaded from the system folder only; a missing function is
// remembered, a library that cannot be loaded is tried again next time.
using SHGetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

struct ShFolderBinding {
    SystemLibrary library{L"shfolder.dll"};
    bool functionMissing = false;
    SHGetFolderPathFn function = nullptr;
};

bool FolderFromShFolder(int csidl, std::wstring& path) {
    static ShFolderBinding binding;
    if (binding.functionMissing) return false;
    if (!binding.function) {
        if (!binding.library.Module()) return false;
        binding.function = binding.library.Get<SHGetFolderPathFn>("SHGetFolderPathW");
        if (!binding.function) {
            binding.functionMissing = true;
            return false;
        }
    }
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(binding.function(nullptr, csidl, nullptr, 0, buffer))) return false;
    path = buffer;
    AddTrailingBackslash(path);
    return true;
}

// The shell's answer for a special folder: 1 found, 0 the item list could not
// be converted, -1 the shell gave no item list at all.
int FolderFromShell(int csidl, std::wstring& path) {
    LPITEMIDLIST items = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return -1;
    UniqueCoTaskMemory owner(items);  // the shell's allocator is the task allocator
    wchar_t buffer[MAX_PATH] = {};
    if (!::SHGetPathFromIDListW(items, buffer)) return 0;
    path = buffer;
    AddTrailingBackslash(path);
    return 1;
}

const std::wstring& ProgramFolderWithBackslash() {
    static const std::wstring folder = [] {
        wchar_t buffer[MAX_PATH + 1] = {};
        DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH) return std::wstring();
        std::wstring path(buffer, length);
        size_t separator = path.rfind(L'\\');
        return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
    }();
    return folder;
}

std::wstring WindowsDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
    return length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// The shell's answer for one special folder, then shfolder.dll's, then (on
// shells before version 5) the environment's.
bool LookUpSpecialFolder(const SpecialFolder& folder, std::wstring& path) {
    int shell = FolderFromShell(folder.csidl, path);
    if (shell == 1) return true;
    if (shell == 0) return false;
    if (FolderFromShFolder(folder.csidl, path)) return true;
    // Shells before version 5 know these only from the environment.
    if (!IsShellVersion5OrLater()) {
        const std::wstring name = folder.name;
        const wchar_t* variable = nullptr;
        if (name == L"ProgramFilesFolder" || name == L"ProgramFiles") variable = L"PROGRAMFILES";
        if (name == L"AppDataFolder") variable = L"APPDATA";
        if (variable && ReadEnvironment(variable, path, MAX_PATH)) {
            path += L'\\';
            return true;
        }
    }
    return false;
}

// The answers of the special-folder table, asked for at the first need and
// then kept, failures included, until ForgetSpecialFolders: the shell takes
// about a millisecond a question under Wine, and a settings file may name the
// same folder hundreds of times. Plain data without a lock, as the rest of
// the expansion: loading, detection and the install step each run on one
// thread at a time (a worker's creator waits for it), so two threads never
// use it at once.
struct KnownFolder {
    bool asked = false;
    bool found = false;
    std::wstring path;
};

const size_t kSpecialFolderCount = sizeof(kSpecialFolders) / sizeof(kSpecialFolders[0]);
KnownFolder g_knownFolders[kSpecialFolderCount];

}  // namespace

bool ResolveFolder(std::wstring& name) {
    std::wstring path;
    if (name == L"ProgramFiles64Folder" && ReadEnvironment(L"ProgramW6432", path)) {
        AddTrailingBackslash(path);
        name = path;
        return true;
    }
    if (name == L"SystemFolder" || name == L"WindowsFolder") {
        wchar_t buffer[MAX_PATH] = {};
        UINT length = name == L"SystemFolder" ? ::GetSystemDirectoryW(buffer, MAX_PATH)
                                              : ::GetWindowsDirectoryW(buffer, MAX_PATH);
        name.assign(buffer, length < MAX_PATH ? length : 0);
        name += L'\\';
        return true;
    }
    if (name == L"WindowsVolume") {
        name = WindowsDirectory().substr(0, 3);
        return true;
    }
    if (name == L"TempFolder") {
        wchar_t buffer[MAX_PATH] = {};
        DWORD length = ::GetTempPathW(MAX_PATH, buffer);
        name.assign(buffer, length < MAX_PATH ? length : 0);
        return true;
    }
    if (name == L"SETUPEXEDIR") {
        name = ProgramFolderWithBackslash();
        return true;
    }

    for (size_t index = 0; index < kSpecialFolderCount; ++index) {
        if (name != kSpecialFolders[index].name) continue;
        KnownFolder& known = g_knownFolders[index];
        if (!known.asked) {
            known.found = LookUpSpecialFolder(kSpecialFolders[index], known.path);
            known.asked = true;
        }
        if (!known.found) return false;
        name = known.path;
        return true;
    }
    return false;
}

void ForgetSpecialFolders() {
    for (KnownFolder& known : g_knownFolders) known = KnownFolder();
}

HKEY RegistryRootFromName(const std::wstring& reference) {
    size_t separator = reference.find(L'\\');
    if (separator == std::wstring::npos) return nullptr;
    const std::wstring root = reference.substr(0, separator);
    struct RootName {
        const wchar_t* name;
        HKEY root;
    };
    static const RootName roots[] = {
        {L"HKLM", HKEY_LOCAL_MACHINE}, {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKCU", HKEY_CURRENT_USER},  {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKCR", HKEY_CLASSES_ROOT},  {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKCC", HKEY_CURRENT_CONFIG}, {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    for (const RootName& entry : roots) {
        if (EqualsIgnoreCase(root, entry.name)) return entry.root;
    }
    return HKEY_USERS;
}

std::wstring ReadRegistryReference(const std::wstring& reference, bool use64BitView) {
    HKEY root = RegistryRootFromName(reference);
    if (!root) return std::wstring();
    size_t first = reference.find(L'\\');
    size_t last = reference.rfind(L'\\');
    const std::wstring keyPath = last > first ? reference.substr(first + 1, last - first - 1) : std::wstring();
    const std::wstring valueName = reference.substr(last + 1);
    UniqueRegKey key;
    REGSAM access = KEY_QUERY_VALUE | (use64BitView ? KEY_WOW64_64KEY : 0);
    if (::RegOpenKeyExW(root, keyPath.c_str(), 0, access, key.Receive()) != ERROR_SUCCESS) return std::wstring();
    std::wstring text;
    if (!ReadValueText(key.Get(), valueName, text)) return std::wstring();
    return text;
}

std::wstring ExpandProperties(const std::wstring& text, bool use64BitView) {
    std::wstring result;
    size_t copy = 0;
    size_t scan = 0;
    for (;;) {
        size_t opener = text.find_first_of(L"[%!", scan);
        if (opener == std::wstring::npos) break;
        const wchar_t kind = text[opener];
        result.append(text, copy, opener - copy);
        copy = opener;
        // A "!" right behind the opening "!" belongs to the reference.
        size_t closer = kind == L'[' ? text.find(L']', opener + 1)
                        : kind == L'%' ? text.find(L'%', opener + 1)
                                       : text.find(L'!', opener + 2);
        if (closer == std::wstring::npos) break;  // the rest is copied unchanged
        std::wstring name = text.substr(opener + 1, closer - opener - 1);
        if (kind == L'[') {
            std::wstring folder = name;
            if (ResolveFolder(folder)) {
                result += folder;
            } else {
                result += L'[' + name + L']';
            }
        } else if (kind == L'%') {
            std::wstring value;
            if (ReadEnvironment(name.c_str(), value)) result += value;
        } else {
            result += ReadRegistryReference(name, use64BitView);
        }
        copy = scan = closer + 1;
    }
    result.append(text, copy, std::wstring::npos);
    return result;
}

}  // namespace setup
