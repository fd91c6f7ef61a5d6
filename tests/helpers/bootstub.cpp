// bootstub.exe: stands in for Wine's wineboot.exe in a test's own prefix.
// Wine starts wineboot.exe when a program asks Windows to restart; the real
// one ends every process of the prefix, so the program's own end could not be
// seen. This stub only appends one JSON line (its path and command line) to
// the file named by the environment variable SETUP_BOOTSTUB_RECORD (inherited
// from the program that asked for the restart) and exits with 0.
#include <windows.h>

#include "JsonLines.h"

using namespace setup::testing;

int wmain() {
    wchar_t record[MAX_PATH * 2] = {};
    if (!::GetEnvironmentVariableW(L"SETUP_BOOTSTUB_RECORD", record, MAX_PATH * 2)) return 0;
    wchar_t self[MAX_PATH * 2] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    AppendLine(record, "{\"exe\": " + JsonString(self) + ", \"cmdline\": " + JsonString(::GetCommandLineW()) + "}\n");
    return 0;
}
