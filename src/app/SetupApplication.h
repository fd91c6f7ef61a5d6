// The application object: one per process, owned by the entry function. Its
// Run finds the settings file beside the program, loads it and carries out the
// run; its ExitCode becomes the process exit code; its destruction performs
// the clean-up at exit.
#pragma once

#include <cstdint>
#include <string>

#include "package/PackageContext.h"
#include "support/SelfDelete.h"
#include "ui/WaitDialog.h"

namespace setup {

class SettingsDocument;
class SetupConfiguration;

// Exit codes of the run.
constexpr int32_t kExitDone = 0;
constexpr int32_t kExitMandatoryMissing = 1;
constexpr int32_t kExitRestartPending = -1;

class SetupApplication {
public:
    SetupApplication();
    // Clean-up at exit first, then the wait dialog and the package context.
    virtual ~SetupApplication();
    SetupApplication(const SetupApplication&) = delete;
    SetupApplication& operator=(const SetupApplication&) = delete;

    // Kept for compatibility of the object's interface; nothing calls it.
    virtual void OnPrerequisitesSelected(const std::wstring& text);

    // Carries out the whole run and stores its outcome in ExitCode.
    int Run();

    int32_t ExitCode = kExitDone;
    bool Silent = false;
    PackageContext Package;
    WaitDialogHolder Wait;
    CleanupLists Cleanup;  // the clean-up root, the files to delete, the batch targets
    std::wstring ProgramPath;
    std::wstring SettingsPath;
    std::wstring ProgramFolder;

private:
    void RunSequence(SettingsDocument& document);
    int32_t RunPrerequisiteChain(SetupConfiguration& configuration);
    void DetectAll(SetupConfiguration& configuration);
};

// The program's own executable path.
std::wstring GetModulePath();
// The executable's file name without its last extension.
std::wstring GetProgramBaseName();
// The settings path for an executable path: its folder, its base name, ".ini".
std::wstring SettingsPathFor(const std::wstring& programPath);

// Turns logging on when the PREREQ_CHAINER section names a log file, with the
// path exactly as written (relative paths follow the current folder).
int ReadLogSetting(const SettingsDocument& document);
// Fills the clean-up lists from PREREQ_CHAINER; nothing without that section.
int ReadCleanupLists(SetupApplication& application, const SettingsDocument& document);

// Waits without time limit until Windows Installer's "Global\_MSIExecute"
// mutex is free, leaving it free. 0 when the run may go on (also when there is
// no such mutex), 1 when it cannot be opened or waited on.
int WaitForInstallerIdle();

}  // namespace setup
