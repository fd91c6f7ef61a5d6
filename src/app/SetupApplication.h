// The application object: one per process, owned by the entry function. Its
// Run finds the settings file beside the program, loads it and carries out the
// run; its ExitCode becomes the process exit code.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

class SettingsDocument;

class SetupApplication {
public:
    SetupApplication();
    virtual ~SetupApplication();
    SetupApplication(const SetupApplication&) = delete;
    SetupApplication& operator=(const SetupApplication&) = delete;

    // Kept for compatibility of the object's interface; nothing calls it.
    virtual void OnPrerequisitesSelected(const std::wstring& text);

    // Carries out the whole run and stores its outcome in ExitCode.
    int Run();

    int32_t ExitCode = 0;
    bool Silent = false;
    std::wstring ProgramPath;
    std::wstring SettingsPath;
    std::wstring ProgramFolder;
    std::wstring CleanupRoot;

private:
    void RunSequence(SettingsDocument& document);
};

// The program's own executable path.
std::wstring GetModulePath();
// The executable's file name without its last extension.
std::wstring GetProgramBaseName();

// Turns logging on when the PREREQ_CHAINER section names a log file, with the
// path exactly as written (relative paths follow the current folder).
int ReadLogSetting(const SettingsDocument& document);

// The settings path for an executable path: its folder, its base name, ".ini".
std::wstring SettingsPathFor(const std::wstring& programPath);

}  // namespace setup
