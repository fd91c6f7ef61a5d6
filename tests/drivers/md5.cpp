// md5.exe <out.json> <path>
//
// Runs FileMd5Hex on one file and appends the JSON line {"ok": b, "digest": "...", "ms": t},
// the time measured around the call alone (for the benchmark against md5sum).
#include <windows.h>

#include <cstdio>
#include <string>

#include "../helpers/JsonLines.h"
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
    snprintf(text, sizeof(text), "{\"ok\": %s, \"digest\": \"%s\", \"ms\": %.3f}\n", setup::testing::JsonBool(ok),
             digest, ms);
    setup::testing::AppendLine(argv[1], text);
    return ok ? 0 : 1;
}
