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
#include "ui/ProgressSink.h"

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
};

// The downloads of a run and the files to delete at its end.
struct DownloadManager {
    std::wstring DownloadFolder;  // with a final backslash
    std::vector<DownloadItem> Items;
    CredentialProvider* Credentials = nullptr;
    ProgressSink* Listener = nullptr;
    uint32_t LastError = 0;
    std::vector<std::wstring> DownloadedFiles;

    void AddDownloadItem(const std::wstring& url, int32_t expectedSize, int32_t prerequisiteIndex,
                         const std::wstring& folderSpec);
    // 0 when the download succeeded, 5 otherwise; the Downloader's result in LastError.
    int StartDownload(size_t itemIndex);
    // The download folder, the subfolder of the folder spec, and its file name
    // (after "?") or the one derived from the url.
    std::wstring TargetPath(const std::wstring& url, const std::wstring& folderSpec) const;
    // Deletes the downloaded files and the folders they leave empty below the
    // download folder.
    void CleanupDownloads();
};

class PrerequisiteRunner : public PrerequisiteResearcher, public ProgressSink {
public:
    PrerequisiteRunner(SetupConfiguration& configuration, PackageContext& package, RegistryStore& store);
    ~PrerequisiteRunner() override;
    PrerequisiteRunner(const PrerequisiteRunner&) = delete;
    PrerequisiteRunner& operator=(const PrerequisiteRunner&) = delete;

    int32_t EffectiveState(int index) const;
    int32_t GetAction(int index) const;
    void SelectByState(int index);
    void UpdateDownloadedFlag(int index);
    bool TargetExists(const std::wstring& url, const std::wstring& folderSpec, int32_t expectedSize) const;
    std::wstring TargetPath(const std::wstring& url, const std::wstring& folderSpec) const {
        return downloads_.TargetPath(url, folderSpec);
    }

    // The three steps; each takes the UI sink, or none in silent mode.
    int DownloadPrerequisites(ProgressSink* uiSink);
    void OpenPrerequisiteSites(ProgressSink* uiSink);
    void BuildInstallQueue();
    int RunInstallQueue(ProgressSink* uiSink);
    // The basic-UI sequence of the three steps, reporting to uiSink.
    int RunPrerequisitePipeline(ProgressSink& uiSink);

    bool ResearchOne(int32_t index) override;
    void ResearchAll();
    bool MandatoryOk() const;

    bool RestartRequired() const { return queue_.RestartRequired(); }
    bool RestartRefused() const { return queue_.RestartRefused(); }
    // Windows is ending the session: no further installer starts.
    void SetAbort() { abort_ = true; }
    bool Aborted() const { return abort_; }

    const InstallQueue& Queue() const { return queue_; }
    const DownloadManager& Downloads() const { return downloads_; }

    // The sink the runner hands to each Downloader: it forwards the cancel and
    // pause questions to the UI sink and ignores every report.
    void SetRange(uint64_t) override {}
    void BeginItem(uint32_t, const wchar_t*) override {}
    void Finish(int32_t) override {}
    void SetStatusText(const wchar_t*) override {}
    void AddProgress(uint32_t) override {}
    bool IsCanceled() override;
    bool IsPaused() override;
    void ReportFailure(int32_t, uint32_t) override {}
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override {}
    void NotifyValue(uint32_t) override {}

private:
    int PrerequisiteCount() const;
    // Whether the downloaded file passes the size, MD5 or signature check.
    bool AcceptDownload(const DownloadItem& item, const std::wstring& target);

    SetupConfiguration& configuration_;
    PackageContext& package_;
    DownloadManager downloads_;
    InstallQueue queue_;
    ProgressSink* uiSink_ = nullptr;
    std::atomic<bool> abort_{false};
};

// Writes "[InternetShortcut]" and "URL=<url>" into a unique ".url" file in the
// temporary folder and opens it with the shell.
void OpenUrlShortcut(const std::wstring& url);

}  // namespace setup
