// probe.exe: a child program for tests that start processes (installers,
// detection commands, shell runs). Options, in any order:
//   /code:N          exit with N (decimal, may be negative, or 0x... hex)
//   /record:PATH     append one JSON line: command line, working folder,
//                    its own path and file size, show state, arguments
//   /marker:PATH     create PATH (empty)
//   /sleep:MS        sleep before exiting
//   /waitfile:PATH   wait until PATH exists before exiting
//   /env:NAME        record the value of environment variable NAME too
//   /lock:PATH       hold PATH open without sharing until the probe exits
//   /readlock:PATH   hold PATH open sharing reads only: it can still be read
//                    and run, but not deleted, until the probe exits
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

using setup::testing::AppendLine;
using setup::testing::JsonString;

namespace {

bool Option(const std::wstring& arg, const wchar_t* name, std::wstring& value) {
    size_t n = wcslen(name);
    if (arg.size() < n || _wcsnicmp(arg.c_str(), name, n) != 0) return false;
    value = arg.substr(n);
    return true;
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> argv = setup::testing::ProgramArguments();
    long code = 0;
    std::vector<std::wstring> records, markers, envNames, locks, readLocks;
    std::wstring waitFile;
    DWORD sleepMs = 0;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::wstring& arg = argv[i];
        std::wstring value;
        if (Option(arg, L"/code:", value)) {
            code = static_cast<long>(wcstoul(value.c_str(), nullptr, 0));
            if (!value.empty() && value[0] == L'-') code = wcstol(value.c_str(), nullptr, 0);
        } else if (Option(arg, L"/record:", value)) {
            records.push_back(value);
        } else if (Option(arg, L"/marker:", value)) {
            markers.push_back(value);
        } else if (Option(arg, L"/sleep:", value)) {
            sleepMs = static_cast<DWORD>(_wtoi(value.c_str()));
        } else if (Option(arg, L"/waitfile:", value)) {
            waitFile = value;
        } else if (Option(arg, L"/env:", value)) {
            envNames.push_back(value);
        } else if (Option(arg, L"/lock:", value)) {
            locks.push_back(value);
        } else if (Option(arg, L"/readlock:", value)) {
            readLocks.push_back(value);
        }
    }

    std::vector<HANDLE> held;
    for (const auto& path : locks) {
        held.push_back(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    for (const auto& path : readLocks) {
        held.push_back(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    wchar_t cwd[MAX_PATH * 2] = {};
    ::GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    wchar_t self[MAX_PATH * 2] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 2);

    // The size of its own file tells copies apart that differ only in data
    // appended after the program (which the loader ignores).
    WIN32_FILE_ATTRIBUTE_DATA selfData = {};
    const unsigned long selfSize =
        ::GetFileAttributesExW(self, GetFileExInfoStandard, &selfData) ? selfData.nFileSizeLow : 0;

    std::string line = "{\"cmdline\": " + JsonString(::GetCommandLineW()) + ", \"cwd\": " + JsonString(cwd) +
                       ", \"exe\": " + JsonString(self) + ", \"exe_size\": " + std::to_string(selfSize) + ", \"show\": " +
                       std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) +
                       ", \"pid\": " + std::to_string(::GetCurrentProcessId()) + ", \"args\": [";
    for (size_t i = 1; i < argv.size(); ++i) line += (i > 1 ? ", " : "") + JsonString(argv[i]);
    line += "], \"env\": {";
    for (size_t i = 0; i < envNames.size(); ++i) {
        wchar_t value[4096] = {};
        DWORD n = ::GetEnvironmentVariableW(envNames[i].c_str(), value, 4096);
        line += (i ? ", " : "") + JsonString(envNames[i]) + ": " + (n ? JsonString(value) : std::string("null"));
    }
    line += "}}\n";
    // Several probes may record into one file: AppendLine waits its turn.
    for (const auto& path : records) AppendLine(path, line);
    for (const auto& path : markers) {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
    if (!waitFile.empty()) {
        while (::GetFileAttributesW(waitFile.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
    }
    if (sleepMs) ::Sleep(sleepMs);
    for (HANDLE h : held) {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    return static_cast<int>(code);
}
