#include "chain/PrerequisiteRunner.h"

#include <windows.h>
#include <shellapi.h>

#include <optional>

#include "chain/DownloadCancelForwarder.h"
#include "chain/ResumeAtLogon.h"
#include "detect/CriterionAnswers.h"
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
#include "support/ComAndControls.h"
#include "support/ErrorText.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/ResourceIds.h"
#include "support/Resources.h"
#include "support/SetupLog.h"
#include "support/Text.h"

namespace setup {

namespace {

// The MD5 text names the file when its first 32 characters are the digest in
// hexadecimal (upper-case letters count as their lower-case forms).
bool Md5Matches(const std::wstring& expected, const char digest[33]) {
    // A shorter text cannot match, and leaving here keeps expected[i] within the string in the
    // loop.
    if (expected.size() < 32) return false;
    for (size_t i = 0; i < 32; ++i) {
        wchar_t c = expected[i];
        if (c >= L'A' && c <= L'F') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != static_cast<wchar_t>(digest[i])) return false;
    }
    return true;
}

enum class FileVerdict { Accepted, WrongSizeOrMd5, BadSignature };

// The checks an installer from the network passes before it runs, the same
// for a fresh download and for a file that already lies at the target: the
// size when one is given; then the MD5 when one is given, else a valid
// signature.
FileVerdict CheckInstallerFile(const PrerequisiteRecord& p, const std::wstring& path) {
    // The size goes first because it is cheap: a mismatch is settled without hashing the file.
    // Zero means that no size was given.
    if (p.ExactSize != 0 && QueryFileSize(path) != static_cast<uint32_t>(p.ExactSize))
        return FileVerdict::WrongSizeOrMd5;
    // A given MD5 decides alone, so an unsigned installer passes when its digest matches. A file
    // whose digest cannot be computed counts as a mismatch.
    if (!p.MD5.empty()) {
        char digest[33] = {};
        return FileMd5Hex(path, digest) && Md5Matches(p.MD5, digest) ? FileVerdict::Accepted
                                                                       : FileVerdict::WrongSizeOrMd5;
    }
    // Without an MD5 to vouch for it, code from the network must carry a
    // valid signature before it is run.
    return VerifyFileSignature(path) == 0 ? FileVerdict::Accepted : FileVerdict::BadSignature;
}

}  // namespace

// --- downloads -----------------------------------------------------------

void DownloadManager::AddDownloadItem(const std::wstring& url, int32_t expectedSize, int32_t prerequisiteIndex,
                                      const std::wstring& folderSpec, const std::wstring& target) {
    DownloadItem item;
    item.Url = url;
    item.ExpectedSize = expectedSize;
    item.PrerequisiteIndex = prerequisiteIndex;
    item.FolderSpec = folderSpec;
    item.Target = target;
    Items.push_back(item);
}

// Returns 5 on failure and leaves the reason in LastError. The item's Status becomes 0 only on
// success, and DownloadPrerequisites goes by that rather than by the result.
int DownloadManager::StartDownload(size_t itemIndex, ProgressSink* listener) {
    DownloadItem& item = Items[itemIndex];
    Downloader downloader(listener, DownloadFolder, Credentials);
    if (item.ExpectedSize > 0) downloader.SetSizeLimit(static_cast<uint32_t>(item.ExpectedSize));
    LastError = downloader.Start(item.Url, item.Target, nullptr, true);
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
    std::wstring name = question == std::wstring::npos ? std::wstring() : folderSpec.substr(question + 1);
    // A login written in the url is for the server alone: the file name,
    // and every log line that shows it, never holds it.
    if (name.empty()) name = FileNameFromUrl(UrlWithoutLogin(url));
    // Only the last component is a file name; folders given before it stay.
    const size_t separator = name.rfind(L'\\');
    const size_t start = separator == std::wstring::npos ? 0 : separator + 1;
    path += name.substr(0, start);
    path += UsableFileName(name.substr(start));
    return path;
}

// Covers just the files listed as temporary; downloads to be kept never enter DownloadedFiles.
// Each file goes before its folder is looked at, since the folder can only be empty afterwards.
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
    // The targets must be known before the loop: UpdateDownloadedFlag looks for each file at its
    // target and deletes one that fails the checks, so even construction can change the disk.
    AssignTargets();
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        UpdateDownloadedFlag(i);
        SelectByState(i);
    }
}

// Temporary downloads stay on disk until here because the queue runs them from their targets. The
// runner must therefore live until the last installer has ended.
PrerequisiteRunner::~PrerequisiteRunner() {
    queue_.Clear();
    downloads_.CleanupDownloads();
}

