/*
 * Launches queued installers one at a time and settles after each whether Windows must restart.
 * LaunchAndReboot is the main path: it launches the item and waits, records the exit code, asks
 * NeedsReboot, and then puts the question to the user and requests the restart. NeedsReboot can
 * call back into the researcher, so a restart that hangs on detection is judged by the system as
 * the installer left it. The two restart flags are set here and not reset, not even by Clear, so
 * they speak for the whole run.
 */
#include "chain/InstallQueue.h"

#include <windows.h>
#include <tlhelp32.h>

#include "chain/RegistryStore.h"
#include "detect/Properties.h"
#include "detect/SystemInfo.h"
#include "support/ComAndControls.h"
#include "support/ErrorText.h"
#include "support/Handles.h"
#include "support/Process.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"
#include "support/SetupLog.h"
#include "support/SystemLibrary.h"
#include "support/Text.h"

namespace setup {

namespace {

const DWORD kSettlePauseMs = 2000;
const uint32_t kRestartWantedCode = 3010;
const uint32_t kTopBits = 0xC0000000u;

// Planned, application, installation: how the restart shows in the system's
// shutdown records.
const DWORD kRestartReason = SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION |
                             SHTDN_REASON_MINOR_INSTALLATION;

// EWX_FORCE closes other programs without letting them object, so their unsaved work is lost. True
// means that the shutdown was begun, not that it has finished.
bool RequestRestart() { return ::ExitWindowsEx(EWX_REBOOT | EWX_FORCE, kRestartReason) != FALSE; }

// A process token normally holds the shutdown privilege in a disabled state, and ExitWindowsEx
// fails until it is enabled.
bool EnableShutdownPrivilege() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
        return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) return false;
    ::SetLastError(ERROR_SUCCESS);
    ::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
    // The call succeeds also when it could not enable the privilege; only the
    // last error (ERROR_NOT_ALL_ASSIGNED) tells.
    return ::GetLastError() == ERROR_SUCCESS;
}

}  // namespace

// Both top bits must be set: 0x80070643 masked gives 0x80000000, which is not the mask, so an
// ordinary HRESULT failure causes no pause.
bool PausesAfterExitCode(uint32_t code) { return code == kRestartWantedCode || (code & kTopBits) == kTopBits; }

void InstallQueue::AddInstallItem(const std::wstring& installerPath, const std::wstring& arguments,
                                  const std::wstring& name, int32_t rebootMode, int32_t prerequisiteIndex,
                                  const std::wstring& returnValueName) {
    InstallQueueItem item;
    item.InstallerPath = installerPath;
    item.Arguments = arguments;
    item.Name = name;
    item.RebootMode = rebootMode;
    item.ReturnValueName = returnValueName;
    item.PrerequisiteIndex = prerequisiteIndex;
    items_.push_back(item);
}

bool InstallQueue::LaunchInstallItem(size_t index) {
    const InstallQueueItem& item = items_.at(index);
    LogText(L"Launching file:", item.InstallerPath);
    const std::wstring arguments = ExpandProperties(item.Arguments, false);

    uint32_t exitCode = 0;
    const bool started = ShellRun(item.InstallerPath, arguments, &exitCode, false);
    if (!started) {
        const DWORD error = ::GetLastError();
        LogText(L"Launch failed. Error:", ErrorText(error));
    }
    // An installer may move a special folder. Forgotten whatever the shell
    // reported: a start it calls failed may still have started something.
    ForgetSpecialFolders();
    LogText(L"Return code of launched file:", UnsignedText(exitCode));

    // Recorded also after a failed start (as 0) and under an empty name (the
    // key's default value); the store keeps the first code of every name.
    if (store_) store_->SetIntValue(ToAnsi(item.ReturnValueName), static_cast<int32_t>(exitCode));

    // The pause comes before the return, so that the detection NeedsReboot may start next sees the
    // settled system.
    if (PausesAfterExitCode(exitCode)) ::Sleep(kSettlePauseMs);
    return started;
}

// With kRebootWhenDetected the restart follows only if the prerequisite is now found, so an
// installer that achieved nothing causes none. Without a researcher, or with a mode not listed
// here, the answer is no.
bool InstallQueue::NeedsReboot(const InstallQueueItem& item) {
    switch (item.RebootMode) {
    case kRebootAlways:
        return true;
    case kRebootWhenDetected:
        return researcher_ && researcher_->ResearchOne(item.PrerequisiteIndex);
    default:
        return false;
    }
}

// A failed launch returns before NeedsReboot, so not even kRebootAlways restarts after it. The
// flag is set before the question and stays set when the user says No or the request fails; the
// caller gets kLaunchRestartDue in each case.
int InstallQueue::LaunchAndReboot(size_t index, bool quiet) {
    if (!LaunchInstallItem(index)) return kLaunchFailed;
    if (!NeedsReboot(items_.at(index))) return kLaunchDone;
    LogText(L"Rebooting machine...");
    restartRequired_ = true;
    AskAndReboot(quiet);
    return kLaunchRestartDue;
}

// False means either a No or a failed request; only the No sets restartRefused_, which tells the
// two apart.
bool InstallQueue::AskAndReboot(bool quiet) {
    if (!quiet) {
        // No owner: the question comes from the worker thread while the
        // progress dialog stays open on the main thread.
        StartComAndControls();
        int answer = ::MessageBoxW(nullptr, LoadResourceText(IDS_REBOOT_QUESTION).c_str(),
                                   LoadResourceText(IDS_REBOOT_CAPTION).c_str(), MB_YESNO | MB_ICONINFORMATION);
        if (answer == IDNO) {
            restartRefused_ = true;
            return false;
        }
    }
    return RebootSystem();
}

bool InstallQueue::RebootSystem() {
    if (GetOsKind() == kOsWindows9x) {
        TerminateExplorer();
        return RequestRestart();
    }
    // Without the privilege the request would be turned down, so it is not even made.
    if (!EnableShutdownPrivilege()) return false;
    return RequestRestart();
}

// Best effort: a missing function or snapshot makes it return quietly, and RebootSystem requests
// the restart all the same.
void InstallQueue::TerminateExplorer() {
    UniqueLibrary kernel(LoadSystemLibrary(L"kernel32.dll"));
    if (!kernel) return;
    using SnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
    using WalkFunction = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*);
    auto snapshot = reinterpret_cast<SnapshotFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel.Get(), "CreateToolhelp32Snapshot")));
    auto first = reinterpret_cast<WalkFunction>(reinterpret_cast<void*>(::GetProcAddress(kernel.Get(), "Process32FirstW")));
    auto next = reinterpret_cast<WalkFunction>(reinterpret_cast<void*>(::GetProcAddress(kernel.Get(), "Process32NextW")));
    if (!snapshot || !first || !next) return;

    UniqueHandle processes(snapshot(TH32CS_SNAPPROCESS, 0));
    if (!processes) return;
    const std::wstring shell = ExpandProperties(L"[WindowsFolder]explorer.exe", false);
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    // On Windows 9x the entry carries the executable's full path.
    for (BOOL more = first(processes.Get(), &entry); more; more = next(processes.Get(), &entry)) {
        if (!EqualsIgnoreCase(entry.szExeFile, shell)) continue;
        UniqueHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (process) ::TerminateProcess(process.Get(), 0);
    }
}

}  // namespace setup
