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

#include <string>

#include "support/Handles.h"
#include "support/ResourceIds.h"
#include "ui/WaitDialog.h"
#include "../helpers/JsonLines.h"

using namespace setup;
using namespace setup::testing;

namespace {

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
           ", \"created\": " + JsonBool(holder.Dialog().Created()) +
           ", \"dialogs\": " + std::to_string(ThreadDialogs()) +
           ", \"pid\": " + std::to_string(::GetCurrentProcessId()) + "}\n";
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> arguments = ProgramArguments();
    if (arguments.size() < 3) return 2;
    const std::wstring &out = arguments[1], &folder = arguments[2];
    UiAllowed = !(arguments.size() >= 4 && arguments[3] == L"silent");

    wchar_t self[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    WaitDialogHolder holder;
    holder.SetProgramPath(std::wstring(self, length));

    holder.Show(IDS_PREPARING);
    AppendLine(out, State("preparing", holder));
    WaitForFile first{folder + L"\\go1"};
    holder.RunWhilePumping(first);

    holder.Show(IDS_SEARCHING);
    AppendLine(out, State("searching", holder));
    WaitForFile second{folder + L"\\go2"};
    holder.RunWhilePumping(second);

    holder.Destroy();
    AppendLine(out, State("end", holder));
    return 0;
}