int PrerequisiteRunner::PrerequisiteCount() const { return static_cast<int>(configuration_.Prerequisites.size()); }

void PrerequisiteRunner::AssignTargets() {
    // Two prerequisites whose targets name one file would share it: the later
    // download would overwrite the earlier, both would run the later
    // installer, and the checks of one would judge, and could delete, the
    // file of the other. That happens with two extension-less urls on one
    // host (both named after the host), and with one folder written two ways
    // ("sub" and "sub/", "SUB\", "x\..\sub"), so targets are compared as the
    // file system resolves them. The later one moves to a subfolder named by
    // its number (stable from run to run), under the same name.
    records_.assign(configuration_.Prerequisites.size(), DownloadRecord());
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        // Packaged files and file: urls are used where they are, so their records keep an empty
        // target, which equals no wanted path.
        if (p.SourceKind != kSourceUrl || !FileUrlPath(p.Source).empty()) continue;
        const std::wstring wanted = TargetPath(p.Source, p.Folder);
        std::wstring target = wanted;
        // The first round tests the wanted path itself. If the third prerequisite (i = 2) wants
        // C:\Temp\host and an earlier one has it, number is 3 and the next candidate is
        // C:\Temp\3\host; were that taken too, C:\Temp\4\host would follow. Each candidate is
        // built from wanted, so the numbers do not nest, and the search ends because only i
        // earlier targets exist.
        for (int number = i + 1;; ++number) {
            bool taken = false;
            for (int earlier = 0; earlier < i && !taken; ++earlier)
                taken = SamePath(records_[static_cast<size_t>(earlier)].Target, target);
            if (!taken) break;
            const size_t separator = wanted.rfind(L'\\');
            target = wanted.substr(0, separator + 1) + UnsignedText(static_cast<uint32_t>(number)) + L"\\" + wanted.substr(separator + 1);
        }
        records_[static_cast<size_t>(i)].Target = target;
    }
}

// The Downloaded flag overrides only the must-download state. Once detection finds the
// prerequisite installed, that state wins, although the installer file may still lie at its
// target.
int32_t PrerequisiteRunner::EffectiveState(int index) const {
    const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(index)];
    if (p.State == kStateMustDownload && p.Downloaded) return kStateDownloaded;
    return p.State;
}

// Selection masks the state: a deselected prerequisite gives kStateNotSelected whatever detection
// found.
int32_t PrerequisiteRunner::GetAction(int index) const {
    if (!configuration_.Prerequisites[static_cast<size_t>(index)].Selected) return kStateNotSelected;
    return EffectiveState(index);
}

// The four states listed are those with work left; any other, such as installed, is deselected.
// After the installations this is how a prerequisite that has since arrived drops out of the run.
void PrerequisiteRunner::SelectByState(int index) {
    const int32_t state = EffectiveState(index);
    const bool wanted = state == kStateInstallFromFile || state == kStateMustDownload ||
                        state == kStateDownloadFromSite || state == kStateDownloaded;
    SelectPrerequisite(configuration_, index, wanted);
}

void PrerequisiteRunner::UpdateDownloadedFlag(int index) {
    const int32_t state = EffectiveState(index);
    // Both states pass because the flag itself turns one into the other: when a downloaded file
    // has vanished, the record must be able to fall back to must-download.
    if (state != kStateMustDownload && state != kStateDownloaded) return;
    configuration_.Prerequisites[static_cast<size_t>(index)].Downloaded = TargetExists(index);
}

bool PrerequisiteRunner::TargetExists(int index) {
    const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(index)];
    // A file: url names the installer directly, so there is no target to look for.
    if (!FileUrlPath(p.Source).empty()) return true;
    DownloadRecord& record = records_[static_cast<size_t>(index)];
    WIN32_FIND_DATAW entry;
    if (!UniqueFind(::FindFirstFileW(record.Target.c_str(), &entry))) {
        // The acceptance belonged to the file that is gone; another one appearing at this path has
        // to pass the checks again.
        record.Accepted = false;
        return false;
    }
    // A file accepted earlier in this run is not checked again: re-detection
    // must never delete the installer it has just vouched for.
    return record.Accepted || AcceptFoundFile(index);
}

// A rejected file is left in place here and deleted by DownloadPrerequisites, whereas
// AcceptFoundFile deletes it itself.
bool PrerequisiteRunner::AcceptDownload(int index) {
    const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(index)];
    DownloadRecord& record = records_[static_cast<size_t>(index)];
    switch (CheckInstallerFile(p, record.Target)) {
        case FileVerdict::Accepted:
            record.Accepted = true;
            return true;
        case FileVerdict::WrongSizeOrMd5:
            LogText(L"Downloaded file was rejected.(Invalid size or MD5).");
            return false;
        case FileVerdict::BadSignature:
            LogText(L"Downloaded file was rejected.(Invalid signature).");
            return false;
    }
    return false;
}

