/*
 * Starts files through the shell, optionally waiting for their exit code, and reads file sizes.
 */
#include "support/Process.h"

#include <windows.h>
#include <shellapi.h>

#include "support/ComAndControls.h"
#include "support/Handles.h"
#include "support/Text.h"

namespace setup {

namespace {

const wchar_t kLongPathPrefix[] = L"\\\\?\\";

std::wstring WithoutLongPathPrefix(const std::wstring& path) {
    return StartsWith(path, kLongPathPrefix) ? path.substr(4) : path;
}

}  // namespace

bool ShellRun(const std::wstring& file, const std::wstring& parameters, uint32_t* exitCode, bool hide) {
    const std::wstring target = WithoutLongPathPrefix(file);
    size_t lastSeparator = file.rfind(L'\\');
    // The named strings must live until ShellExecuteExW returns, as info holds only pointers into
    // them. For \\?\C:\a\x.exe the folder becomes C:\a.
    const std::wstring folder =
        WithoutLongPathPrefix(lastSeparator == std::wstring::npos ? std::wstring() : file.substr(0, lastSeparator));

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Without SEE_MASK_NOCLOSEPROCESS the shell returns no process handle, so there would be
    // nothing to wait for. With it the handle is ours to close, which the owner below does.
    info.fMask = SEE_MASK_FLAG_NO_UI | (exitCode ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.hwnd = nullptr;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = hide ? SW_HIDE : SW_SHOWNORMAL;
    StartComAndControls();
    if (!::ShellExecuteExW(&info)) return false;

    UniqueHandle process(info.hProcess);
    if (exitCode && process) {
        ::WaitForSingleObject(process.Get(), INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.Get(), &code)) *exitCode = code;
    }
    return true;
}

uint32_t QueryFileSize(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file) return 0;
    // The null drops the high half of the size: a file of 4 GiB plus 5 bytes gives 5.
    return ::GetFileSize(file.Get(), nullptr);
}

}  // namespace setup
