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
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string Json(const std::wstring& text) {
    std::string in = Utf8(text), out = "\"";
    for (unsigned char c : in) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool Option(const std::wstring& arg, const wchar_t* name, std::wstring& value) {
    size_t n = wcslen(name);
    if (arg.size() < n || _wcsnicmp(arg.c_str(), name, n) != 0) return false;
    value = arg.substr(n);
    return true;
}

void Append(const std::wstring& path, const std::string& line) {
    // Several probes may record into one file; retry while another holds it.
    for (int attempt = 0; attempt < 200; ++attempt) {
        HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            ::CloseHandle(file);
            return;
        }
        ::Sleep(10);
    }
}

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    long code = 0;
    std::vector<std::wstring> records, markers, envNames, locks, readLocks;
    std::wstring waitFile;
    DWORD sleepMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i], value;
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

    std::string line = "{\"cmdline\": " + Json(::GetCommandLineW()) + ", \"cwd\": " + Json(cwd) +
                       ", \"exe\": " + Json(self) + ", \"exe_size\": " + std::to_string(selfSize) + ", \"show\": " +
                       std::to_string((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1) +
                       ", \"pid\": " + std::to_string(::GetCurrentProcessId()) + ", \"args\": [";
    for (int i = 1; i < argc; ++i) line += (i > 1 ? ", " : "") + Json(argv[i]);
    line += "], \"env\": {";
    for (size_t i = 0; i < envNames.size(); ++i) {
        wchar_t value[4096] = {};
        DWORD n = ::GetEnvironmentVariableW(envNames[i].c_str(), value, 4096);
        line += (i ? ", " : "") + Json(envNames[i]) + ": " + (n ? Json(value) : std::string("null"));
    }
    line += "}}\n";
    for (const auto& path : records) Append(path, line);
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
    ::LocalFree(argv);
    return static_cast<int>(code);
}
