/*
 * Checks the readers that copy a parsed settings document into records: general options, launch
 * conditions, prerequisites with their search criteria, and the chainer section. A test parses a
 * few lines of settings text, runs one reader on a record and compares fields, often through
 * Fields, which turns a record into text keyed by field name. The cases fix which keys must be
 * present, how values are converted and what a record holds after a refusal. The last part checks
 * the functions that interpret single letters of an Options value.
 */
#include <gtest/gtest.h>

#include <map>

#include "TestSupport.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsRecords.h"
#include "support/Text.h"

using namespace setup;
using setup::test::Narrow;

namespace {

// Settings text from lines; the readers see exactly what the file parser makes.
SettingsDocument Document(std::initializer_list<const wchar_t*> lines) {
    std::wstring text;
    // An empty string becomes a blank line, which the parser skips; the tables use that to say
    // that a key is absent.
    for (const wchar_t* line : lines) text += std::wstring(line) + L"\r\n";
    SettingsDocument document;
    ParseSettingsText(document, text);
    return document;
}

// Shows the converted field, not the text of the file: PackJars=TRUE appears here as "true".
std::wstring Flag(bool value) { return value ? L"true" : L"false"; }

// Every field of a record by its key name, so that a table can name the key a
// value came from and catch a key read into the wrong field.
std::map<std::wstring, std::wstring> Fields(const GeneralOptionsRecord& r) {
    // One overload exists per record type, and the template below picks the right one. A new field
    // has to be added here by hand before a table can name it.
    return {{L"MainAppCmdLine", r.MainAppCmdLine}, {L"Options", r.Options},
            {L"UpdatesUrl", r.UpdatesUrl},         {L"ProductVersion", r.ProductVersion},
            {L"MinWIVer", r.MinWIVer},             {L"DownloadFolder", r.DownloadFolder},
            {L"MainAppURL", r.MainAppURL},         {L"LanguageList", r.LanguageList},
            {L"ExtractionFolder", r.ExtractionFolder}, {L"KeepFiles", SignedText(r.KeepFiles)},
            {L"PackJars", Flag(r.PackJars)},       {L"AllPlatforms", Flag(r.AllPlatforms)},
            {L"Is64PlatformTransf", Flag(r.Is64PlatformTransf)}, {L"Langs", r.Langs},
            {L"PackageCode", r.PackageCode},       {L"DefaultProdCode", r.DefaultProdCode},
            {L"ProductCode", r.ProductCode},       {L"UpgradeCode", r.UpgradeCode},
            {L"ExtUIStub", Flag(r.ExtUIStub)},     {L"SaveExtUIStub", r.SaveExtUIStub},
            {L"FileExtractFirst", r.FileExtractFirst}};
}

// OfficeAppKey, OfficeAppValue and OfficeAppMessageId are not keys of the file. The reader derives
// them from whichever Office key it finds, so they appear under their field names.
std::map<std::wstring, std::wstring> Fields(const LaunchConditionsRecord& r) {
    return {{L"Win9xVersions", r.Win9xVersions},
            {L"Win9xName", r.Win9xName},
            {L"WinNTVersions", r.WinNTVersions},
            {L"WinNTName", r.WinNTName},
            {L"WinNT64Versions", r.WinNT64Versions},
            {L"WinNT64Name", r.WinNT64Name},
            {L"MinIEVer", r.MinIEVer},
            {L"MinIEVerName", r.MinIEVerName},
            {L"MinIISVer", r.MinIISVer},
            {L"MinDotNETVer", r.MinDotNETVer},
            {L"MinScreenRes", r.MinScreenRes},
            {L"MinColorQuality", r.MinColorQuality},
            {L"MinPhisicalMem", r.MinPhisicalMem},
            {L"AdminPrivileges", Flag(r.AdminPrivileges)},
            {L"ActiveInternetConnection", Flag(r.ActiveInternetConnection)},
            {L"MinAcrobatReaderVer", r.MinAcrobatReaderVer},
            {L"MinDirectXVer", r.MinDirectXVer},
            {L"MinJREVer", r.MinJREVer},
            {L"MinJDKVer", r.MinJDKVer},
            {L"OfficeAppKey", r.OfficeAppKey},
            {L"OfficeAppValue", r.OfficeAppValue},
            {L"OfficeAppMessageId", SignedText(r.OfficeAppMessageId)},
            {L"XNAFramework", r.XNAFramework},
            {L"SQLExpress", r.SQLExpress},
            {L"SQLCompact", r.SQLCompact},
            {L"ActiveSync", r.ActiveSync},
            {L"Office2003Pia", r.Office2003Pia},
            {L"Office2007Pia", r.Office2007Pia},
            {L"Office2010Pia", r.Office2010Pia},
            {L"OfficeSharedPia", r.OfficeSharedPia},
            {L"VisualStudioToolsOffice", r.VisualStudioToolsOffice},
            {L"SharePoint", r.SharePoint},
            {L"PowerShell", r.PowerShell},
            {L"SharePoint_Permissions", Flag(r.SharePoint_Permissions)},
            {L"SharePoint_Services", Flag(r.SharePoint_Services)},
            {L"SharePoint_Deployment", r.SharePoint_Deployment},
            {L"NoVm", Flag(r.NoVm)}};
}

// Some entries have no key of the same name: Source and SourceKind come from the source key that
// was chosen, and Criteria shows only how many were read. Their content is compared through
// Criterion.
std::map<std::wstring, std::wstring> Fields(const PrerequisiteRecord& r) {
    return {{L"Name", r.Name},
            {L"VerMin", r.VerMin},
            {L"VerMax", r.VerMax},
            {L"Source", r.Source},
            {L"SourceKind", SignedText(r.SourceKind)},
            {L"CommandLine", r.CommandLine},
            {L"BasicUiCommandLine", r.BasicUiCommandLine},
            {L"NoUiCommandLine", r.NoUiCommandLine},
            {L"Options", r.Options},
            {L"MD5", r.MD5},
            {L"ExactSize", SignedText(r.ExactSize)},
            {L"Folder", r.Folder},
            {L"RetValPropName", r.RetValPropName},
            {L"ParentPrereq", r.ParentPrereq},
            {L"Operator", SignedText(r.Operator)},
            {L"Criteria", SignedText(static_cast<int64_t>(r.Criteria.size()))},
            {L"Win9xVersions", r.Win9xVersions},
            {L"WinNTVersions", r.WinNTVersions},
            {L"WinNT64Versions", r.WinNT64Versions},
            {L"LanguageList", r.LanguageList},
            {L"State", SignedText(r.State)},
            {L"Downloaded", Flag(r.Downloaded)},
            {L"Selected", Flag(r.Selected)},
            {L"SkipDetection", Flag(r.SkipDetection)}};
}

// Joins the six parts with five bars, so "1|a||||" is type 1 with the search string a and four
// empty parts. An unset part thus stays visible in a comparison.
std::wstring Criterion(const SearchCriterion& c) {
    return SignedText(c.SearchType) + L"|" + c.SearchString + L"|" + c.VerMin + L"|" + c.VerMax + L"|" +
           c.RefContent + L"|" + c.SearchCmdLine;
}

// Each key written with a value of its own name; every field must hold the
// value of its key, and the fields of keys not written keep their start.
template <typename Record>
void ExpectEveryKeyInItsField(const Record& record, const std::map<std::wstring, std::wstring>& expected) {
    auto fields = Fields(record);
    for (const auto& [key, value] : expected) {
        // Without this check a mistyped key would create an empty entry in the map and could pass
        // as an empty field. A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(fields.count(key)) << Narrow(key);
        EXPECT_EQ(Narrow(fields[key]), Narrow(value)) << "field " << Narrow(key);
    }
}

// ---- GeneralOptions -------------------------------------------------------

TEST(ReadGeneralOptions, ReadsEveryKeyIntoItsField) {
    // Most values carry a mark of their own key, so two swapped fields show up at once. Converted
    // keys need values their rule accepts: KeepFiles=prereqs becomes 5, ExtUIStub=stub.exe becomes
    // true and C:\ex gains a backslash.
    SettingsDocument document = Document({
        L"[GeneralOptions]", L"MainAppCmdLine=v-cmd", L"Options=qb", L"UpdatesUrl=v-updates",
        L"ProductVersion=v-pv", L"MinWIVer=v-wi", L"DownloadFolder=v-dl", L"MainAppURL=v-url",
        L"LanguageList=1033", L"ExtractionFolder=C:\\ex", L"KeepFiles=prereqs", L"PackJars=true",
        L"AllPlatforms=TRUE", L"Is64PlatformTransf=True", L"Langs=v-langs", L"PackageCode=v-pkg",
        L"DefaultProdCode=v-def", L"ProductCode=v-prod", L"UpgradeCode=v-upg", L"ExtUIStub=stub.exe",
        L"SaveExtUIStub=v-save", L"FileExtractFirst=v-first",
    });
    GeneralOptionsRecord record;
    ASSERT_TRUE(ReadGeneralOptions(document, record));
    ExpectEveryKeyInItsField(record, {
        {L"MainAppCmdLine", L"v-cmd"}, {L"Options", L"qb"}, {L"UpdatesUrl", L"v-updates"},
        {L"ProductVersion", L"v-pv"}, {L"MinWIVer", L"v-wi"}, {L"DownloadFolder", L"v-dl"},
        {L"MainAppURL", L"v-url"}, {L"LanguageList", L"1033"}, {L"ExtractionFolder", L"C:\\ex\\"},
        {L"KeepFiles", L"5"}, {L"PackJars", L"true"}, {L"AllPlatforms", L"true"},
        {L"Is64PlatformTransf", L"true"}, {L"Langs", L"v-langs"}, {L"PackageCode", L"v-pkg"},
        {L"DefaultProdCode", L"v-def"}, {L"ProductCode", L"v-prod"}, {L"UpgradeCode", L"v-upg"},
        {L"ExtUIStub", L"true"}, {L"SaveExtUIStub", L"v-save"}, {L"FileExtractFirst", L"v-first"},
    });
}

// A row puts one line into an otherwise empty section and names the field to look at, so the
// expected value results from that line or from the record's start value.
struct ValueCase {
    const wchar_t* line;  // one line of the section, or empty for none
    const wchar_t* field;
    const wchar_t* expected;
};

// The flags that need the word true accept it in any case but only as the whole value, whereas the
// KeepFiles words must match exactly and anything else gives 0. ExtractionFolder loses the dots
// and blanks at the end of each folder name and gains a final backslash: "C:\a. \b.." becomes
// "C:\a\b\". An empty folder stays empty, because a lone backslash would mean the root of a drive.
TEST(ReadGeneralOptions, ConvertsWordsFlagsAndFolders) {
    const ValueCase cases[] = {
        {L"KeepFiles=complete", L"KeepFiles", L"2"},
        {L"KeepFiles=minimum", L"KeepFiles", L"1"},
        {L"KeepFiles=prereqs", L"KeepFiles", L"5"},
        {L"KeepFiles=Complete", L"KeepFiles", L"0"},  // the words are case-sensitive
        {L"KeepFiles=all", L"KeepFiles", L"0"},
        {L"KeepFiles=2", L"KeepFiles", L"0"},
        {L"", L"KeepFiles", L"0"},
        {L"PackJars=TRUE", L"PackJars", L"true"},
        {L"PackJars=yes", L"PackJars", L"false"},
        {L"PackJars=1", L"PackJars", L"false"},
        {L"PackJars=", L"PackJars", L"false"},
        {L"AllPlatforms=tRuE", L"AllPlatforms", L"true"},
        {L"Is64PlatformTransf=truex", L"Is64PlatformTransf", L"false"},
        {L"ExtUIStub=", L"ExtUIStub", L"false"},  // present but empty is not enough
        {L"ExtUIStub=0", L"ExtUIStub", L"true"},  // any non-empty value counts
        {L"", L"ExtUIStub", L"false"},
        {L"ExtractionFolder=C:\\pkg\\files", L"ExtractionFolder", L"C:\\pkg\\files\\"},
        {L"ExtractionFolder=C:\\pkg\\", L"ExtractionFolder", L"C:\\pkg\\"},
        {L"ExtractionFolder=C:\\a. \\b..", L"ExtractionFolder", L"C:\\a\\b\\"},  // normalised
        {L"ExtractionFolder=[TempFolder]sub", L"ExtractionFolder", L"[TempFolder]sub\\"},
        {L"ExtractionFolder=", L"ExtractionFolder", L""},
        {L"DownloadFolder=C:\\a. \\b", L"DownloadFolder", L"C:\\a. \\b"},  // held as written
        {L"Options=", L"Options", L""},
    };
    for (const ValueCase& c : cases) {
        SettingsDocument document = Document({L"[GeneralOptions]", c.line});
        GeneralOptionsRecord record;
        ASSERT_TRUE(ReadGeneralOptions(document, record));
        // A field name mistyped in the table reads as an empty text here, so rows that expect an
        // empty value depend on correct spelling.
        EXPECT_EQ(Narrow(Fields(record)[c.field]), Narrow(c.expected)) << Narrow(c.line);
    }
}

TEST(ReadGeneralOptions, MissingSectionOrKeyLeavesTheRecordAsItWas) {
    // The fields start with values of their own, because an untouched field and a field
    // overwritten with an empty text would otherwise look the same.
    GeneralOptionsRecord record;
    record.Options = L"before";
    record.DownloadFolder = L"before";
    // A section of another case is another section.
    SettingsDocument other = Document({L"[generaloptions]", L"Options=q", L"[ GeneralOptions ]", L"Options=b"});
    // The result is true although nothing was read, so it cannot be used to learn whether the
    // section exists.
    EXPECT_TRUE(ReadGeneralOptions(other, record));
    EXPECT_EQ(Narrow(record.Options), "before");

    // DownloadFolder stands only in the second section of the name and is therefore never seen,
    // while Options comes from the first.
    SettingsDocument document = Document({L"[GeneralOptions]", L"Options=q", L"[GeneralOptions]", L"DownloadFolder=x"});
    EXPECT_TRUE(ReadGeneralOptions(document, record));
    EXPECT_EQ(Narrow(record.Options), "q");
    EXPECT_EQ(Narrow(record.DownloadFolder), "before");  // only the first section of the name is read
}

// ---- GlobalLaunchConds ------------------------------------------------------

TEST(ReadGlobalLaunchConds, ReadsEveryKeyIntoItsField) {
    // The keys are written together because some are read only beside a partner: Win9xName, for
    // one, needs Win9xVersions. Leaving one out of this list can therefore empty another field.
    const wchar_t* texts[] = {L"Win9xVersions", L"Win9xName", L"WinNTVersions", L"WinNTName", L"WinNT64Versions",
                              L"WinNT64Name", L"MinIEVer", L"MinIEVerName", L"MinIISVer", L"MinDotNETVer",
                              L"MinScreenRes", L"MinColorQuality", L"MinPhisicalMem", L"MinAcrobatReaderVer",
                              L"MinDirectXVer", L"MinJREVer", L"MinJDKVer", L"XNAFramework", L"SQLExpress",
                              L"SQLCompact", L"ActiveSync", L"Office2003Pia", L"Office2007Pia", L"Office2010Pia",
                              L"OfficeSharedPia", L"VisualStudioToolsOffice", L"SharePoint", L"PowerShell",
                              L"SharePoint_Deployment"};
    // These keys count as true by being present, whatever their value, so they are written below
    // with nothing after the equals sign. PackJars and its like in the general options need the
    // word true instead.
    const wchar_t* flags[] = {L"AdminPrivileges", L"ActiveInternetConnection", L"SharePoint_Permissions",
                              L"SharePoint_Services", L"NoVm"};
    std::wstring text = L"[GlobalLaunchConds]\r\n";
    std::map<std::wstring, std::wstring> expected;
    for (const wchar_t* key : texts) {
        text += std::wstring(key) + L"=v-" + key + L"\r\n";
        // Each expected value repeats its key, so Win9xName must hold "v-Win9xName" and a key read
        // into a neighbouring field fails by name.
        expected[key] = std::wstring(L"v-") + key;
    }
    for (const wchar_t* key : flags) {
        text += std::wstring(key) + L"=\r\n";  // present with an empty value
        expected[key] = L"true";
    }
    SettingsDocument document;
    ParseSettingsText(document, text);
    LaunchConditionsRecord record;
    ASSERT_TRUE(ReadGlobalLaunchConds(document, record));
    ExpectEveryKeyInItsField(record, expected);
    // No Office key is in the text, so the three derived fields must keep their start values.
    EXPECT_EQ(Narrow(record.OfficeAppKey), "");
    EXPECT_EQ(record.OfficeAppMessageId, 0);
}

// A display name is taken over only when the condition it describes is present. WinNTVersions is
// there, so WinNTName is read; Win9xName, WinNT64Name and MinIEVerName lack their partner and stay
// empty. The absent flags also show that false is what a missing key leaves.
TEST(ReadGlobalLaunchConds, NameKeysNeedTheirOwnKey) {
    SettingsDocument document = Document({L"[GlobalLaunchConds]", L"Win9xName=n9x", L"WinNTVersions=Windows 2000",
                                          L"WinNTName=nt", L"WinNT64Name=n64", L"MinIEVerName=ie"});
    LaunchConditionsRecord record;
    ASSERT_TRUE(ReadGlobalLaunchConds(document, record));
    ExpectEveryKeyInItsField(record, {{L"Win9xName", L""}, {L"WinNTVersions", L"Windows 2000"}, {L"WinNTName", L"nt"},
                                      {L"WinNT64Name", L""}, {L"MinIEVerName", L""}, {L"AdminPrivileges", L"false"},
                                      {L"NoVm", L"false"}});
}

// The record has room for one Office condition. The keys are tried from 2003 to 2013, and each one
// present overwrites key, value and message id together, so with 2007 and 2013 both given only
// Visio and 267 remain. An unknown key such as Office2016App changes nothing.
TEST(ReadGlobalLaunchConds, TheLastPresentOfficeKeyWins) {
    struct Case {
        std::initializer_list<const wchar_t*> lines;
        const wchar_t* key;
        const wchar_t* value;
        int32_t id;
    };
    const Case cases[] = {
        {{L"Office2003App=Word"}, L"Office2003App", L"Word", 227},
        {{L"Office2007App=Excel"}, L"Office2007App", L"Excel", 228},
        {{L"Office2010App=Outlook"}, L"Office2010App", L"Outlook", 244},
        {{L"Office2013App=Visio"}, L"Office2013App", L"Visio", 267},
        {{L"Office2007App=Excel", L"Office2013App=Visio"}, L"Office2013App", L"Visio", 267},
        // The order of examination decides, not the order in the file.
        {{L"Office2010App=Outlook", L"Office2003App=Word"}, L"Office2010App", L"Outlook", 244},
        {{L"Office2016App=New"}, L"", L"", 0},
    };
    for (const Case& c : cases) {
        SettingsDocument document;
        std::wstring text = L"[GlobalLaunchConds]\r\n";
        for (const wchar_t* line : c.lines) text += std::wstring(line) + L"\r\n";
        ParseSettingsText(document, text);
        LaunchConditionsRecord record;
        ASSERT_TRUE(ReadGlobalLaunchConds(document, record));
        EXPECT_EQ(Narrow(record.OfficeAppKey), Narrow(c.key)) << Narrow(text);
        EXPECT_EQ(Narrow(record.OfficeAppValue), Narrow(c.value)) << Narrow(text);
        EXPECT_EQ(record.OfficeAppMessageId, c.id) << Narrow(text);
    }
}

// The same key under another section must not be picked up: MinIEVer=7 belongs to the general
// options here, so the 6 set before stays.
TEST(ReadGlobalLaunchConds, MissingSectionIsNoFailure) {
    LaunchConditionsRecord record;
    record.MinIEVer = L"6";
    EXPECT_TRUE(ReadGlobalLaunchConds(Document({L"[GeneralOptions]", L"MinIEVer=7"}), record));
    EXPECT_EQ(Narrow(record.MinIEVer), "6");
}

// ---- prerequisites ----------------------------------------------------------

TEST(ReadPrerequisiteSection, ReadsEveryKeyIntoItsField) {
    SettingsDocument document = Document({
        L"[App1]", L"VerMin=1.0", L"VerMax=2.0", L"Win9xVersions=v-9x", L"WinNTVersions=v-nt",
        L"WinNT64Versions=v-64", L"Url=http://host/x.exe", L"ExactSize=1234", L"MD5=v-md5", L"Operator=1",
        L"CommandLine=v-cmd", L"BasicUiCommandLine=v-basic", L"NoUiCommandLine=v-silent", L"Options=mxr",
        L"RetValPropName=v-ret", L"ParentPrereq=v-parent", L"Folder=sub?x.exe", L"LanguageList=1033;1031",
        L"SearchType1=2", L"SearchString1=s1", L"VerMin1=a1", L"VerMax1=b1", L"RefContent1=r1",
        L"SearchCmdLine1=c1", L"SearchType2=7", L"SearchString2=s2",
    });
    PrerequisiteRecord record;
    // Name stays empty because this reader sees only the section, while the name stands in the
    // list that ReadPrerequisite consults. State keeps the value a new record starts with.
    ASSERT_TRUE(ReadPrerequisiteSection(document.Sections[0], record));
    ExpectEveryKeyInItsField(record, {
        {L"Name", L""}, {L"VerMin", L"1.0"}, {L"VerMax", L"2.0"}, {L"Win9xVersions", L"v-9x"},
        {L"WinNTVersions", L"v-nt"}, {L"WinNT64Versions", L"v-64"}, {L"Source", L"http://host/x.exe"},
        {L"SourceKind", L"1"}, {L"ExactSize", L"1234"}, {L"MD5", L"v-md5"}, {L"Operator", L"1"},
        {L"CommandLine", L"v-cmd"}, {L"BasicUiCommandLine", L"v-basic"}, {L"NoUiCommandLine", L"v-silent"},
        {L"Options", L"mxr"}, {L"RetValPropName", L"v-ret"}, {L"ParentPrereq", L"v-parent"},
        {L"Folder", L"sub?x.exe"}, {L"LanguageList", L"1033;1031"}, {L"Criteria", L"2"},
        // The run's state is not the reader's business.
        {L"State", L"8"}, {L"Downloaded", L"false"}, {L"Selected", L"false"}, {L"SkipDetection", L"false"},
    });
    // Checked first, and fatally, because the next two lines index both criteria.
    ASSERT_EQ(record.Criteria.size(), 2u);
    EXPECT_EQ(Narrow(Criterion(record.Criteria[0])), "2|s1|a1|b1|r1|c1");
    // The second criterion gives only its type and string, so its other parts must stay empty and
    // not repeat those of the first.
    EXPECT_EQ(Narrow(Criterion(record.Criteria[1])), "7|s2||||");
}

// SetupFile goes before OpenSite, and OpenSite before Url, wherever they stand in the section.
// Presence decides, not content: "SetupFile=" wins over a filled Url and leaves an empty source.
TEST(ReadPrerequisiteSection, TheFirstPresentSourceWins) {
    struct Case {
        std::initializer_list<const wchar_t*> lines;
        bool accepted;
        const wchar_t* source;
        int32_t kind;
    };
    const Case cases[] = {
        {{L"SetupFile=a.exe"}, true, L"a.exe", kSourceSetupFile},
        {{L"Url=http://h/b.exe"}, true, L"http://h/b.exe", kSourceUrl},
        {{L"OpenSite=http://h/"}, true, L"http://h/", kSourceOpenSite},
        {{L"Url=http://h/b.exe", L"SetupFile=a.exe"}, true, L"a.exe", kSourceSetupFile},
        {{L"Url=http://h/b.exe", L"OpenSite=http://h/"}, true, L"http://h/", kSourceOpenSite},
        {{L"SetupFile=", L"Url=http://h/b.exe"}, true, L"", kSourceSetupFile},  // an empty value is present
        {{L"setupfile=a.exe"}, false, L"", kSourceSetupFile},
        {{L"VerMin=1"}, false, L"", kSourceSetupFile},
    };
    for (const Case& c : cases) {
        std::wstring text = L"[App1]\r\n";
        for (const wchar_t* line : c.lines) text += std::wstring(line) + L"\r\n";
        SettingsDocument document;
        ParseSettingsText(document, text);
        PrerequisiteRecord record;
        // A refused record still shows kSourceSetupFile, the start value of the field, so the kind
        // means something only when the result is true.
        EXPECT_EQ(ReadPrerequisiteSection(document.Sections[0], record), c.accepted) << Narrow(text);
        EXPECT_EQ(Narrow(record.Source), Narrow(c.source)) << Narrow(text);
        EXPECT_EQ(record.SourceKind, c.kind) << Narrow(text);
    }
}

// The source splits the reading in two: the version bounds are read before it, while size, options
// and criteria come after. A refused record is therefore partly filled, and a caller cannot count
// on it being unchanged.
TEST(ReadPrerequisiteSection, WithoutASourceNoLaterKeyIsRead) {
    SettingsDocument document = Document({L"[App1]", L"VerMin=1.0", L"ExactSize=5", L"Options=m",
                                          L"SearchType1=1", L"SearchString1=x"});
    PrerequisiteRecord record;
    EXPECT_FALSE(ReadPrerequisiteSection(document.Sections[0], record));
    EXPECT_EQ(Narrow(record.VerMin), "1.0");  // read before the source
    EXPECT_EQ(record.ExactSize, 0);
    EXPECT_EQ(Narrow(record.Options), "");
    EXPECT_TRUE(record.Criteria.empty());
}

// Reading takes an optional sign and the digits after it, then stops: "-12abc" gives -12 and
// "size" gives 0. The blank before -12 is already trimmed by the parser. Values beyond 32 bits
// wrap instead of failing, so 4294967297, which is 2^32 + 1, gives 1.
TEST(ReadPrerequisiteSection, DecimalsTakeTheirLeadingDigits) {
    const ValueCase cases[] = {
        {L"ExactSize= -12abc", L"ExactSize", L"-12"},
        {L"ExactSize=4096", L"ExactSize", L"4096"},
        {L"ExactSize=size", L"ExactSize", L"0"},
        {L"ExactSize=4294967297", L"ExactSize", L"1"},  // wraps like the shared decimal reader
        {L"ExactSize=+8", L"ExactSize", L"8"},
        {L"", L"ExactSize", L"0"},
        {L"Operator=1", L"Operator", L"1"},
        {L"Operator=2 (none)", L"Operator", L"2"},
        {L"", L"Operator", L"0"},
    };
    for (const ValueCase& c : cases) {
        SettingsDocument document = Document({L"[App1]", L"SetupFile=a.exe", c.line});
        PrerequisiteRecord record;
        ASSERT_TRUE(ReadPrerequisiteSection(document.Sections[0], record));
        EXPECT_EQ(Narrow(Fields(record)[c.field]), Narrow(c.expected)) << Narrow(c.line);
    }
}

// Criteria are numbered from 1, and the first number without a SearchType ends the list, so types
// 1 and 3 give only the first. A type without its SearchString refuses the section, but criteria
// read before it stay in the list. An empty string is enough for presence, and SearchType10 must
// not be mistaken for SearchType1.
TEST(ReadSearchCriteria, StopsAtTheFirstMissingTypeAndRejectsAMissingString) {
    struct Case {
        std::initializer_list<const wchar_t*> lines;
        bool accepted;
        std::vector<std::string> criteria;
    };
    const Case cases[] = {
        {{}, true, {}},
        {{L"SearchType1=3", L"SearchString1=s"}, true, {"3|s||||"}},
        {{L"SearchType2=3", L"SearchString2=s"}, true, {}},  // k = 1 missing: no criteria
        {{L"SearchType1=1", L"SearchString1=a", L"SearchType3=1", L"SearchString3=c"}, true, {"1|a||||"}},
        {{L"SearchType1=1"}, false, {}},
        {{L"SearchType1=1", L"SearchString1=a", L"SearchType2=2"}, false, {"1|a||||"}},
        {{L"SearchType1=none", L"SearchString1="}, true, {"0|||||"}},  // no digits: type 0; empty string present
        {{L"SearchString1=a", L"VerMin1=1"}, true, {}},
        {{L"SearchType10=1", L"SearchString10=x"}, true, {}},
        {{L"SearchType1=5", L"SearchString1=k", L"searchstring1=low", L"VerMin2=9"}, true, {"5|k||||"}},
    };
    for (const Case& c : cases) {
        std::wstring text = L"[App1]\r\n";
        for (const wchar_t* line : c.lines) text += std::wstring(line) + L"\r\n";
        SettingsDocument document;
        ParseSettingsText(document, text);
        std::vector<SearchCriterion> criteria;
        EXPECT_EQ(ReadSearchCriteria(document.Sections[0], criteria), c.accepted) << Narrow(text);
        // Turning the criteria into text lets one comparison cover their number, order and
        // content, also for a refused section.
        std::vector<std::string> read;
        for (const SearchCriterion& criterion : criteria) read.push_back(Narrow(Criterion(criterion)));
        EXPECT_EQ(read, c.criteria) << Narrow(text);
    }
}

// Twelve criteria go past 9, so the key names need the full decimal number; a reader that handled
// one digit would stop at nine.
TEST(ReadSearchCriteria, ReadsTwoDigitNumbers) {
    std::wstring text = L"[App1]\r\n";
    for (int k = 1; k <= 12; ++k) {
        text += L"SearchType" + SignedText(k) + L"=" + SignedText(k) + L"\r\n";
        text += L"SearchString" + SignedText(k) + L"=s" + SignedText(k) + L"\r\n";
    }
    SettingsDocument document;
    ParseSettingsText(document, text);
    std::vector<SearchCriterion> criteria;
    ASSERT_TRUE(ReadSearchCriteria(document.Sections[0], criteria));
    ASSERT_EQ(criteria.size(), 12u);
    // Index 11 holds criterion 12, since the list counts from 0 and the keys count from 1.
    EXPECT_EQ(Narrow(Criterion(criteria[11])), "12|s12||||");
}

struct PrerequisiteCase {
    const wchar_t* what;
    // An initializer_list does not own its items. They stay valid here because the table is a
    // local array filled in place, which keeps them alive for the whole test.
    std::initializer_list<const wchar_t*> lines;
    // The number that makes the key and section name: 10 stands for App10, without leading zeros.
    int n;
    bool accepted;
    const wchar_t* name;
};

// Reading takes two steps: the key App1 in [PREREQUISITES] gives the name, and the section [App1]
// gives the rest. The name is stored before the section is examined, so a prerequisite without a
// usable section is refused yet already carries its name. An empty name is accepted, because only
// the presence of the key counts.
TEST(ReadPrerequisite, FindsTheSectionNamedAfterTheKey) {
    const PrerequisiteCase cases[] = {
        {L"plain", {L"[PREREQUISITES]", L"App1=First", L"[App1]", L"SetupFile=a.exe"}, 1, true, L"First"},
        {L"no list", {L"[App1]", L"SetupFile=a.exe"}, 1, false, L""},
        {L"no key", {L"[PREREQUISITES]", L"App2=Second", L"[App1]", L"SetupFile=a.exe"}, 1, false, L""},
        // The key's value is only the name; a section of that name does not count.
        {L"section by value", {L"[PREREQUISITES]", L"App1=First", L"[First]", L"SetupFile=a.exe"}, 1, false, L"First"},
        {L"no source", {L"[PREREQUISITES]", L"App1=First", L"[App1]", L"Options=m"}, 1, false, L"First"},
        {L"two digits", {L"[PREREQUISITES]", L"App10=Tenth", L"[App10]", L"Url=u"}, 10, true, L"Tenth"},
        {L"no leading zero", {L"[PREREQUISITES]", L"App01=Zero", L"[App01]", L"Url=u"}, 1, false, L""},
        {L"case", {L"[PREREQUISITES]", L"app1=Low", L"[App1]", L"Url=u"}, 1, false, L""},
        {L"empty name", {L"[PREREQUISITES]", L"App1=", L"[App1]", L"Url=u"}, 1, true, L""},
        {L"first duplicate", {L"[PREREQUISITES]", L"App1=A", L"App1=B", L"[App1]", L"Url=u", L"[App1]", L"Url=v"}, 1,
         true, L"A"},
    };
    for (const PrerequisiteCase& c : cases) {
        SettingsDocument document = Document(c.lines);
        PrerequisiteRecord record;
        EXPECT_EQ(ReadPrerequisite(document, c.n, record), c.accepted) << Narrow(c.what);
        EXPECT_EQ(Narrow(record.Name), Narrow(c.name)) << Narrow(c.what);
    }
    // Index 9 is the "first duplicate" row, the last of the table, so a row inserted before it
    // shifts this number. With two [App1] sections the source must come from the first, which is
    // u.
    SettingsDocument duplicate = Document(cases[9].lines);
    PrerequisiteRecord record;
    ASSERT_TRUE(ReadPrerequisite(duplicate, 1, record));
    EXPECT_EQ(Narrow(record.Source), "u");
}

// The section names a type without its string, so the reader looks for a key that does not exist
// and refuses the record. Neither the search nor the refusal may leave a new section or pair
// behind.
TEST(ReadPrerequisite, NeverChangesTheDocument) {
    SettingsDocument document = Document({L"[PREREQUISITES]", L"App1=First", L"[App1]", L"SetupFile=a.exe",
                                          L"SearchType1=1"});
    const size_t sections = document.Sections.size();
    const size_t pairs = document.Sections[1].Pairs.size();
    PrerequisiteRecord record;
    EXPECT_FALSE(ReadPrerequisite(document, 1, record));
    EXPECT_EQ(document.Sections.size(), sections);
    EXPECT_EQ(document.Sections[1].Pairs.size(), pairs);
}

// ---- PREREQ_CHAINER ---------------------------------------------------------

TEST(ReadChainerSection, ReadsTheThreeKeys) {
    ChainerSettings settings;
    // Here a missing section gives false, unlike the readers of general options and launch
    // conditions, and the settings stay empty.
    EXPECT_FALSE(ReadChainerSection(Document({L"[GeneralOptions]", L"LogFile=x.log"}), settings));
    EXPECT_EQ(Narrow(settings.CleanupFiles + settings.CleanupFolders + settings.LogFile), "");

    EXPECT_TRUE(ReadChainerSection(Document({L"[PREREQ_CHAINER]", L"LogFile=setup.log"}), settings));
    EXPECT_EQ(Narrow(settings.LogFile), "setup.log");
    EXPECT_EQ(Narrow(settings.CleanupFiles), "");

    // The literal is split after \x01 because the C of the next path is a hexadecimal digit and
    // would join the escape.
    SettingsDocument full = Document({L"[PREREQ_CHAINER]", L"CleanupFiles=C:\\a\x01" L"C:\\b",
                                      L"CleanupFolders=C:\\root", L"LogFile="});
    ChainerSettings read;
    EXPECT_TRUE(ReadChainerSection(full, read));
    // The separators arrive unchanged: the reader hands the list on as one text and does not split
    // it into files.
    EXPECT_EQ(read.CleanupFiles, std::wstring(L"C:\\a\x01" L"C:\\b"));
    EXPECT_EQ(Narrow(read.CleanupFolders), "C:\\root");
    EXPECT_EQ(Narrow(read.LogFile), "");
}

// ---- option letters -----------------------------------------------------------

TEST(OptionLetters, EachPrerequisiteLetterAsksForItsOwnThing) {
    // Letters are looked up one by one, in any order and by exact case. R only changes the meaning
    // of r: "r" gives kRebootAlways, both together in either order give kRebootWhenDetected, and
    // "R" without "r" leaves kRebootNever.
    struct Case {
        const wchar_t* options;
        bool mandatory, views64, skips;
        RebootMode reboot;
    };
    const Case cases[] = {
        {L"", false, false, false, kRebootNever},
        {L"m", true, false, false, kRebootNever},
        {L"x", false, true, false, kRebootNever},
        {L"i", false, false, true, kRebootNever},
        {L"r", false, false, false, kRebootAlways},
        {L"rR", false, false, false, kRebootWhenDetected},
        {L"Rr", false, false, false, kRebootWhenDetected},
        {L"R", false, false, false, kRebootNever},  // "R" alone asks for no restart
        {L"MXI", false, false, false, kRebootNever},  // the letters are case-sensitive
        {L"q b", false, false, false, kRebootNever},  // the general letters mean nothing here
        {L"ximrR", true, true, true, kRebootWhenDetected},
    };
    for (const Case& c : cases) {
        // Only Options is set on a new record, so each answer must come from the letters.
        // SkipsDetection in particular gives true for "i" without the record's SkipDetection field
        // being set.
        PrerequisiteRecord p;
        p.Options = c.options;
        EXPECT_EQ(IsMandatory(p), c.mandatory) << Narrow(c.options);
        EXPECT_EQ(Is64BitViews(p), c.views64) << Narrow(c.options);
        EXPECT_EQ(SkipsDetection(p), c.skips) << Narrow(c.options);
        EXPECT_EQ(RebootModeOf(p), c.reboot) << Narrow(c.options);
    }
}

// The two letters are independent: "qb" makes the mode both silent and basic, so code that needs a
// single mode has to choose which question to ask first. Capital letters and the prerequisite
// letters ask for neither.
TEST(OptionLetters, GeneralLettersChooseTheMode) {
    struct Case {
        const wchar_t* options;
        bool silent, basicUi;
    };
    const Case cases[] = {
        {L"", false, false}, {L"q", true, false},  {L"b", false, true},  {L"qb", true, true},
        {L"QB", false, false}, {L"mxir", false, false},
    };
    for (const Case& c : cases) {
        GeneralOptionsRecord general;
        general.Options = c.options;
        EXPECT_EQ(IsSilent(general), c.silent) << Narrow(c.options);
        EXPECT_EQ(IsBasicUi(general), c.basicUi) << Narrow(c.options);
    }
}

}  // namespace
