#include "chain/PrerequisiteRunner.h"

#include <windows.h>
#include <shellapi.h>

#include "chain/ResumeAtLogon.h"
#include "detect/Properties.h"
#include "net/Authenticode.h"
#include "net/CredentialProvider.h"
#include "net/Downloader.h"
#include "net/Md5Digest.h"
#include "net/Url.h"
#include "package/PackageContext.h"
#include "settings/SearchTask.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/ErrorText.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Resources.h"
#include "support/SetupLog.h"
#include "support/Text.h"
#include "ui/resource.h"

namespace setup {

namespace {

bool HasLetter(const std::wstring& options, wchar_t letter) { return ContainsChar(options, letter); }

// The MD5 text names the file when its first 32 characters are the digest in
// hexadecimal (upper-case letters count as their lower-case forms).
bool Md5Matches(const std::wstring& expected, const char digest[33]) {
    if (expected.size() < 32) return false;
    for (size_t i = 0; i < 32; ++i) {
        wchar_t c = expected[i];
        if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != static_cast<wchar_t>(digest[i])) return false;
    }
    return true;
}

}  // namespace

// --- downloads -----------------------------------------------------------

void DownloadManager::AddDownloadItem(const std::wstring& url, int32_t expectedSize, int32_t prerequisiteIndex,
                                      const std::wstring& folderSpec) {
    DownloadItem item;
    item.Url = url;
    item.ExpectedSize = expectedSize;
    item.PrerequisiteIndex = prerequisiteIndex;
    item.FolderSpec = folderSpec;
    Items.push_back(item);
}

int DownloadManager::StartDownload(size_t itemIndex) {
    DownloadItem& item = Items[itemIndex];
    Downloader downloader(Listener, DownloadFolder, Credentials);
    if (item.ExpectedSize > 0) downloader.SetSizeLimit(static_cast<uint32_t>(item.ExpectedSize));
    LastError = downloader.Start(item.Url, TargetPath(item.Url, item.FolderSpec), nullptr, true);
    if (LastError != 0) return 5;
    item.Status = 0;
    return 0;
}

std::wstring DownloadManager::TargetPath(const std::wstring& url, const std::wstring& folderSpec) const {
    std::wstring path = DownloadFolder;
    AddTrailingBackslash(path);
    size_t question = folderSpec.find(L'?');
    path += question == std::wstring::npos ? folderSpec : folderSpec.substr(0, question);
    AddTrailingBackslash(path);
    const std::wstring name = question == std::wstring::npos ? std::wstring() : folderSpec.substr(question + 1);
    path += name.empty() ? FileNameFromUrl(url) : name;
    return path;
}

void DownloadManager::CleanupDownloads() {
    for (const std::wstring& path : DownloadedFiles) {
        ::DeleteFileW(path.c_str());
        RemoveEmptyFolders(GetParentFolder(path), DownloadFolder);
    }
    DownloadedFiles.clear();
    Items.clear();
}

// --- the runner ------------------------------------------------------------

PrerequisiteRunner::PrerequisiteRunner(SetupConfiguration& configuration, PackageContext& package,
                                       RegistryStore& store)
    : configuration_(configuration), package_(package), queue_(&store, this) {
    downloads_.DownloadFolder = GetDownloadFolder(configuration_);
    AddTrailingBackslash(downloads_.DownloadFolder);
    downloads_.Credentials = &ProcessCredentials();
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        UpdateDownloadedFlag(i);
        SelectByState(i);
    }
}

PrerequisiteRunner::~PrerequisiteRunner() {
    queue_.Clear();
    downloads_.CleanupDownloads();
}

int PrerequisiteRunner::PrerequisiteCount() const { return static_cast<int>(configuration_.Prerequisites.size()); }

int32_t PrerequisiteRunner::EffectiveState(int index) const {
    const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(index)];
    if (p.State == kStateMustDownload && p.Downloaded) return kStateDownloaded;
    return p.State;
}

int32_t PrerequisiteRunner::GetAction(int index) const {
    if (!configuration_.Prerequisites[static_cast<size_t>(index)].Selected) return kStateNotSelected;
    return EffectiveState(index);
}

void PrerequisiteRunner::SelectByState(int index) {
    const int32_t state = EffectiveState(index);
    const bool wanted = state == kStateInstallFromFile || state == kStateMustDownload ||
                        state == kStateDownloadFromSite || state == kStateDownloaded;
    SelectPrerequisite(configuration_, index, wanted);
}

