// launch.exe <timeout-ms> <result-file> <program> [arguments...]
//
// Runs the rest of its own command line as a process inside a job, waits for it
// at most timeout-ms and writes one line to result-file: "exit=<signed 32-bit
// code>", "timeout" (the whole process tree was then killed) or
// "error=<Win32 code>". A Linux shell sees only 8 bits of a Wine exit code;
// this gives the tests the whole value, and a bound on every run. Processes
// the program leaves behind when it ends in time (self-deleting batch files, a
// restart's wineboot) go on running; only a time-out kills them too.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Skips one command-line token as CommandLineToArgvW reads it (quotes aware).
const wchar_t* SkipToken(const wchar_t* p) {
    while (*p == L' ' || *p == L'\t') ++p;
    bool quoted = false;
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
        if (*p == L'"') quoted = !quoted;
        ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

std::wstring Token(const wchar_t* p) {
    while (*p == L' ' || *p == L'\t') ++p;
    std::wstring token;
    bool quoted = false;
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
        if (*p == L'"') {
            quoted = !quoted;
        } else {
            token += *p;
        }
        ++p;
    }
    return token;
}

void WriteResult(const std::wstring& path, const char* text) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace

int wmain() {
    const wchar_t* line = ::GetCommandLineW();
    const wchar_t* p = SkipToken(line);
    DWORD timeout = static_cast<DWORD>(_wtoi(Token(p).c_str()));
    p = SkipToken(p);
    std::wstring resultFile = Token(p);
    p = SkipToken(p);
    // The program is named explicitly, so that a file without the .exe
    // extension starts as it is instead of being searched for.
    std::wstring application = Token(p);
    std::wstring command = p;
    char text[64];

    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                          &process)) {
        snprintf(text, sizeof(text), "error=%lu\n", ::GetLastError());
        WriteResult(resultFile, text);
        return 2;
    }
    if (job) ::AssignProcessToJobObject(job, process.hProcess);
    ::ResumeThread(process.hThread);
    // The program's peak memory, sampled while it runs (an ended process no
    // longer answers), for the benchmarks.
    SIZE_T peak = 0;
    const DWORD start = ::GetTickCount();
    DWORD wait = WAIT_TIMEOUT;
    for (;;) {
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof(memory);
        if (::K32GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory)) && memory.PeakWorkingSetSize > peak)
            peak = memory.PeakWorkingSetSize;
        wait = ::WaitForSingleObject(process.hProcess, 10);
        if (wait != WAIT_TIMEOUT) break;
        if (timeout && ::GetTickCount() - start >= timeout) break;
    }
    if (wait == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        snprintf(text, sizeof(text), "exit=%ld\npeak_working_set=%lu\n", static_cast<long>(code),
                 static_cast<unsigned long>(peak));
        WriteResult(resultFile, text);
        if (job) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION none = {};
            ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &none, sizeof(none));
        }
    } else {
        if (job) ::TerminateJobObject(job, 1);
        ::TerminateProcess(process.hProcess, 1);
        WriteResult(resultFile, "timeout\n");
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (job) ::CloseHandle(job);
    return 0;
}
