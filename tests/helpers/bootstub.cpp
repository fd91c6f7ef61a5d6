// bootstub.exe: stands in for Wine's wineboot.exe in a test's own prefix.
// Wine starts wineboot.exe when a program asks Windows to restart; the real
// one ends every process of the prefix, so the program's own end could not be
// seen. This stub only appends one JSON line (its path and command line) to
// the file named by the environment variable SETUP_BOOTSTUB_RECORD (inherited
// from the program that asked for the restart) and exits with 0.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8Json(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char buffer[8];
            snprintf(buffer, sizeof(buffer), "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int wmain() {
    wchar_t record[MAX_PATH * 2] = {};
    if (!::GetEnvironmentVariableW(L"SETUP_BOOTSTUB_RECORD", record, MAX_PATH * 2)) return 0;
    wchar_t self[MAX_PATH * 2] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    std::string line = "{\"exe\": " + Utf8Json(self) + ", \"cmdline\": " + Utf8Json(::GetCommandLineW()) + "}\n";
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = ::CreateFileW(record, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
            break;
        }
        ::Sleep(10);
    }
    return 0;
}
