#include "app/SetupApplication.h"

#include <windows.h>

#include "chain/PrerequisiteRunner.h"
#include "chain/RegistryStore.h"
#include "settings/SearchTask.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/Handles.h"
#include "support/ResourceIds.h"
#include "support/SetupLog.h"
#include "ui/ProgressDialog.h"
#include "ui/WaitDialog.h"

namespace setup {

namespace {

const char kInterbootContext[] = "InterbootContext";

std::wstring FolderOf(const std::wstring& path) {
    size_t separator = path.rfind(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring BaseNameOf(const std::wstring& path) {
    size_t separator = path.rfind(L'\\');
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

// Waits for the mutex on a thread of its own, whose ownership is abandoned
// (and so released) when it ends: for a mutex that can be waited on but not
// released by this account.
DWORD WINAPI WaitAndAbandon(void* mutex) {
    return ::WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
}

}  // namespace

SetupApplication::SetupApplication() = default;

SetupApplication::~SetupApplication() {
    // The log's closing line comes after the clean-up; its file must already be
    // there, so that a folder holding it is seen as not empty (a batch file
    // for it would otherwise retry in vain for a minute).
    if (LoggingEnabled) ProcessLog().EnsureOpen();
    CleanupOnExit(Cleanup);
}

void SetupApplication::OnPrerequisitesSelected(const std::wstring&) {}

std::wstring GetModulePath() {
    // Grows past MAX_PATH so that a program in a deep folder still finds its
    // settings file.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= 32768) return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring GetProgramBaseName() { return BaseNameOf(GetModulePath()); }

std::wstring SettingsPathFor(const std::wstring& programPath) {
    std::wstring path = FolderOf(programPath);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += BaseNameOf(programPath);
    path += L".ini";
    return path;
}

int ReadLogSetting(const SettingsDocument& document) {
    ChainerSettings settings;
    if (ReadChainerSection(document, settings) && !settings.LogFile.empty()) {
        LoggingEnabled = true;
        ProcessLog().SetLogPath(settings.LogFile);
    }
    return 0;
}

int ReadCleanupLists(SetupApplication& application, const SettingsDocument& document) {
    ChainerSettings settings;
    if (!ReadChainerSection(document, settings)) return 0;
    FillCleanupLists(application.Cleanup, settings.CleanupFiles, settings.CleanupFolders, application.ProgramPath,
                     application.SettingsPath);
    return 0;
}

int WaitForInstallerIdle() {
    UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, L"Global\\_MSIExecute"));
    if (!mutex) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return 0;  // no install is running
        if (error != ERROR_ACCESS_DENIED) return 1;
        // Allowed to wait but not to release: wait on a thread whose end
        // abandons the ownership again, so that the installers can have it.
        mutex.Reset(::OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\_MSIExecute"));
        if (!mutex) return 1;
        UniqueHandle waiter(::CreateThread(nullptr, 0, WaitAndAbandon, mutex.Get(), 0, nullptr));
        if (!waiter) return 1;
        WaitWhilePumping(waiter.Get());
        DWORD result = WAIT_FAILED;
        ::GetExitCodeThread(waiter.Get(), &result);
        return result == WAIT_OBJECT_0 ? 0 : 1;
    }
    // Another install can take minutes: the wait dialog must keep answering
    // meanwhile, or Windows marks it as not responding.
    if (WaitWhilePumping(mutex.Get()) != WAIT_OBJECT_0) return 1;
    // Never hold it: the installers started next need it.
    ::ReleaseMutex(mutex.Get());
    return 0;
}

int SetupApplication::Run() {
    ProgramPath = GetModulePath();
    ProgramFolder = FolderOf(ProgramPath);
    SettingsPath = SettingsPathFor(ProgramPath);

    WIN32_FIND_DATAW entry;
    UniqueFind search(::FindFirstFileW(SettingsPath.c_str(), &entry));
    if (!search) return 0;  // no settings file: nothing is shown, logged or cleaned up
    search.Reset();

    SettingsDocument document;
    LoadSettingsFile(SettingsPath, document, entry.nFileSizeLow);
    RunSequence(document);
    return 0;
}

void SetupApplication::RunSequence(SettingsDocument& document) {
    SetupConfiguration configuration;
    LoadConfiguration(document, configuration);
    ReadCleanupLists(*this, document);
    ReadLogSetting(document);
    Silent = IsSilentMode(configuration);
    UiAllowed = !Silent;

    Package.SetPackageSource(ProgramPath);
    Package.Prepare(GetExtractionFolder(configuration));
    // Detection commands name files of the package too.
    configuration.Package = &Package;

    Wait.SetProgramPath(ProgramPath);
    Wait.Show(IDS_PREPARING);
    // Relative paths of the settings (the log among them) mean the program's folder.
    ::SetCurrentDirectoryW(ProgramFolder.c_str());
    if (WaitForInstallerIdle() == 1) return;
    ExitCode = RunPrerequisiteChain(configuration);
}

void SetupApplication::DetectAll(SetupConfiguration& configuration) {
    SearchTask task(configuration);
    if (Silent) {
        task.Run();
        return;
    }
    Wait.Show(IDS_SEARCHING);
    Wait.RunWhilePumping(task);
}

int32_t SetupApplication::RunPrerequisiteChain(SetupConfiguration& configuration) {
    RegistryStore store(kInterbootContext);
    bool deleteRecord = true;
    int32_t result = kExitDone;

    if (!configuration.Prerequisites.empty()) {
        DetectAll(configuration);
        if (!AnyPrerequisiteMissing(configuration)) {
            LogText(L"No prerequisite must be installed.");
        } else {
            Wait.Destroy();
            PrerequisiteRunner runner(configuration, Package, store);
            if (Silent) {
                LogText(L"Starting installing prerequisites in silent mode.");
                runner.DownloadPrerequisites(nullptr);
                runner.OpenPrerequisiteSites(nullptr);
                runner.RunInstallQueue(nullptr);
                if (runner.FinishRun() == RunVerdict::MandatoryMissing) result = kExitMandatoryMissing;
            } else if (IsBasicUiMode(configuration)) {
                LogText(L"Starting installing prerequisites in basic UI mode.");
                ProgressDialog dialog(runner, Wait.GetTitle(false));
                const INT_PTR end = dialog.RunModal();
                if (end == kProgressMandatoryMissing) result = kExitMandatoryMissing;
            }
            const bool required = runner.RestartRequired(), refused = runner.RestartRefused();
            if (LoggingEnabled) {
                std::wstring line = L"After running prerequisites we have:";
                AppendBool(AppendText(line, L"  Reboot was required="), required);
                ProcessLog().WriteLogLine(line);
                if (required) {
                    std::wstring refusedLine;
                    ProcessLog().WriteLogLine(AppendBool(AppendText(refusedLine, L"  Reboot was refused="), refused));
                    if (!refused) {
                        std::wstring progressLine;
                        ProcessLog().WriteLogLine(
                            AppendBool(AppendText(progressLine, L"  Reboot in Progress="), runner.Aborted()));
                    }
                }
            }
            // A pending restart outranks a missing mandatory prerequisite.
            if ((required && !refused) || runner.Aborted()) {
                result = kExitRestartPending;
                deleteRecord = false;
            }
        }
    }
    // The record of exit codes survives only the runs that end asking for a restart.
    if (deleteRecord) ::RegDeleteKeyA(HKEY_CURRENT_USER, kInterbootContext);
    return result;
}

}  // namespace setup
