// Everything after detection: what is to be done with each prerequisite, the
// download (with size, MD5 and signature checks), the web sites opened for
// prerequisites fetched by hand, and the install queue; plus the re-detection
// for restart decisions and the final mandatory check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "chain/InstallQueue.h"
#include "support/ProgressSink.h"

namespace setup {

class CredentialProvider;
class PackageContext;
class RegistryStore;
class SetupConfiguration;

struct DownloadItem {
    std::wstring Url;
    int32_t ExpectedSize = 0;  // 0: no size check
    uint32_t Status = 4;       // 0 once downloaded
    int32_t PrerequisiteIndex = 0;
    std::wstring FolderSpec;
    std::wstring Target;       // the prerequisite's own target path
};

// The downloads of a run and the files to delete at its end.
struct DownloadManager {
    std::wstring DownloadFolder;  // with a final backslash
    std::vector<DownloadItem> Items;
    CredentialProvider* Credentials = nullptr;
    uint32_t LastError = 0;
    std::vector<std::wstring> DownloadedFiles;

    void AddDownloadItem(const std::wstring& url, int32_t expectedSize, int32_t prerequisiteIndex,
                         const std::wstring& folderSpec, const std::wstring& target);
    // Downloads the item to its target, reporting to listener (may be none):
    // 0 when the download succeeded, 5 otherwise; the Downloader's result in
    // LastError.
    int StartDownload(size_t itemIndex, ProgressSink* listener);
    // The download folder, the subfolder of the folder spec, and its file name
    // (after "?") or the one derived from the url, made usable (UsableFileName).
    std::wstring TargetPath(const std::wstring& url, const std::wstring& folderSpec) const;
    // Deletes the downloaded files and the folders they leave empty below the
    // download folder.
    void CleanupDownloads();
};

// How the steps of a run ended; the run turns it into its exit code, the
// progress dialog into its end code.
enum class RunVerdict {
    Done,              // every mandatory prerequisite is there now
    MandatoryMissing,  // a mandatory prerequisite is still missing
    Restart,           // an installer called for a restart (whether or not the user refused it)
};

class PrerequisiteRunner : public PrerequisiteResearcher {
public:
    PrerequisiteRunner(SetupConfiguration& configuration, PackageContext& package, RegistryStore& store);
    ~PrerequisiteRunner() override;
    PrerequisiteRunner(const PrerequisiteRunner&) = delete;
    PrerequisiteRunner& operator=(const PrerequisiteRunner&) = delete;

    int32_t EffectiveState(int index) const;
    int32_t GetAction(int index) const;
    void SelectByState(int index);
    void UpdateDownloadedFlag(int index);
    // Whether the prerequisite's installer is at hand: a "file://" url always;
    // otherwise a file at its target that passed the checks of a download in
    // this run, or passes them now. A file found there that fails them is
    // deleted.
    bool TargetExists(int index);
    std::wstring TargetPath(const std::wstring& url, const std::wstring& folderSpec) const {
        return downloads_.TargetPath(url, folderSpec);
    }
    // The prerequisite's own download target: TargetPath of its url and
    // folder spec, unless an earlier prerequisite has that path already (the
    // file system's way, without regard to case); then the same name in a
    // subfolder named by its number. Empty for prerequisites that download
    // nothing ("file://" urls and other sources).
    const std::wstring& TargetOf(int index) const { return records_[static_cast<size_t>(index)].Target; }

    // The three steps; each takes the UI sink, or none in silent mode. With a
    // UI sink, each download asks it through a DownloadCancelForwarder
    // whether to stop; without one, downloads report to nobody.
    int DownloadPrerequisites(ProgressSink* uiSink);
    void OpenPrerequisiteSites(ProgressSink* uiSink);
    void BuildInstallQueue();
    int RunInstallQueue(ProgressSink* uiSink);
    // The basic-UI sequence of the three steps, reporting to uiSink.
    int RunPrerequisitePipeline(ProgressSink& uiSink);

    bool ResearchOne(int32_t index) override;
    // Re-detects every selected prerequisite, and every one whose download
    // failed, so that MandatoryOk sees what is still missing.
    void ResearchAll();
    // False while a mandatory ("m") prerequisite is selected, or its download
    // failed or was rejected and it is still not installed.
    bool MandatoryOk() const;
    // The verdict once the steps are over: Restart when a restart was called
    // for (nothing is detected again then); otherwise every prerequisite is
    // detected again and MandatoryOk decides.
    RunVerdict FinishRun();

    bool RestartRequired() const { return queue_.RestartRequired(); }
    bool RestartRefused() const { return queue_.RestartRefused(); }
    // Windows is ending the session: no further installer starts.
    void SetAbort() { abort_ = true; }
    bool Aborted() const { return abort_; }

    const InstallQueue& Queue() const { return queue_; }
    const DownloadManager& Downloads() const { return downloads_; }

private:
    // What the runner keeps per prerequisite besides its record.
    struct DownloadRecord {
        std::wstring Target;    // see TargetOf
        bool Accepted = false;  // the file at Target passed the checks in this run
        bool Failed = false;    // its download failed or was rejected in this run
    };

    int PrerequisiteCount() const;
    void AssignTargets();
    // Whether a freshly downloaded file passes the size, MD5 or signature check.
    bool AcceptDownload(int index);
    // The same checks for a file found at the target before any download; a
    // file that fails them is deleted.
    bool AcceptFoundFile(int index);

    SetupConfiguration& configuration_;
    PackageContext& package_;
    DownloadManager downloads_;
    std::vector<DownloadRecord> records_;
    InstallQueue queue_;
    std::atomic<bool> abort_{false};
};

// Writes "[InternetShortcut]" and "URL=<url>" into a unique ".url" file in the
// temporary folder and opens it with the shell.
void OpenUrlShortcut(const std::wstring& url);

}  // namespace setup
