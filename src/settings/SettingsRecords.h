// The records read from the sections of the settings file and their readers:
// GeneralOptions, GlobalLaunchConds, one section per prerequisite with its
// detection criteria, and PREREQ_CHAINER. The readers only read the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/SearchCriterion.h"
#include "settings/SettingsDocument.h"

namespace setup {

// Where a prerequisite's installer comes from (PrerequisiteRecord::SourceKind).
constexpr int32_t kSourceSetupFile = 0;  // a file, absolute or relative to the extraction folder
constexpr int32_t kSourceUrl = 1;        // an installer to download
constexpr int32_t kSourceOpenSite = 2;   // a web site where the user fetches it by hand

// Prerequisite states (PrerequisiteRecord::State). Detection stores 0 to 4;
// the runner numbers its actions in the same space and adds 5 and 7, which are
// never stored.
constexpr int32_t kStateInstalled = 0;         // an acceptable version is installed
constexpr int32_t kStateInstallFromFile = 1;   // missing; its installer is a file
constexpr int32_t kStateMustDownload = 2;      // missing; its installer must be downloaded
constexpr int32_t kStateDownloadFromSite = 3;  // missing; fetched by hand from a web site
constexpr int32_t kStateNotApplicable = 4;     // wrong Windows or language; never detected again
constexpr int32_t kStateDownloaded = 5;        // runner: already downloaded, to be installed
constexpr int32_t kStateNotSelected = 7;       // runner: not selected for install
constexpr int32_t kStateUndetected = 8;        // loaded, not detected yet

// KeepFiles words.
constexpr int32_t kKeepNone = 0;
constexpr int32_t kKeepMinimum = 1;
constexpr int32_t kKeepComplete = 2;
constexpr int32_t kKeepPrereqs = 5;

// When the run restarts Windows after a prerequisite's installer ran.
enum RebootMode : int32_t {
    kRebootNever = 0,
    kRebootAlways = 1,        // after every successful launch
    kRebootWhenDetected = 2,  // when re-detection then finds the prerequisite
};

struct GeneralOptionsRecord {
    std::wstring MainAppCmdLine;
    std::wstring Options;  // "q" silent, "b" basic UI; see IsSilent and IsBasicUi
    std::wstring UpdatesUrl;
    std::wstring ProductVersion;
    std::wstring MinWIVer;
    std::wstring DownloadFolder;
    std::wstring MainAppURL;
    std::wstring LanguageList;
    std::wstring ExtractionFolder;  // normalised, with a final backslash unless empty
    int32_t KeepFiles = kKeepNone;
    bool PackJars = false;
    bool AllPlatforms = false;
    bool Is64PlatformTransf = false;
    std::wstring Langs;
    std::wstring PackageCode;
    std::wstring DefaultProdCode;  // names the default download and extraction folder
    std::wstring ProductCode;
    std::wstring UpgradeCode;
    bool ExtUIStub = false;
    std::wstring SaveExtUIStub;
    std::wstring FileExtractFirst;
};

// Filled and kept for the run; nothing evaluates it.
struct LaunchConditionsRecord {
    std::wstring Win9xVersions;
    std::wstring Win9xName;
    std::wstring WinNTVersions;
    std::wstring WinNTName;
    std::wstring WinNT64Versions;
    std::wstring WinNT64Name;
    std::wstring MinIEVer;
    std::wstring MinIEVerName;
    std::wstring MinIISVer;
    std::wstring MinDotNETVer;
    std::wstring MinScreenRes;
    std::wstring MinColorQuality;
    std::wstring MinPhisicalMem;
    bool AdminPrivileges = false;
    bool ActiveInternetConnection = false;
    std::wstring MinAcrobatReaderVer;
    std::wstring MinDirectXVer;
    std::wstring MinJREVer;
    std::wstring MinJDKVer;
    // The last present of Office2003App ... Office2013App: its key name, its
    // value and the string-table id of its message.
    std::wstring OfficeAppKey;
    std::wstring OfficeAppValue;
    int32_t OfficeAppMessageId = 0;
    std::wstring XNAFramework;
    std::wstring SQLExpress;
    std::wstring SQLCompact;
    std::wstring ActiveSync;
    std::wstring Office2003Pia;
    std::wstring Office2007Pia;
    std::wstring Office2010Pia;
    std::wstring OfficeSharedPia;
    std::wstring VisualStudioToolsOffice;
    std::wstring SharePoint;
    std::wstring PowerShell;
    bool SharePoint_Permissions = false;
    bool SharePoint_Services = false;
    std::wstring SharePoint_Deployment;
    bool NoVm = false;
};

struct PrerequisiteRecord {
    // What the settings say.
    std::wstring Name;  // the value of its App<n> key
    std::wstring VerMin;
    std::wstring VerMax;
    std::wstring Source;  // SetupFile, OpenSite or Url value
    int32_t SourceKind = kSourceSetupFile;
    std::wstring CommandLine;
    std::wstring BasicUiCommandLine;
    std::wstring NoUiCommandLine;
    std::wstring Options;  // "m", "x", "i", "r", "R"; see IsMandatory and the helpers beside it
    std::wstring MD5;
    // Without the key the runner accepts a file of any size.
    int32_t ExactSize = 0;
    std::wstring Folder;  // subfolder below the download folder, optionally "?" and a file name
    std::wstring RetValPropName;
    std::wstring ParentPrereq;
    // Without the key the criteria must all hold (0 AND, 1 OR).
    int32_t Operator = 0;
    std::vector<SearchCriterion> Criteria;
    std::wstring Win9xVersions;
    std::wstring WinNTVersions;
    std::wstring WinNT64Versions;
    std::wstring LanguageList;

