// Binding system libraries safely. A bootstrapper usually runs from a
// Downloads folder, where a planted DLL named like a system library would be
// loaded in place of the real one; so every library that is not a load-time
// import is loaded from the system folder only, never by bare name.
#pragma once

#include <windows.h>

#include "support/Handles.h"

namespace setup {

// Limits the default DLL search of the process to the system folder, where the
// system supports it (SetDefaultDllDirectories; older systems lack it).
void RestrictDllSearchToSystemFolder();

// Loads name (a bare file name such as L"msi.dll") from the system folder:
// LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32 where supported, else the
// full path in the system folder. Null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// One system library bound at first use and kept until process exit; a failed
// load is tried again at the next use.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) : name_(name) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    HMODULE Module();
    // The export by name or ordinal (MAKEINTRESOURCEA), or null.
    FARPROC Function(const char* nameOrOrdinal);

    template <typename F>
    F Get(const char* nameOrOrdinal) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(Function(nameOrOrdinal)));
    }

private:
    const wchar_t* name_;
    UniqueLibrary module_;
};

}  // namespace setup
