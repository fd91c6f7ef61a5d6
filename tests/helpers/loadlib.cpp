// loadlib.exe <name>: LoadLibraryW by bare name, as a careless program would;
// exit code 0 when something was loaded. The control of the planted-DLL test.
#include <windows.h>
#include <shellapi.h>

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 2) return 2;
    return ::LoadLibraryW(argv[1]) ? 0 : 1;
}