    // The state of the run.
    int32_t State = kStateUndetected;
    bool Downloaded = false;
    bool Selected = false;
    bool SkipDetection = false;
};

struct ChainerSettings {
    std::wstring CleanupFiles;    // paths separated by U+0001
    std::wstring CleanupFolders;  // the clean-up root
    std::wstring LogFile;         // non-empty: logging on
};

// The option letters, each asked here and nowhere else. Letters are
// case-sensitive, and any other letter means nothing.
bool IsSilent(const GeneralOptionsRecord& options);          // "q": no progress window of the program's own
bool IsBasicUi(const GeneralOptionsRecord& options);         // "b": the progress dialog
bool IsMandatory(const PrerequisiteRecord& prerequisite);    // "m": the run ends with 1 while it is missing
bool Is64BitViews(const PrerequisiteRecord& prerequisite);   // "x": detected in the 64-bit registry and file views
bool SkipsDetection(const PrerequisiteRecord& prerequisite); // "i": never searched: missing, then installed once re-detected
// "r": a restart after its installer; with "R" as well, only when it is then
// detected ("R" alone asks for none).
RebootMode RebootModeOf(const PrerequisiteRecord& prerequisite);

// Each returns true, also when its section is missing (the record then keeps
// its values).
bool ReadGeneralOptions(const SettingsDocument& document, GeneralOptionsRecord& record);
bool ReadGlobalLaunchConds(const SettingsDocument& document, LaunchConditionsRecord& record);

// Prerequisite n (from 1): the App<n> key of PREREQUISITES gives its name and
// the section named App<n> its keys. False when it is missing or rejected.
bool ReadPrerequisite(const SettingsDocument& document, int n, PrerequisiteRecord& record);
// False when the section names no source or a criterion has no SearchString.
bool ReadPrerequisiteSection(const SettingsSection& section, PrerequisiteRecord& record);
// Appends SearchType<k> ... for k = 1, 2, ... up to the first missing
// SearchType<k>; false when a SearchType<k> has no SearchString<k>.
bool ReadSearchCriteria(const SettingsSection& section, std::vector<SearchCriterion>& criteria);

// False, settings unchanged, when PREREQ_CHAINER is missing.
bool ReadChainerSection(const SettingsDocument& document, ChainerSettings& settings);

}  // namespace setup
