// The installers a run starts, in the order of their prerequisites: each is
// launched and waited for, its exit code is logged and recorded in the
// registry store, and a restart of Windows follows when its prerequisite calls
// for one (at once in silent mode, after a yes-or-no question otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/SettingsRecords.h"

namespace setup {

class RegistryStore;

// Answers, for reboot mode 2, whether a prerequisite is now detected with an
// acceptable version. The runner implements it.
class PrerequisiteResearcher {
public:
    virtual ~PrerequisiteResearcher() = default;
    virtual bool ResearchOne(int32_t prerequisiteIndex) = 0;
};

// Results of LaunchAndReboot.
enum LaunchOutcome : int {
    kLaunchDone = 0,           // the installer ran; no restart is due
    kLaunchFailed = 1,         // the installer could not be started
    kLaunchRestartDue = 2,     // a restart was due, whether or not it happened
};

struct InstallQueueItem {
    std::wstring InstallerPath;    // started as it is
    std::wstring Arguments;        // expanded at launch
    std::wstring Name;             // the prerequisite's name, for status texts
    int32_t RebootMode = kRebootNever;  // a RebootMode
    std::wstring ReturnValueName;  // value name of the exit code's record
    int32_t PrerequisiteIndex = 0;
};

// Whether the queue waits 2 s after an installer that ended with code: 3010
// (restart wanted) and codes with both top bits set (crashes such as
// 0xC0000005), so that what the installer started can settle.
bool PausesAfterExitCode(uint32_t code);

class InstallQueue {
public:
    // Neither the store nor the researcher is owned; both outlive the queue.
    InstallQueue(RegistryStore* store, PrerequisiteResearcher* researcher)
        : store_(store), researcher_(researcher) {}
    InstallQueue(const InstallQueue&) = delete;
    InstallQueue& operator=(const InstallQueue&) = delete;

    void AddInstallItem(const std::wstring& installerPath, const std::wstring& arguments, const std::wstring& name,
                        int32_t rebootMode, int32_t prerequisiteIndex, const std::wstring& returnValueName);
    void Clear() { items_.clear(); }
    size_t Count() const { return items_.size(); }
    const InstallQueueItem& Item(size_t index) const { return items_.at(index); }

    // Starts the item's installer from its own folder and waits for it; logs
    // and records its exit code (0 when it could not start). True when the
    // shell started it.
    bool LaunchInstallItem(size_t index);
    bool NeedsReboot(const InstallQueueItem& item);
    // kLaunchFailed, kLaunchDone, or kLaunchRestartDue after setting restart
    // required and asking (unless quiet) and restarting.
    int LaunchAndReboot(size_t index, bool quiet);
    // Unless quiet, asks the user first; No sets restart refused. True when
    // Windows accepted the restart request.
    bool AskAndReboot(bool quiet);
    // Asks Windows to restart (forced, planned installation reason). The
    // program goes on and ends its run normally.
    bool RebootSystem();
    // Ends the shell's explorer processes before a restart on Windows 9x.
    void TerminateExplorer();

    bool RestartRequired() const { return restartRequired_; }
    bool RestartRefused() const { return restartRefused_; }

private:
    RegistryStore* store_;
    std::vector<InstallQueueItem> items_;
    bool restartRefused_ = false;
    bool restartRequired_ = false;
    PrerequisiteResearcher* researcher_;
};

}  // namespace setup
