#include "settings/SetupConfiguration.h"

#include "detect/Properties.h"
#include "package/PackageContext.h"
#include "support/Paths.h"
#include "support/SetupLog.h"
#include "support/Text.h"

namespace setup {

namespace {

// Each folder is resolved once per process: the first request's result is the
// answer to every later one, whatever the settings record holds by then.
struct ResolvedFolder {
    bool Resolved = false;
    std::wstring Text;
};
ResolvedFolder DownloadFolderState;
ResolvedFolder ExtractionFolderState;

bool IsMissingState(int32_t state) {
    return state == kStateInstallFromFile || state == kStateMustDownload || state == kStateDownloadFromSite;
}

// The drive ("C:") or share ("\\server\share") that a folder lies on.
std::wstring RootOf(const std::wstring& folder) {
    if (!IsUncPath(folder)) return folder.substr(0, folder.find(L'\\'));
    const size_t share = folder.find(L'\\', 2);
    return share == std::wstring::npos ? folder : folder.substr(0, folder.find(L'\\', share + 1));
}

// A folder setting that names no drive or server means a folder under the
// program's own folder, as the other relative paths of the settings do; one
// that starts with a single backslash is rooted on the program's drive (or
// share), as Windows roots such a path on the current drive, which the run
// sets to the program's. The rest are full paths already.
std::wstring AnchoredFolder(const std::wstring& expanded, const std::wstring& normalized) {
    if (normalized.empty() || IsAbsolutePath(normalized)) return normalized;
    std::wstring program = L"SETUPEXEDIR";
    if (!ResolveFolder(program)) return normalized;
    if (!expanded.empty() && expanded[0] == L'\\') return RootOf(program) + L"\\" + normalized;
    return program + normalized;
}

std::wstring ResolveFolderSetting(const SetupConfiguration& configuration, std::wstring& folder,
                                  ResolvedFolder& state, bool anchored) {
    if (state.Resolved) return state.Text;
    if (!folder.empty()) {
        // An expansion that comes out empty stays empty: the default stands in
        // only for a setting that was empty to begin with.
        const std::wstring expanded = ExpandProperties(folder, false);
        folder = NormalizePath(expanded);
        if (anchored) folder = AnchoredFolder(expanded, folder);
        AddTrailingBackslash(folder);
    } else {
        folder = DefaultProductFolder(configuration);
    }
    state.Resolved = true;
    state.Text = folder;
    return folder;
}

}  // namespace

std::wstring SetupConfiguration::ResolveCriterionFile(const SearchCriterion& criterion) {
    // The command's file lies in the package as an installer file does: an
    // absolute name as it is, a relative one under the extraction folder, else
    // beside the program. Without a context or a name there is no file, and
    // nothing is handed to the shell.
    if (!Package || criterion.SearchString.empty()) return std::wstring();
    return Package->ResolvePackageFile(criterion.SearchString);
}

void LoadConfiguration(const SettingsDocument& document, SetupConfiguration& configuration) {
    ReadGeneralOptions(document, configuration.GeneralOptions);
    ReadGlobalLaunchConds(document, configuration.LaunchConditions);
    for (int n = 1;; ++n) {
        PrerequisiteRecord record;
        if (!ReadPrerequisite(document, n, record)) break;
        // The language gate looks each identifier up with its ";".
        if (!record.LanguageList.empty() && record.LanguageList.back() != L';') record.LanguageList += L';';
        // Addresses may name folders, variables or registry values; a file
        // source is resolved later against the extraction folder, as written.
        if (record.SourceKind == kSourceUrl || record.SourceKind == kSourceOpenSite)
            record.Source = ExpandProperties(record.Source, false);
        if (SkipsDetection(record)) record.SkipDetection = true;
        configuration.Prerequisites.push_back(std::move(record));
    }
}

std::wstring StateText(int32_t state) {
    switch (state) {
        case kStateInstalled:
            return L"An acceptable version was found.";
        case kStateInstallFromFile:
            return L"No acceptable version found. It must be installed from package.";
        case kStateMustDownload:
            return L"No acceptable version found. It must be downloaded.";
        case kStateDownloadFromSite:
            return L"No acceptable version found. It must be downloaded manually from a site.";
        default:
            return std::wstring();
    }
}

void SelectPrerequisite(SetupConfiguration& configuration, size_t index, bool selected) {
    std::vector<PrerequisiteRecord>& all = configuration.Prerequisites;
    if (index >= all.size()) return;
    PrerequisiteRecord& p = all[index];  // the array does not change size here
    if (p.Selected == selected) return;
    p.Selected = selected;
    LogText(L"Prerequisite selected for install:", p.Name);

    for (size_t child = 0; child < all.size(); ++child) {
        const PrerequisiteRecord& c = all[child];
        if (child == index || c.State == kStateNotApplicable || c.ParentPrereq != p.Name) continue;
        SelectPrerequisite(configuration, child, selected && IsMissingState(c.State));
    }

    if (selected && !p.ParentPrereq.empty()) {
        for (size_t parent = 0; parent < all.size(); ++parent) {
            if (all[parent].Name != p.ParentPrereq) continue;
            if (all[parent].State != kStateInstalled && all[parent].State != kStateNotApplicable)
                SelectPrerequisite(configuration, parent, true);
            break;  // only the first of that name counts
        }
    }
    // Undo what a cycle of ParentPrereq references did to this one.
    p.Selected = selected;
}

bool IsSilentMode(const SetupConfiguration& configuration) {
    return IsSilent(configuration.GeneralOptions);
}

bool IsBasicUiMode(const SetupConfiguration& configuration) {
    return IsBasicUi(configuration.GeneralOptions);
}

bool AnyPrerequisiteMissing(const SetupConfiguration& configuration) {
    for (const PrerequisiteRecord& record : configuration.Prerequisites) {
        if (IsMissingState(record.State)) return true;
    }
    return false;
}

std::wstring GetDownloadFolder(SetupConfiguration& configuration) {
    // Downloads are written and started from this folder: it is always a full
    // path, so that the targets built in it are used as they stand.
    return ResolveFolderSetting(configuration, configuration.GeneralOptions.DownloadFolder, DownloadFolderState, true);
}

std::wstring GetExtractionFolder(SetupConfiguration& configuration) {
    return ResolveFolderSetting(configuration, configuration.GeneralOptions.ExtractionFolder, ExtractionFolderState,
                                false);
}

std::wstring DefaultProductFolder(const SetupConfiguration& configuration) {
    std::wstring folder = GetTempFolder();
    AddTrailingBackslash(folder);
    folder += configuration.GeneralOptions.DefaultProdCode;
    AddTrailingBackslash(folder);
    return folder;
}

}  // namespace setup