void PrerequisiteRunner::UpdateDownloadedFlag(int index) {
    const int32_t state = EffectiveState(index);
    if (state != kStateMustDownload && state != kStateDownloaded) return;
    PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(index)];
    p.Downloaded = TargetExists(p.Source, p.Folder, p.ExactSize);
}

bool PrerequisiteRunner::TargetExists(const std::wstring& url, const std::wstring& folderSpec,
                                      int32_t expectedSize) const {
    if (!FileUrlPath(url).empty()) return true;
    WIN32_FIND_DATAW entry;
    UniqueFind found(::FindFirstFileW(TargetPath(url, folderSpec).c_str(), &entry));
    if (!found) return false;
    return expectedSize == 0 || static_cast<uint32_t>(expectedSize) == entry.nFileSizeLow;
}

bool PrerequisiteRunner::AcceptDownload(const DownloadItem& item, const std::wstring& target) {
    const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(item.PrerequisiteIndex)];
    if (item.ExpectedSize != 0 && QueryFileSize(target) != static_cast<uint32_t>(item.ExpectedSize)) {
        LogText(L"Downloaded file was rejected.(Invalid size or MD5).");
        return false;
    }
    if (!p.MD5.empty()) {
        char digest[33] = {};
        if (!FileMd5Hex(target, digest) || !Md5Matches(p.MD5, digest)) {
            LogText(L"Downloaded file was rejected.(Invalid size or MD5).");
            return false;
        }
        return true;
    }
    // Without an MD5 to vouch for it, downloaded code must carry a valid
    // signature before it is run.
    if (VerifyFileSignature(target) != 0) {
        LogText(L"Downloaded file was rejected.(Invalid signature).");
        return false;
    }
    return true;
}

int PrerequisiteRunner::DownloadPrerequisites(ProgressSink* uiSink) {
    downloads_.Items.clear();
    downloads_.DownloadedFiles.clear();
    downloads_.Listener = uiSink ? this : nullptr;
    uiSink_ = uiSink;
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        if (EffectiveState(i) != kStateMustDownload) continue;
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        downloads_.AddDownloadItem(p.Source, p.ExactSize, i, p.Folder);
    }
    const std::wstring status = uiSink ? LoadResourceText(IDS_DOWNLOADING) : std::wstring();
    const int32_t keepFiles = configuration_.GeneralOptions.KeepFiles;
    for (size_t k = 0; k < downloads_.Items.size(); ++k) {
        const DownloadItem& item = downloads_.Items[k];
        PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(item.PrerequisiteIndex)];
        if (uiSink) {
            if (uiSink->IsCanceled()) {
                LogText(L"Download was canceled.");
                return 0;
            }
            uiSink->SetStatusText(FormatTemplate(status, {p.Name}).c_str());
        }
        LogText(L"Starting download of:", p.Name);
        downloads_.StartDownload(k);
        if (item.Status != 0) {
            LogText(L"Download failed. Error:", ErrorText(downloads_.LastError));
            SelectPrerequisite(configuration_, item.PrerequisiteIndex, false);
            continue;
        }
        LogText(L"Download completed succesfully.");
        const std::wstring target = TargetPath(item.Url, item.FolderSpec);
        if (keepFiles != kKeepComplete && keepFiles != kKeepPrereqs) downloads_.DownloadedFiles.push_back(target);
        if (AcceptDownload(item, target)) {
            LogText(L"Downloaded file was accepted.");
            p.Downloaded = true;
            continue;
        }
        ::DeleteFileW(target.c_str());
        RemoveEmptyFolders(GetParentFolder(target), downloads_.DownloadFolder);
        return 5;
    }
    return 0;
}

void OpenUrlShortcut(const std::wstring& url) {
    wchar_t folder[MAX_PATH];
    if (::GetTempPathW(MAX_PATH, folder) == 0) return;
    wchar_t unique[MAX_PATH];
    if (::GetTempFileNameW(folder, L"URL", 0, unique) == 0) return;
    ::DeleteFileW(unique);
    const std::wstring path = std::wstring(unique) + L".url";
    UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string content = "[InternetShortcut]\r\nURL=" + ToAnsi(url) + "\r\n";
    DWORD written = 0;
    const bool ok = ::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size();
    file.Reset();
    if (ok) ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW);
}

