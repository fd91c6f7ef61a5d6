// loadtrace.exe <timeout-ms> <result-file> <program> [arguments...]
//
// Runs the program as a debuggee and appends one JSON line to result-file for
// each of these events, in the order in which they happen:
//   {"pid": n, "thread": t}  first: the program's process and main thread
//   {"load": "<path>"}   the program loaded a library (its mapped path)
//   {"start": "<path>"}  the program started a process; that one is let go at
//                        once and runs on as it would without the tracer
//   {"exit": <code>}     the program ended, with its signed 32-bit exit code
//   {"timeout": true}    it was still running after timeout-ms and was killed
//                        (what it started runs on)
// Each line is written as it happens, so that what came before a hang stays.
// A debugger sees what sampling the process from outside would miss: every
// library, however late it comes, and which of a load and a start was first.
#include <windows.h>
#include <psapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

using setup::testing::AppendLine;
using setup::testing::JsonString;

namespace {

std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

std::wstring MappedName(HANDLE process, void* base, HANDLE file) {
    wchar_t name[MAX_PATH * 2] = {};
    if (::GetMappedFileNameW(process, base, name, MAX_PATH * 2)) return name;
    if (file && ::GetFinalPathNameByHandleW(file, name, MAX_PATH * 2, 0)) return name;
    return std::wstring();
}

std::wstring ImageName(HANDLE process) {
    wchar_t name[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    return ::QueryFullProcessImageNameW(process, 0, name, &length) ? std::wstring(name, length) : std::wstring();
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> argv = setup::testing::ProgramArguments();
    if (argv.size() < 4) return 2;
    const DWORD timeout = static_cast<DWORD>(_wtoi(argv[1].c_str()));
    const std::wstring result = argv[2];
    std::wstring command;
    for (size_t i = 3; i < argv.size(); ++i) command += (i > 3 ? L" " : L"") + Quoted(argv[i]);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // A debuggee ends with its debugger, should the tracer itself be killed.
    if (!::CreateProcessW(argv[3].c_str(), &command[0], nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr, nullptr,
                          &startup, &process)) {
        AppendLine(result, "{\"error\": " + std::to_string(::GetLastError()) + "}\n");
        return 2;
    }
    AppendLine(result, "{\"pid\": " + std::to_string(process.dwProcessId) +
                           ", \"thread\": " + std::to_string(process.dwThreadId) + "}\n");

    const DWORD start = ::GetTickCount();
    bool timedOut = false;
    for (;;) {
        const DWORD spent = ::GetTickCount() - start;
        DEBUG_EVENT event = {};
        if (!::WaitForDebugEvent(&event, timedOut ? 10000 : (spent < timeout ? timeout - spent : 0))) {
            if (timedOut) break;  // killed, yet no exit came: nothing more to wait for
            timedOut = true;
            ::TerminateProcess(process.hProcess, 1);
            continue;
        }
        const bool ours = event.dwProcessId == process.dwProcessId;
        DWORD reply = DBG_CONTINUE;
        bool letGo = false;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (!ours) {
                AppendLine(result, "{\"start\": " + JsonString(ImageName(event.u.CreateProcessInfo.hProcess)) + "}\n");
                letGo = true;
            }
            if (event.u.CreateProcessInfo.hFile) ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ours) {
                AppendLine(result, "{\"load\": " +
                                       JsonString(MappedName(process.hProcess, event.u.LoadDll.lpBaseOfDll,
                                                             event.u.LoadDll.hFile)) +
                                       "}\n");
            }
            if (event.u.LoadDll.hFile) ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is the debugger's; every other exception
            // goes back to the program's own handlers, as without a debugger.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                reply = DBG_EXCEPTION_NOT_HANDLED;
            break;
        default:
            break;
        }
        if (ours && event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            const long code = static_cast<long>(event.u.ExitProcess.dwExitCode);
            if (!timedOut) AppendLine(result, "{\"exit\": " + std::to_string(code) + "}\n");
            ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, reply);
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, reply);
        if (letGo) ::DebugActiveProcessStop(event.dwProcessId);
    }
    if (timedOut) AppendLine(result, "{\"timeout\": true}\n");
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return 0;
}