bool PrerequisiteRunner::AcceptFoundFile(int index) {
    // The download folder may be writable by programs with fewer rights than
    // this one, which runs installers elevated: a file found there is no more
    // trusted than a fresh download.
    const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(index)];
    DownloadRecord& record = records_[static_cast<size_t>(index)];
    const FileVerdict verdict = CheckInstallerFile(p, record.Target);
    if (verdict == FileVerdict::Accepted) {
        record.Accepted = true;
        return true;
    }
    LogText(verdict == FileVerdict::BadSignature ? L"Existing file was rejected and deleted.(Invalid signature):"
                                                 : L"Existing file was rejected and deleted.(Invalid size or MD5):",
            record.Target);
    ::DeleteFileW(record.Target.c_str());
    RemoveEmptyFolders(GetParentFolder(record.Target), downloads_.DownloadFolder);
    return false;
}

// The result is 5 only when a file arrived and failed its checks, and the items after it are then
// not tried. A failed transfer merely drops its own prerequisite and the loop goes on. A cancel
// returns 0 like success, so callers that care must ask the sink again, as RunPrerequisitePipeline
// does.
int PrerequisiteRunner::DownloadPrerequisites(ProgressSink* uiSink) {
    downloads_.Items.clear();
    downloads_.DownloadedFiles.clear();
    // Declared outside the loop so that listener stays valid for every transfer. In silent mode it
    // stays empty and the downloader gets a null listener.
    std::optional<DownloadCancelForwarder> forwarder;
    if (uiSink) forwarder.emplace(*uiSink);
    ProgressSink* const listener = forwarder ? &*forwarder : nullptr;
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        if (EffectiveState(i) != kStateMustDownload) continue;
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        downloads_.AddDownloadItem(p.Source, p.ExactSize, i, p.Folder, TargetOf(i));
    }
    const std::wstring status = uiSink ? LoadResourceText(IDS_DOWNLOADING) : std::wstring();
    const int32_t keepFiles = configuration_.GeneralOptions.KeepFiles;
    for (size_t k = 0; k < downloads_.Items.size(); ++k) {
        // The reference stays valid because Items does not grow in this loop, and through it the
        // Status written by StartDownload becomes visible below.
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
        downloads_.StartDownload(k, listener);
        DownloadRecord& record = records_[static_cast<size_t>(item.PrerequisiteIndex)];
        if (item.Status != 0) {
            LogText(L"Download failed. Error:", ErrorText(downloads_.LastError));
            // Deselecting alone would look to MandatoryOk like a prerequisite that is no longer
            // needed; the mark keeps the two apart.
            record.Failed = true;
            SelectPrerequisite(configuration_, item.PrerequisiteIndex, false);
            continue;
        }
        LogText(L"Download completed succesfully.");
        const std::wstring& target = item.Target;
        // With other KeepFiles values the file is temporary, and CleanupDownloads deletes it after
        // the installers have run.
        if (keepFiles != kKeepComplete && keepFiles != kKeepPrereqs) downloads_.DownloadedFiles.push_back(target);
        if (AcceptDownload(item.PrerequisiteIndex)) {
            LogText(L"Downloaded file was accepted.");
            p.Downloaded = true;
            continue;
        }
        // Unlike after a failed transfer the prerequisite stays selected. Its state is still
        // must-download, so BuildInstallQueue makes no item for it, and a mandatory one counts as
        // missing unless the later detection finds it installed.
        record.Failed = true;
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
    // Given 0 as the number, GetTempFileNameW creates the file to reserve a unique name. That
    // empty file is deleted and its name extended: URL1A2B.tmp becomes URL1A2B.tmp.url, the
    // extension by which the shell knows an Internet shortcut.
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
    // The file was opened without sharing, so the shell could not read it while this handle is
    // open.
    file.Reset();
    if (!ok) return;
    StartComAndControls();
    ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOW);
}