void PrerequisiteRunner::OpenPrerequisiteSites(ProgressSink* uiSink) {
    RegisterResumeAtLogon(ResumeCommandPath, ResumeCommandArguments);
    const std::wstring status = uiSink ? LoadResourceText(IDS_OPENING_SITE) : std::wstring();
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        if (GetAction(i) != kStateDownloadFromSite) continue;
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        if (uiSink) {
            if (uiSink->IsCanceled()) return;
            uiSink->SetStatusText(FormatTemplate(status, {p.Name}).c_str());
        }
        LogText(L"Launching URL:", p.Source);
        OpenUrlShortcut(p.Source);
    }
}

void PrerequisiteRunner::BuildInstallQueue() {
    // "b" is tested first here, "q" first by the run: with both, the run is
    // silent and the installers get their basic-UI command lines.
    const bool basicUi = HasLetter(configuration_.GeneralOptions.Options, L'b');
    queue_.Clear();
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        const std::wstring& commandLine = basicUi ? p.BasicUiCommandLine : p.NoUiCommandLine;
        int32_t reboot = kRebootNever;
        if (HasLetter(p.Options, L'r')) reboot = HasLetter(p.Options, L'R') ? kRebootWhenDetected : kRebootAlways;
        const int32_t action = GetAction(i);
        if (action == kStateInstallFromFile) {
            queue_.AddInstallItem(package_.ResolvePackageFile(p.Source), commandLine, p.Name, reboot, i,
                                  p.RetValPropName);
        } else if (action == kStateDownloaded) {
            std::wstring path = FileUrlPath(p.Source);
            if (path.empty()) path = TargetPath(p.Source, p.Folder);
            queue_.AddInstallItem(path, ExpandProperties(commandLine, false), p.Name, reboot, i, p.RetValPropName);
        }
    }
    RegisterResumeAtLogon(ResumeCommandPath, ResumeCommandArguments);
}

int PrerequisiteRunner::RunInstallQueue(ProgressSink* uiSink) {
    BuildInstallQueue();
    const std::wstring status = uiSink ? LoadResourceText(IDS_INSTALLING) : std::wstring();
    for (size_t k = 0; k < queue_.Count() && !abort_; ++k) {
        if (uiSink) {
            if (uiSink->IsCanceled()) break;
            uiSink->SetStatusText(FormatTemplate(status, {queue_.Item(k).Name}).c_str());
        }
        const int outcome = queue_.LaunchAndReboot(k, uiSink == nullptr);
        if (outcome == kLaunchFailed || outcome == kLaunchRestartDue) break;
    }
    return 0;
}

int PrerequisiteRunner::RunPrerequisitePipeline(ProgressSink& uiSink) {
    uint32_t steps = 0;
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const int32_t state = EffectiveState(i);
        if (state == kStateInstallFromFile || state == kStateDownloadFromSite || state == kStateDownloaded) {
            steps += 1;
        } else if (state == kStateMustDownload) {
            steps += 2;  // download, then install
        }
    }
    uiSink.SetRange(static_cast<uint64_t>(steps) + 1);
    uiSink.BeginItem(steps, nullptr);
    DownloadPrerequisites(&uiSink);
    if (uiSink.IsCanceled()) return 0;
    OpenPrerequisiteSites(&uiSink);
    if (uiSink.IsCanceled()) return 0;
    RunInstallQueue(&uiSink);
    uiSink.Finish(1);
    return 0;
}

bool PrerequisiteRunner::ResearchOne(int32_t index) {
    DetectPrerequisite(configuration_, index, true);
    UpdateDownloadedFlag(index);
    return EffectiveState(index) == kStateInstalled;
}

void PrerequisiteRunner::ResearchAll() {
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const int32_t action = GetAction(i);
        if (action == kStateNotSelected || action == kStateNotApplicable) continue;
        DetectPrerequisite(configuration_, i, true);
        UpdateDownloadedFlag(i);
        SelectByState(i);
    }
}

bool PrerequisiteRunner::MandatoryOk() const {
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        if (HasLetter(configuration_.Prerequisites[static_cast<size_t>(i)].Options, L'm') &&
            GetAction(i) != kStateNotSelected)
            return false;
    }
    return true;
}

bool PrerequisiteRunner::IsCanceled() {
    if (!uiSink_ || !uiSink_->IsCanceled()) return false;
    LogText(L"Download was canceled.");
    return true;
}

bool PrerequisiteRunner::IsPaused() { return uiSink_ ? uiSink_->IsPaused() : false; }

}  // namespace setup
