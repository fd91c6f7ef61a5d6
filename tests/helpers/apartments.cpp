// apartments.exe <result-file> <pid|parent> [hwnd]
//
// Writes one JSON object to result-file: {"pid": n, "apartments": [thread
// ids], "window_thread": id}. The apartments are the threads of process n
// that have COM's apartment window, the message-only window of class
// "OleMainThreadWndClass" that CoInitialize makes for a thread's
// single-threaded apartment. Wine makes it at once only for the first such
// apartment of a process (later ones make theirs when they first need it),
// so the list tells whether and where COM was started first. "parent"
// means the process that started this one, so that a program started through
// a run (a command criterion, an installer) tells how the run stood at that
// moment. With hwnd, window_thread is the thread of that window (0 for none).
// Exits with 0, so that it also serves as a command or installer that works.
#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

namespace {

DWORD ParentProcess() {
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    return parent;
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> argv = setup::testing::ProgramArguments();
    if (argv.size() < 3) return 2;
    const DWORD pid = argv[2] == L"parent" ? ParentProcess() : static_cast<DWORD>(wcstoul(argv[2].c_str(), nullptr, 0));
    std::string threads;
    for (HWND window = nullptr;
         (window = ::FindWindowExW(HWND_MESSAGE, window, L"OleMainThreadWndClass", nullptr)) != nullptr;) {
        DWORD owner = 0;
        const DWORD thread = ::GetWindowThreadProcessId(window, &owner);
        if (owner != pid) continue;
        threads += (threads.empty() ? "" : ", ") + std::to_string(thread);
    }
    std::string json = "{\"pid\": " + std::to_string(pid) + ", \"apartments\": [" + threads + "]";
    if (argv.size() > 3) {
        HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[3].c_str(), nullptr, 0)));
        json += ", \"window_thread\": " + std::to_string(::IsWindow(window) ? ::GetWindowThreadProcessId(window, nullptr) : 0);
    }
    return setup::testing::WriteWholeFile(argv[1], json + "}\n") ? 0 : 1;
}