void PrerequisiteRunner::OpenPrerequisiteSites(ProgressSink* uiSink) {
    // Done before the first site opens, and even when none will; BuildInstallQueue repeats it
    // before the first installer starts.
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
    const bool basicUi = IsBasicUiMode(configuration_);
    queue_.Clear();
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        const std::wstring& commandLine = basicUi ? p.BasicUiCommandLine : p.NoUiCommandLine;
        const int32_t reboot = RebootModeOf(p);
        // Asked only now, after the downloads: an accepted one has turned from must-download into
        // downloaded. A record that is still must-download has no usable file and gets no item.
        const int32_t action = GetAction(i);
        if (action == kStateInstallFromFile) {
            queue_.AddInstallItem(package_.ResolvePackageFile(p.Source), commandLine, p.Name, reboot, i,
                                  p.RetValPropName);
        } else if (action == kStateDownloaded) {
            // A file: url is run from where it lies, since AssignTargets gave it no target.
            std::wstring path = FileUrlPath(p.Source);
            if (path.empty()) path = TargetOf(i);
            queue_.AddInstallItem(path, ExpandProperties(commandLine, false), p.Name, reboot, i, p.RetValPropName);
        }
    }
    RegisterResumeAtLogon(ResumeCommandPath, ResumeCommandArguments);
}

int PrerequisiteRunner::RunInstallQueue(ProgressSink* uiSink) {
    BuildInstallQueue();
    const std::wstring status = uiSink ? LoadResourceText(IDS_INSTALLING) : std::wstring();
    // A cancel takes effect between installers; one that is already running is waited for.
    for (size_t k = 0; k < queue_.Count() && !abort_; ++k) {
        if (uiSink) {
            if (uiSink->IsCanceled()) break;
            uiSink->SetStatusText(FormatTemplate(status, {queue_.Item(k).Name}).c_str());
        }
        // No sink means silent mode, in which a due restart is requested without the question.
        const int outcome = queue_.LaunchAndReboot(k, uiSink == nullptr);
        // Only a start that failed or a restart that is due ends the queue. An installer that ran
        // and returned an error code gives kLaunchDone when no restart is due, and the next one
        // follows.
        if (outcome == kLaunchFailed || outcome == kLaunchRestartDue) break;
    }
    return 0;
}

int PrerequisiteRunner::RunPrerequisitePipeline(ProgressSink& uiSink) {
    // Counted before the downloads, which change must-download records into downloaded ones and so
    // would alter the sum. One packaged installer, one site and one download make 1 + 1 + 2 = 4
    // steps, and SetRange gets 5.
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
    // A cancel leaves the pipeline without the Finish call at its end.
    if (uiSink.IsCanceled()) return 0;
    OpenPrerequisiteSites(&uiSink);
    if (uiSink.IsCanceled()) return 0;
    RunInstallQueue(&uiSink);
    uiSink.Finish(1);
    return 0;
}

// The install queue calls this right after an installer has ended. It passes no shared answers,
// because installers run between its calls and earlier answers could be out of date. The selection
// is left as it was.
bool PrerequisiteRunner::ResearchOne(int32_t index) {
    DetectPrerequisite(configuration_, index, true);
    UpdateDownloadedFlag(index);
    return EffectiveState(index) == kStateInstalled;
}

void PrerequisiteRunner::ResearchAll() {
    // One pass: nothing is installed between these detections.
    CriterionAnswers answers;
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const int32_t action = GetAction(i);
        if (action == kStateNotSelected || action == kStateNotApplicable) {
            // A failed download deselected it; whether it is still missing is
            // for MandatoryOk to know (another installer may have brought it).
            if (records_[static_cast<size_t>(i)].Failed) DetectPrerequisite(configuration_, i, true, &answers);
            continue;
        }
        // Detection comes first because the two calls after it go by the new state. A prerequisite
        // found installed loses its selection here, which MandatoryOk takes as fulfilled.
        DetectPrerequisite(configuration_, i, true, &answers);
        UpdateDownloadedFlag(i);
        SelectByState(i);
    }
}

bool PrerequisiteRunner::MandatoryOk() const {
    for (int i = 0; i < PrerequisiteCount(); ++i) {
        const PrerequisiteRecord& p = configuration_.Prerequisites[static_cast<size_t>(i)];
        if (!IsMandatory(p)) continue;
        // Still selected means that work is left, whichever state it is in.
        if (GetAction(i) != kStateNotSelected) return false;
        // Deselected because its installer could not be had is not installed.
        if (records_[static_cast<size_t>(i)].Failed && p.State != kStateInstalled) return false;
    }
    return true;
}

RunVerdict PrerequisiteRunner::FinishRun() {
    // A required restart decides before any new detection, so a mandatory prerequisite that still
    // seems missing is not reported in that case.
    if (RestartRequired()) return RunVerdict::Restart;
    ResearchAll();
    return MandatoryOk() ? RunVerdict::Done : RunVerdict::MandatoryMissing;
}

}  // namespace setup
