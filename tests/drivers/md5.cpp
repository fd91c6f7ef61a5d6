// md5.exe <out.json> <path>
//
// Runs FileMd5Hex on one file and writes {"ok": b, "digest": "...", "ms": t},
// the time measured around the call alone (for the benchmark against md5sum).
#include <windows.h>

#include <cstdio>
#include <string>

#include "net/Md5Digest.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    char digest[33] = "";
    ::QueryPerformanceCounter(&start);
    const bool ok = setup::FileMd5Hex(argv[2], digest);
    ::QueryPerformanceCounter(&end);
    const double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    char text[128];
    snprintf(text, sizeof(text), "{\"ok\": %s, \"digest\": \"%s\", \"ms\": %.3f}\n", ok ? "true" : "false", digest, ms);
    HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    ::CloseHandle(file);
    return ok ? 0 : 1;
}
