// waitdialog.exe <out.json> <folder> [silent]: shows the wait dialog the way
// the run does and keeps it alive under RunWhilePumping while a test looks at
// it from outside.
//
//   1. Show "Preparing..."; a job waits until <folder>\go1 exists.
//   2. Show "Searching for prerequisites..."; a job waits for <folder>\go2.
//   3. Destroy.
// Before each wait it appends a JSON line to out.json with the step, the
// window, the process and the number of wait dialogs of this thread; at the
// end a line {"step": "end", ...}. "silent" runs the same with UiAllowed off.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "support/Handles.h"
#include "ui/WaitDialog.h"
#include "ui/resource.h"

using namespace setup;

namespace {

void Append(const std::wstring& path, const std::string& line) {
    UniqueHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

BOOL CALLBACK CountDialog(HWND window, LPARAM param) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    if (std::wstring(name) == L"#32770") ++*reinterpret_cast<int*>(param);
    return TRUE;
}

int ThreadDialogs() {
    int count = 0;
    ::EnumThreadWindows(::GetCurrentThreadId(), CountDialog, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The slow job: waits on the worker thread until the test creates a file.
struct WaitForFile {
    std::wstring path;
    int Run() {
        while (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
        return 0;
    }
};

std::string State(const char* step, WaitDialogHolder& holder) {
    return std::string("{\"step\": \"") + step + "\", \"hwnd\": " +
           std::to_string(reinterpret_cast<UINT_PTR>(holder.Dialog().Window())) +
           ", \"created\": " + (holder.Dialog().Created() ? "true" : "false") +
           ", \"dialogs\": " + std::to_string(ThreadDialogs()) +
           ", \"pid\": " + std::to_string(::GetCurrentProcessId()) + "}\n";
}

}  // namespace

int wmain() {
    int argc = 0;
    UniqueLocalMemory argvMemory;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    argvMemory.Reset(reinterpret_cast<HLOCAL>(argv));
    if (argc < 3) return 2;
    const std::wstring out = argv[1], folder = argv[2];
    UiAllowed = !(argc >= 4 && std::wstring(argv[3]) == L"silent");

    wchar_t self[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    WaitDialogHolder holder;
    holder.SetProgramPath(std::wstring(self, length));

    holder.Show(IDS_PREPARING);
    Append(out, State("preparing", holder));
    WaitForFile first{folder + L"\\go1"};
    holder.RunWhilePumping(first);

    holder.Show(IDS_SEARCHING);
    Append(out, State("searching", holder));
    WaitForFile second{folder + L"\\go2"};
    holder.RunWhilePumping(second);

    holder.Destroy();
    Append(out, State("end", holder));
    return 0;
}
