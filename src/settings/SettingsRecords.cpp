/*
 * Turns the text pairs of a loaded settings document into typed records. Each reader looks its
 * section up once and then copies key by key through the small helpers above it, which differ in
 * what a missing key does: text and number fields keep what they held, while flags and KeepFiles
 * are overwritten. Pointers from FindSection and FindPair point into the document, so it must not
 * change during a read; the records receive copies. LoadConfiguration calls ReadPrerequisite with
 * rising numbers until it returns false, and each call passes through ReadPrerequisiteSection to
 * ReadSearchCriteria. The option-letter tests at the end work on records already filled.
 */
#include "settings/SettingsRecords.h"

#include "support/Paths.h"
#include "support/ResourceIds.h"
#include "support/Text.h"

namespace setup {

namespace {

// A missing key leaves the field as it was.
void ReadText(const SettingsSection& section, const std::wstring& key, std::wstring& field) {
    if (const SettingsPair* pair = FindPair(section, key)) field = pair->Value;
}

// A missing key keeps the field's earlier number, so the defaults in the record's declaration
// decide what absence means: ExactSize and Operator both stay 0.
void ReadDecimal(const SettingsSection& section, const std::wstring& key, int32_t& field) {
    if (const SettingsPair* pair = FindPair(section, key)) field = ParseInt(pair->Value);
}

// "true" in any case; every other value and a missing key are false.
bool ReadTruthWord(const SettingsSection& section, const std::wstring& key) {
    const SettingsPair* pair = FindPair(section, key);
    return pair && EqualsIgnoreCase(pair->Value, L"true");
}

// Present, whatever the value, an empty one included.
bool IsPresent(const SettingsSection& section, const std::wstring& key) { return FindPair(section, key) != nullptr; }

// Matches the words exactly, unlike the truth words: "complete" gives kKeepComplete, but
// "Complete" falls through to kKeepNone, as a missing key does. The result is assigned either way,
// so an earlier value of the field does not survive.
int32_t KeepFilesValue(const SettingsSection& section) {
    const SettingsPair* pair = FindPair(section, L"KeepFiles");
    if (!pair) return kKeepNone;
    if (pair->Value == L"complete") return kKeepComplete;
    if (pair->Value == L"minimum") return kKeepMinimum;
    if (pair->Value == L"prereqs") return kKeepPrereqs;
    return kKeepNone;
}

// Builds the keys of numbered series: L"SearchType" and 2 give "SearchType2". Since keys match
// exactly, the plain "VerMin" of a prerequisite and the "VerMin1" of its first criterion never
// collide.
std::wstring NumberedKey(const wchar_t* prefix, int n) { return prefix + SignedText(n); }

// A name key counts only together with its own versions key.
void ReadTextPair(const SettingsSection& section, const std::wstring& key, std::wstring& field, const std::wstring& nameKey,
                  std::wstring& nameField) {
    const SettingsPair* pair = FindPair(section, key);
    if (!pair) return;
    field = pair->Value;
    ReadText(section, nameKey, nameField);
}

// Ties a settings key to the string-table id of its message, so that a further key needs one more
// row in the table and no change to the loop that walks it.
struct OfficeKey {
    const wchar_t* key;
    int32_t messageId;
};

// Examined in this order, so the last present one wins.
const OfficeKey kOfficeKeys[] = {
    {L"Office2003App", IDS_OFFICE_2003},
    {L"Office2007App", IDS_OFFICE_2007},
    {L"Office2010App", IDS_OFFICE_2010},
    {L"Office2013App", IDS_OFFICE_2013},
};

}  // namespace

// With the section missing, the whole record keeps its values. With it present, the flags and
// KeepFiles are set even when their keys are absent, so a second read into the same record can
// reset them but leaves unmentioned texts alone.
bool ReadGeneralOptions(const SettingsDocument& document, GeneralOptionsRecord& record) {
    const SettingsSection* section = FindSection(document, L"GeneralOptions");
    if (!section) return true;
    const SettingsSection& s = *section;
    ReadText(s, L"MainAppCmdLine", record.MainAppCmdLine);
    ReadText(s, L"Options", record.Options);
    ReadText(s, L"UpdatesUrl", record.UpdatesUrl);
    ReadText(s, L"ProductVersion", record.ProductVersion);
    ReadText(s, L"MinWIVer", record.MinWIVer);
    ReadText(s, L"DownloadFolder", record.DownloadFolder);
    ReadText(s, L"MainAppURL", record.MainAppURL);
    ReadText(s, L"LanguageList", record.LanguageList);
    // Handled apart from the plain texts because the path is normalised before the backslash is
    // added. Without the key the folder stays as it was; an empty one later makes
    // GetExtractionFolder use the default product folder.
    if (const SettingsPair* pair = FindPair(s, L"ExtractionFolder")) {
        record.ExtractionFolder = NormalizePath(pair->Value);
        AddTrailingBackslash(record.ExtractionFolder);
    }
    record.KeepFiles = KeepFilesValue(s);
    record.PackJars = ReadTruthWord(s, L"PackJars");
    record.AllPlatforms = ReadTruthWord(s, L"AllPlatforms");
    record.Is64PlatformTransf = ReadTruthWord(s, L"Is64PlatformTransf");
    ReadText(s, L"Langs", record.Langs);
    ReadText(s, L"PackageCode", record.PackageCode);
    ReadText(s, L"ProductCode", record.ProductCode);
    ReadText(s, L"DefaultProdCode", record.DefaultProdCode);
    ReadText(s, L"UpgradeCode", record.UpgradeCode);
    // Needs a value as well as the key: "ExtUIStub=" with nothing after it gives false, where
    // IsPresent would give true.
    const SettingsPair* stub = FindPair(s, L"ExtUIStub");
    record.ExtUIStub = stub && !stub->Value.empty();
    ReadText(s, L"SaveExtUIStub", record.SaveExtUIStub);
    ReadText(s, L"FileExtractFirst", record.FileExtractFirst);
    return true;
}

bool ReadGlobalLaunchConds(const SettingsDocument& document, LaunchConditionsRecord& record) {
    const SettingsSection* section = FindSection(document, L"GlobalLaunchConds");
    if (!section) return true;
    const SettingsSection& s = *section;
    ReadTextPair(s, L"Win9xVersions", record.Win9xVersions, L"Win9xName", record.Win9xName);
    ReadTextPair(s, L"WinNTVersions", record.WinNTVersions, L"WinNTName", record.WinNTName);
    ReadTextPair(s, L"WinNT64Versions", record.WinNT64Versions, L"WinNT64Name", record.WinNT64Name);
    ReadTextPair(s, L"MinIEVer", record.MinIEVer, L"MinIEVerName", record.MinIEVerName);
    ReadText(s, L"MinIISVer", record.MinIISVer);
    ReadText(s, L"MinDotNETVer", record.MinDotNETVer);
    ReadText(s, L"MinScreenRes", record.MinScreenRes);
    ReadText(s, L"MinColorQuality", record.MinColorQuality);
    ReadText(s, L"MinPhisicalMem", record.MinPhisicalMem);
    // Presence alone counts here, so even "AdminPrivileges=false" sets the flag.
    record.AdminPrivileges = IsPresent(s, L"AdminPrivileges");
    record.ActiveInternetConnection = IsPresent(s, L"ActiveInternetConnection");
    ReadText(s, L"MinAcrobatReaderVer", record.MinAcrobatReaderVer);
    ReadText(s, L"MinDirectXVer", record.MinDirectXVer);
    ReadText(s, L"MinJREVer", record.MinJREVer);
    ReadText(s, L"MinJDKVer", record.MinJDKVer);
    // The three fields are written together, so they describe the same key. With Office2007App and
    // Office2013App present, the third pass finds nothing and the fourth replaces all that the
    // second stored.
    for (const OfficeKey& office : kOfficeKeys) {
        if (const SettingsPair* pair = FindPair(s, office.key)) {
            record.OfficeAppValue = pair->Value;
            record.OfficeAppKey = office.key;
            record.OfficeAppMessageId = office.messageId;
        }
    }
    ReadText(s, L"XNAFramework", record.XNAFramework);
    ReadText(s, L"SQLExpress", record.SQLExpress);
    ReadText(s, L"SQLCompact", record.SQLCompact);
    ReadText(s, L"ActiveSync", record.ActiveSync);
    ReadText(s, L"Office2003Pia", record.Office2003Pia);
    ReadText(s, L"Office2007Pia", record.Office2007Pia);
    ReadText(s, L"Office2010Pia", record.Office2010Pia);
    ReadText(s, L"OfficeSharedPia", record.OfficeSharedPia);
    ReadText(s, L"VisualStudioToolsOffice", record.VisualStudioToolsOffice);
    ReadText(s, L"SharePoint", record.SharePoint);
    ReadText(s, L"PowerShell", record.PowerShell);
    record.SharePoint_Permissions = IsPresent(s, L"SharePoint_Permissions");
    record.SharePoint_Services = IsPresent(s, L"SharePoint_Services");
    ReadText(s, L"SharePoint_Deployment", record.SharePoint_Deployment);
    record.NoVm = IsPresent(s, L"NoVm");
    return true;
}

// A false result ends the loading loop, so numbering must have no gaps: with App1, App2 and App4
// listed, the call for 3 fails and App4 is never asked for. A rejected entry stops the loop in the
// same way.
bool ReadPrerequisite(const SettingsDocument& document, int n, PrerequisiteRecord& record) {
    const SettingsSection* list = FindSection(document, L"PREREQUISITES");
    if (!list) return false;
    const std::wstring key = NumberedKey(L"App", n);
    const SettingsPair* entry = FindPair(*list, key);
    if (!entry) return false;
    // Stored before the section is looked up, so a failed call can leave a partly filled record.
    // The caller must discard it, as LoadConfiguration does.
    record.Name = entry->Value;
    // The prerequisite's keys live in the section named after its key; the
    // key's value is only its name.
    const SettingsSection* section = FindSection(document, key);
    if (!section) return false;
    return ReadPrerequisiteSection(*section, record);
}

// Fills the record in passing, so on false the version texts may already be set. The source is
// chosen by presence, not content: an empty SetupFile beside a filled Url still gives
// kSourceSetupFile with an empty Source.
bool ReadPrerequisiteSection(const SettingsSection& section, PrerequisiteRecord& record) {
    ReadText(section, L"VerMin", record.VerMin);
    ReadText(section, L"VerMax", record.VerMax);
    ReadText(section, L"Win9xVersions", record.Win9xVersions);
    ReadText(section, L"WinNTVersions", record.WinNTVersions);
    ReadText(section, L"WinNT64Versions", record.WinNT64Versions);

    // The first present source in this order wins, whatever the others hold.
    if (const SettingsPair* file = FindPair(section, L"SetupFile")) {
        record.Source = file->Value;
        record.SourceKind = kSourceSetupFile;
    } else if (const SettingsPair* site = FindPair(section, L"OpenSite")) {
        record.Source = site->Value;
        record.SourceKind = kSourceOpenSite;
    } else if (const SettingsPair* url = FindPair(section, L"Url")) {
        record.Source = url->Value;
        record.SourceKind = kSourceUrl;
    } else {
        return false;
    }

    ReadDecimal(section, L"ExactSize", record.ExactSize);
    ReadText(section, L"MD5", record.MD5);
    ReadDecimal(section, L"Operator", record.Operator);
    ReadText(section, L"CommandLine", record.CommandLine);
    ReadText(section, L"BasicUiCommandLine", record.BasicUiCommandLine);
    ReadText(section, L"NoUiCommandLine", record.NoUiCommandLine);
    ReadText(section, L"Options", record.Options);
    ReadText(section, L"RetValPropName", record.RetValPropName);
    ReadText(section, L"ParentPrereq", record.ParentPrereq);
    ReadText(section, L"Folder", record.Folder);
    ReadText(section, L"LanguageList", record.LanguageList);
    return ReadSearchCriteria(section, record.Criteria);
}

// Appends without clearing, so the caller passes an empty vector to get this section's criteria
// alone. No SearchType1 at all is a success with nothing added. After a failure, the criteria
// completed before the bad one remain in the vector.
bool ReadSearchCriteria(const SettingsSection& section, std::vector<SearchCriterion>& criteria) {
    for (int k = 1;; ++k) {
        const SettingsPair* type = FindPair(section, NumberedKey(L"SearchType", k));
        if (!type) return true;  // later numbers are not criteria of this prerequisite
        // Made afresh on each pass, so a missing VerMin2 leaves the second criterion's text at its
        // default instead of inheriting VerMin1.
        SearchCriterion criterion;
        criterion.SearchType = ParseInt(type->Value);
        const SettingsPair* search = FindPair(section, NumberedKey(L"SearchString", k));
        if (!search) return false;
        criterion.SearchString = search->Value;
        ReadText(section, NumberedKey(L"VerMin", k), criterion.VerMin);
        ReadText(section, NumberedKey(L"VerMax", k), criterion.VerMax);
        ReadText(section, NumberedKey(L"RefContent", k), criterion.RefContent);
        ReadText(section, NumberedKey(L"SearchCmdLine", k), criterion.SearchCmdLine);
        criteria.push_back(std::move(criterion));
    }
}

// Reports a missing section, unlike the readers of the general options and launch conditions, so
// the caller can tell it from one that is present but has no keys.
bool ReadChainerSection(const SettingsDocument& document, ChainerSettings& settings) {
    const SettingsSection* section = FindSection(document, L"PREREQ_CHAINER");
    if (!section) return false;
    ReadText(*section, L"CleanupFiles", settings.CleanupFiles);
    ReadText(*section, L"CleanupFolders", settings.CleanupFolders);
    ReadText(*section, L"LogFile", settings.LogFile);
    return true;
}

// These tests search the whole option text, so letters may stand in any order and combine: "qb"
// answers true here and in IsBasicUi.
bool IsSilent(const GeneralOptionsRecord& options) { return ContainsChar(options.Options, L'q'); }
bool IsBasicUi(const GeneralOptionsRecord& options) { return ContainsChar(options.Options, L'b'); }
bool IsMandatory(const PrerequisiteRecord& prerequisite) { return ContainsChar(prerequisite.Options, L'm'); }
bool Is64BitViews(const PrerequisiteRecord& prerequisite) { return ContainsChar(prerequisite.Options, L'x'); }
bool SkipsDetection(const PrerequisiteRecord& prerequisite) { return ContainsChar(prerequisite.Options, L'i'); }

// The small letter is tested first and decides whether there is a restart at all; the capital
// merely refines it. "mr" gives kRebootAlways, "mrR" gives kRebootWhenDetected, and "mR" stops at
// the first test with kRebootNever.
RebootMode RebootModeOf(const PrerequisiteRecord& prerequisite) {
    if (!ContainsChar(prerequisite.Options, L'r')) return kRebootNever;
    return ContainsChar(prerequisite.Options, L'R') ? kRebootWhenDetected : kRebootAlways;
}

}  // namespace setup
