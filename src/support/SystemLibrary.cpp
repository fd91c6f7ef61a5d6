/*
 * Loads DLLs from the system folder and looks up their exports. Function asks Module for the
 * handle, and Module calls LoadSystemLibrary only while it holds none, so a library is loaded when
 * first needed.
 */
#include "support/SystemLibrary.h"

#include <string>

namespace setup {

namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

// LOAD_LIBRARY_SEARCH_* flags exist exactly where AddDllDirectory does.
bool SystemSearchFlagsSupported() {
    static const bool supported =
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
    return supported;
}

}  // namespace

void RestrictDllSearchToSystemFolder() {
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (SystemSearchFlagsSupported()) {
        if (HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
        // ERROR_INVALID_PARAMETER means the search flag itself was refused, so the full path is
        // tried; any other error, such as a missing file, is final.
        if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    }
    wchar_t folder[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, not a length written, so
    // folder must not be read then.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    path += name;
    // With a full path, this flag makes the search for the DLL's own dependencies start in its
    // folder instead of the program's.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE SystemLibrary::Module() {
    if (!module_) module_.Reset(LoadSystemLibrary(name_));
    return module_.Get();
}

FARPROC SystemLibrary::Function(const char* nameOrOrdinal) {
    HMODULE module = Module();
    return module ? ::GetProcAddress(module, nameOrOrdinal) : nullptr;
}

}  // namespace setup
