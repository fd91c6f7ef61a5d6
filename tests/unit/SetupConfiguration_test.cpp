/*
 * Checks how setup text becomes a configuration, and how that configuration then answers queries
 * and changes its selection. The loading tests build section text with Prerequisites, parse it
 * through Document, hand the result to LoadConfiguration and inspect the records; the later tests
 * fill a SetupConfiguration by hand, so they do not depend on the parser. SourceExpansionTest
 * needs its registry values and environment variable in place before it loads, and
 * SelectPrerequisiteTest routes the process-wide log into its own folder, so both clean up in
 * TearDown. The selection tests compare the final flags and, where the order of steps matters, the
 * logged sequence too.
 */
#include <gtest/gtest.h>

#include <regex>

#include "TestSupport.h"
#include "package/PackageContext.h"
#include "settings/SetupConfiguration.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/SetupLog.h"
#include "support/Text.h"

using namespace setup;
using setup::test::Narrow;
using setup::test::TempFolder;

namespace {

SettingsDocument Document(const std::wstring& text) {
    SettingsDocument document;
    ParseSettingsText(document, text);
    return document;
}

// A prerequisites list of App1 ... with the given sections bodies, one per n.
std::wstring Prerequisites(std::initializer_list<const wchar_t*> bodies) {
    // The list lines and the section bodies grow in separate strings because a section header
    // would end the [PREREQUISITES] section: every AppN line has to stand before the first [AppN].
    // One body "SetupFile=a" gives [PREREQUISITES], App1=P1, [App1], SetupFile=a, each ended by CR
    // LF.
    std::wstring list = L"[PREREQUISITES]\r\n";
    std::wstring sections;
    int n = 0;
    for (const wchar_t* body : bodies) {
        // Numbering starts at 1, so the first body becomes App1 with the display name P1.
        ++n;
        list += L"App" + SignedText(n) + L"=P" + SignedText(n) + L"\r\n";
        sections += L"[App" + SignedText(n) + L"]\r\n" + body + L"\r\n";
    }
    return list + sections;
}

// Reduces the loaded records to their names in load order, so one vector comparison checks the
// count, the order and where loading stopped.
std::vector<std::string> Names(const SetupConfiguration& configuration) {
    std::vector<std::string> names;
    for (const PrerequisiteRecord& p : configuration.Prerequisites) names.push_back(Narrow(p.Name));
    return names;
}

// ---- LoadConfiguration ------------------------------------------------------

TEST(LoadConfiguration, StopsAtTheFirstMissingOrRejectedPrerequisite) {
    // Each row pairs a text with the names expected to survive. A bad entry ends the list instead
    // of being skipped: in "gap" App2 is absent, so App3 is not loaded although its section is
    // valid, and in the two rows with a bad second body P3 is lost along with P2. "section only by
    // value" shows that the section is found by the key App1, not by the name it is given.
    struct Case {
        const wchar_t* what;
        std::wstring text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {L"three", Prerequisites({L"SetupFile=a", L"Url=b", L"OpenSite=c"}), {"P1", "P2", "P3"}},
        {L"gap", L"[PREREQUISITES]\r\nApp1=A\r\nApp3=C\r\n[App1]\r\nSetupFile=a\r\n[App3]\r\nSetupFile=c", {"A"}},
        {L"criterion without string",
         Prerequisites({L"SetupFile=a", L"SetupFile=b\r\nSearchType1=1\r\nSearchString1=x\r\nSearchType2=1",
                        L"SetupFile=c"}),
         {"P1"}},
        {L"no source in the second", Prerequisites({L"SetupFile=a", L"Options=m", L"SetupFile=c"}), {"P1"}},
        {L"section only by value", L"[PREREQUISITES]\r\nApp1=Named\r\n[Named]\r\nSetupFile=a", {}},
        {L"no list", L"[App1]\r\nSetupFile=a", {}},
        {L"no sections", L"", {}},
    };
    for (const Case& c : cases) {
        SetupConfiguration configuration;
        // A fresh configuration for each row keeps records of an earlier row out of the
        // comparison.
        LoadConfiguration(Document(c.text), configuration);
        EXPECT_EQ(Names(configuration), c.names) << Narrow(c.what);
    }
}

TEST(LoadConfiguration, ReadsTheGeneralOptionsAndLaunchConditions) {
    SetupConfiguration configuration;
    // The three kinds of section are read in one call, so the test also shows that the general
    // options and launch conditions do not disturb the prerequisite list.
    LoadConfiguration(Document(L"[GeneralOptions]\r\nOptions=b\r\nKeepFiles=complete\r\n"
                               L"[GlobalLaunchConds]\r\nOffice2010App=Word\r\n" +
                               Prerequisites({L"SetupFile=a"})),
                      configuration);
    EXPECT_EQ(Narrow(configuration.GeneralOptions.Options), "b");
    EXPECT_EQ(configuration.GeneralOptions.KeepFiles, kKeepComplete);
    EXPECT_EQ(configuration.LaunchConditions.OfficeAppMessageId, 244);
    EXPECT_EQ(configuration.Prerequisites.size(), 1u);
    // Loading leaves the package pointer null; whoever needs package files must set it afterwards,
    // as the ResolveCriterionFile test does.
    EXPECT_EQ(configuration.Package, nullptr);
}

TEST(LoadConfiguration, StoresEachRecordWithItsRunState) {
    // The language list is stored with a closing semicolon, added only where it is missing: "1033"
    // and "1033;" both become "1033;", while an empty or absent list stays empty rather than
    // turning into a lone ";".
    struct Case {
        const wchar_t* body;
        const wchar_t* languages;
        bool skip;
    };
    const Case cases[] = {
        {L"SetupFile=a\r\nLanguageList=1033", L"1033;", false},
        {L"SetupFile=a\r\nLanguageList=1033;1031", L"1033;1031;", false},
        {L"SetupFile=a\r\nLanguageList=1033;", L"1033;", false},
        {L"SetupFile=a\r\nLanguageList=", L"", false},
        {L"SetupFile=a", L"", false},
        {L"SetupFile=a\r\nOptions=mi", L"", true},
        {L"SetupFile=a\r\nOptions=I", L"", false},  // the letters are case-sensitive
    };
    for (const Case& c : cases) {
        SetupConfiguration configuration;
        LoadConfiguration(Document(Prerequisites({c.body})), configuration);
        // A fatal check, because the next line indexes element 0 and would read past the end of an
        // empty vector.
        ASSERT_EQ(configuration.Prerequisites.size(), 1u) << Narrow(c.body);
        const PrerequisiteRecord& p = configuration.Prerequisites[0];
        EXPECT_EQ(Narrow(p.LanguageList), Narrow(c.languages)) << Narrow(c.body);
        EXPECT_EQ(p.SkipDetection, c.skip) << Narrow(c.body);
        // Loading runs no detection and preselects nothing, so each record starts undetected,
        // unselected and not downloaded, even when its options set SkipDetection.
        EXPECT_EQ(p.State, kStateUndetected);
        EXPECT_FALSE(p.Selected);
        EXPECT_FALSE(p.Downloaded);
    }
}

// A value in each registry view of HKLM\Software, and a variable of the test's own.
class SourceExpansionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in both names keeps test processes running at the same time from
        // overwriting or deleting each other's key and variable.
        key_ = L"Software\\SetupTestsConfiguration" + std::to_wstring(::GetCurrentProcessId());
        variable_ = L"SETUP_TEST_HOST_" + std::to_wstring(::GetCurrentProcessId());
        // The two views get different texts so that the expanded address reveals which view was
        // read; equal values would hide a lookup in the wrong one.
        Write(KEY_WOW64_32KEY, L"host32");
        Write(KEY_WOW64_64KEY, L"host64");
        ::SetEnvironmentVariableW(variable_.c_str(), L"envhost");
    }
    void TearDown() override {
        // The key was created once per view, so it has to be deleted once per view as well; a null
        // value then removes the variable from the process environment.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), view, 0);
        ::SetEnvironmentVariableW(variable_.c_str(), nullptr);
    }
    // Returns void because the ASSERT macros leave the function with a plain return. A fatal
    // failure here, for example when the process may not write to HKLM, still marks the test as
    // failed, and googletest then skips the test body but runs TearDown.
    void Write(REGSAM view, const wchar_t* text) {
        UniqueRegKey key;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                    key.Receive(), nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminating null, as REG_SZ data requires:
        // "host32" has 6 characters, so (6 + 1) * 2 = 14 bytes.
        ASSERT_EQ(::RegSetValueExW(key.Get(), L"Host", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                   static_cast<DWORD>((wcslen(text) + 1) * 2)),
                  ERROR_SUCCESS);
    }
    std::wstring key_;
    std::wstring variable_;
};

TEST_F(SourceExpansionTest, AddressesAreExpandedAndFilesKeptAsWritten) {
    const std::wstring temp = GetTempFolder();
    // The reference between the exclamation marks is root, key path and, as its last part, the
    // value name Host.
    const std::wstring registry = L"!HKLM\\" + key_ + L"\\Host!";
    const std::wstring variable = L"%" + variable_ + L"%";
    struct Case {
        std::wstring body;
        std::wstring source;
    };
    // Url and OpenSite sources have registry, variable and folder references replaced, while a
    // SetupFile source keeps the same notation untouched. An unknown folder name in brackets is no
    // error: the text stays as written and the record is still loaded.
    const Case cases[] = {
        {L"Url=http://" + registry + L"/setup.exe", L"http://host32/setup.exe"},  // the 32-bit view
        {L"OpenSite=http://" + variable + L"/get", L"http://envhost/get"},
        {L"Url=file:///[TempFolder]x.exe", L"file:///" + temp + L"x.exe"},
        {L"SetupFile=[TempFolder]x.exe", L"[TempFolder]x.exe"},
        {L"SetupFile=" + variable + L"\\x.exe", variable + L"\\x.exe"},
        {L"Url=http://h/[NoSuchFolder]", L"http://h/[NoSuchFolder]"},
    };
    for (const Case& c : cases) {
        SetupConfiguration configuration;
        LoadConfiguration(Document(Prerequisites({c.body.c_str()})), configuration);
        ASSERT_EQ(configuration.Prerequisites.size(), 1u) << Narrow(c.body);
        EXPECT_EQ(Narrow(configuration.Prerequisites[0].Source), Narrow(c.source)) << Narrow(c.body);
    }
}

// Guards against a limit on the number of entries and against mixing up numbers that share a
// prefix, such as App1, App10 and App1000. Checking the last record is enough to show that loading
// ran to the end and paired the entry with its own section.
TEST(LoadConfiguration, LoadsAThousandPrerequisites) {
    std::wstring list = L"[PREREQUISITES]\r\n";
    std::wstring sections;
    for (int n = 1; n <= 1000; ++n) {
        std::wstring number = SignedText(n);
        list += L"App" + number + L"=Prerequisite " + number + L"\r\n";
        sections += L"[App" + number + L"]\r\nUrl=http://host/" + number + L".exe\r\nLanguageList=1033\r\n"
                    L"SearchType1=1\r\nSearchString1=key" + number + L"\r\n";
    }
    SetupConfiguration configuration;
    LoadConfiguration(Document(list + sections), configuration);
    ASSERT_EQ(configuration.Prerequisites.size(), 1000u);
    const PrerequisiteRecord& last = configuration.Prerequisites.back();
    EXPECT_EQ(Narrow(last.Name), "Prerequisite 1000");
    EXPECT_EQ(Narrow(last.Source), "http://host/1000.exe");
    EXPECT_EQ(Narrow(last.LanguageList), "1033;");
    // Fatal for the same reason as the size check above: the next line reads the first criterion.
    ASSERT_EQ(last.Criteria.size(), 1u);
    EXPECT_EQ(Narrow(last.Criteria[0].SearchString), "key1000");
}

// ---- states and modes -------------------------------------------------------

TEST(StateText, NamesTheDetectedStates) {
    EXPECT_EQ(Narrow(StateText(kStateInstalled)), "An acceptable version was found.");
    EXPECT_EQ(Narrow(StateText(kStateInstallFromFile)), "No acceptable version found. It must be installed from package.");
    EXPECT_EQ(Narrow(StateText(kStateMustDownload)), "No acceptable version found. It must be downloaded.");
    EXPECT_EQ(Narrow(StateText(kStateDownloadFromSite)),
              "No acceptable version found. It must be downloaded manually from a site.");
    // A state without a message gives an empty text, not a placeholder.
    EXPECT_EQ(Narrow(StateText(kStateNotApplicable)), "");
}

// Each mode depends on its lowercase letter occurring anywhere in the options, independently of
// the other. "-quiet" is therefore silent because it contains a q, and "qb" switches on both modes
// at once.
TEST(Modes, LettersOfTheGeneralOptions) {
    struct Case {
        const wchar_t* options;
        bool silent;
        bool basic;
    };
    const Case cases[] = {
        {L"q", true, false}, {L"b", false, true}, {L"qb", true, true}, {L"bq", true, true},
        {L"Q", false, false}, {L"B", false, false}, {L"", false, false}, {L"xyz", false, false},
        {L"-quiet", true, false},
    };
    for (const Case& c : cases) {
        SetupConfiguration configuration;
        configuration.GeneralOptions.Options = c.options;
        EXPECT_EQ(IsSilentMode(configuration), c.silent) << Narrow(c.options);
        EXPECT_EQ(IsBasicUiMode(configuration), c.basic) << Narrow(c.options);
    }
}

// States 1, 2 and 3 count as missing; 0, 4, 5, 7 and 8 do not. One such record is enough wherever
// it stands, as {4, 3} shows, and an empty list has nothing missing.
TEST(AnyPrerequisiteMissing, CountsOnlyTheMissingStates) {
    struct Case {
        std::vector<int32_t> states;
        bool missing;
    };
    const Case cases[] = {
        {{}, false},
        {{0, 4, 8}, false},
        {{0, 1}, true},
        {{2}, true},
        {{4, 3}, true},
        {{5, 7}, false},
    };
    for (const Case& c : cases) {
        SetupConfiguration configuration;
        for (int32_t state : c.states) {
            configuration.Prerequisites.emplace_back();
            configuration.Prerequisites.back().State = state;
        }
        EXPECT_EQ(AnyPrerequisiteMissing(configuration), c.missing) << c.states.size();
    }
}

TEST(DefaultProductFolder, TheTemporaryFolderAndTheProductCode) {
    SetupConfiguration configuration;
    const std::wstring temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    // Without a product code the result is the temporary folder itself, with no extra separator.
    EXPECT_EQ(Narrow(DefaultProductFolder(configuration)), Narrow(temp));
    configuration.GeneralOptions.DefaultProdCode = L"{0A1B}";
    EXPECT_EQ(Narrow(DefaultProductFolder(configuration)), Narrow(temp + L"{0A1B}\\"));
    // The code is appended as plain text and a closing backslash is added only if it has none, so
    // this one keeps its single backslash.
    configuration.GeneralOptions.DefaultProdCode = L"[TempFolder]x\\";  // neither expanded nor doubled
    EXPECT_EQ(Narrow(DefaultProductFolder(configuration)), Narrow(temp + L"[TempFolder]x\\"));
}

TEST(ResolveCriterionFile, IsEmptyWithoutAPackageContext) {
    SetupConfiguration configuration;
    SearchCriterion criterion;
    criterion.SearchType = 10;
    criterion.SearchString = L"check.exe";
    // With no package there is no folder to join the name to, so the result is empty rather than
    // the bare name, which would be looked up relative to something else.
    EXPECT_EQ(Narrow(configuration.ResolveCriterionFile(criterion)), "");
}

TEST(ResolveCriterionFile, LiesInThePackageLikeAnInstallerFile) {
    // The folder given to Prepare wins over the folder of the program, and a separator is inserted
    // only where needed: "C:\\ex" and "C:\\ex\\" both work as a base. Drive paths and UNC paths
    // both count as absolute.
    struct Case {
        const wchar_t* overrideFolder;
        const wchar_t* name;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\ex\\", L"check.exe", L"C:\\ex\\check.exe"},
        {L"C:\\ex", L"tools\\check.exe", L"C:\\ex\\tools\\check.exe"},
        {L"", L"check.exe", L"C:\\pkg\\check.exe"},  // no extraction folder: beside the program
        // An absolute name stays as it is: joined to the folder it would name nothing.
        {L"C:\\ex\\", L"D:\\tools\\check.exe", L"D:\\tools\\check.exe"},
        {L"C:\\ex\\", L"\\\\server\\share\\check.exe", L"\\\\server\\share\\check.exe"},
        // Nothing is expanded here: the shell gets the name as written.
        {L"C:\\ex\\", L"[SystemFolder]cmd.exe", L"C:\\ex\\[SystemFolder]cmd.exe"},
        // No name, no file: the folder itself must never reach the shell.
        {L"C:\\ex\\", L"", L""},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        PackageContext package;
        // The source path is set before Prepare because the rows with an empty override fall back
        // to its folder, C:\\pkg.
        ASSERT_EQ(package.SetPackageSource(L"C:\\pkg\\setup.exe"), 0);
        package.Prepare(c.overrideFolder);
        SetupConfiguration configuration;
        // The configuration holds only a pointer, so the package must outlive its use; being
        // declared first, it is also destroyed last.
        configuration.Package = &package;
        SearchCriterion criterion;
        criterion.SearchType = 10;
        criterion.SearchString = c.name;
        EXPECT_EQ(Narrow(configuration.ResolveCriterionFile(criterion)), Narrow(c.expected))
            << Narrow(c.overrideFolder) << " + " << Narrow(c.name);
    }
}

// ---- SelectPrerequisite -----------------------------------------------------

struct Node {
    const wchar_t* name;
    const wchar_t* parent;
    // In these tests 0 stands for installed, 1 to 3 for missing, and 4 for a state that selection
    // passes over.
    int32_t state;
    // The default lets rows leave the flag out; only nodes that start selected name it.
    bool selected = false;
};

// Logging into a file of the test's own, read back line by line.
class SelectPrerequisiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is set before logging is switched on, so that no line is written to another
        // log.
        ProcessLog().SetLogPath(folder_ / L"setup.log");
        LoggingEnabled = true;
    }
    void TearDown() override {
        LoggingEnabled = false;
        ProcessLog().CloseLog();
    }

    // Appends to the existing records, so a test that builds more than once must clear the list
    // first. The order of nodes matters: it fixes the indexes passed to SelectPrerequisite and the
    // order in which children are visited.
    void Build(std::initializer_list<Node> nodes) {
        for (const Node& node : nodes) {
            PrerequisiteRecord record;
            record.Name = node.name;
            record.ParentPrereq = node.parent;
            record.State = node.state;
            record.Selected = node.selected;
            configuration_.Prerequisites.push_back(record);
        }
    }
    // One digit per record in list order, so "1100010" means that records 0, 1 and 5 are selected.
    std::string Selected() const {
        std::string flags;
        for (const PrerequisiteRecord& p : configuration_.Prerequisites) flags += p.Selected ? '1' : '0';
        return flags;
    }
    // The texts of the time-stamped lines written so far.
    std::vector<std::string> LogLines() const {
        const std::wstring text = setup::test::ReadUtf16File(folder_ / L"setup.log");
        // Group 1 takes what follows the time stamp up to the carriage return, which makes
        // comparisons independent of the clock. The expression is static because compiling it is
        // costly and it does not change.
        static const std::wregex line(L"\\d{4}-\\d{2}-\\d{2} @\\d{2}:\\d{2}:\\d{2}-([^\\r]*)\\r\\n");
        std::vector<std::string> lines;
        for (std::wsregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
            lines.push_back(Narrow((*it)[1].str()));
        return lines;
    }
    // The same text is logged whether a flag is set or cleared, so the log shows which records
    // changed and in what order, but not in which direction.
    static std::string Line(const char* name) { return std::string("Prerequisite selected for install:") + name; }

    TempFolder folder_{L"select"};
    SetupConfiguration configuration_;
};

TEST_F(SelectPrerequisiteTest, SelectingSelectsMissingChildrenAndClearsInstalledOnes) {
    Build({{L"Parent", L"", 1},
           {L"Missing", L"Parent", 2},
           {L"Installed", L"Parent", 0, true},
           {L"Excluded", L"Parent", 4},
           {L"Other", L"", 1},
           {L"Grandchild", L"Missing", 3},
           {L"WrongCase", L"parent", 1}});
    // Children are handled depth first: Missing is selected and its own child Grandchild follows
    // before the walk returns to Installed, which is cleared. Excluded is passed over, and
    // WrongCase is not a child at all because parent names are compared case-sensitively.
    SelectPrerequisite(configuration_, 0, true);
    EXPECT_EQ(Selected(), "1100010");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{Line("Parent"), Line("Missing"), Line("Grandchild"),
                                                     Line("Installed")}));
}

TEST_F(SelectPrerequisiteTest, ClearingClearsEveryChild) {
    Build({{L"Parent", L"", 1, true},
           {L"Missing", L"Parent", 2, true},
           {L"Installed", L"Parent", 0, true},
           {L"Excluded", L"Parent", 4, true},
           {L"Clear", L"Parent", 1, false}});
    // Unlike selecting, clearing treats missing and installed children alike. Clear already has
    // the wanted value, so it adds no log line.
    SelectPrerequisite(configuration_, 0, false);
    EXPECT_EQ(Selected(), "00010");  // a child in state 4 is left alone
    EXPECT_EQ(LogLines(), (std::vector<std::string>{Line("Parent"), Line("Missing"), Line("Installed")}));
}

TEST_F(SelectPrerequisiteTest, AnUnchangedFlagWritesNothing) {
    Build({{L"A", L"", 1}, {L"B", L"A", 1}, {L"C", L"", 1, true}, {L"D", L"C", 1}});
    // A call that would not change the flag returns before touching relatives or the log, so D
    // stays unselected although it is missing. The same early return is what stops a walk around a
    // cycle.
    SelectPrerequisite(configuration_, 0, false);  // already clear
    SelectPrerequisite(configuration_, 2, true);   // already set: its child is not looked at
    EXPECT_EQ(Selected(), "0010");
    EXPECT_TRUE(LogLines().empty());
}

// Selection also travels upwards, but only to a parent in state 1, 2 or 3. With state 0 or 4 the
// parent keeps its flag, and the child is selected all the same.
TEST_F(SelectPrerequisiteTest, SelectingAChildSelectsAParentThatIsNotInstalled) {
    struct Case {
        int32_t parentState;
        const char* selected;
    };
    const Case cases[] = {{0, "10"}, {1, "11"}, {2, "11"}, {3, "11"}, {4, "10"}};
    for (const Case& c : cases) {
        configuration_.Prerequisites.clear();
        Build({{L"Child", L"Base", 1}, {L"Base", L"", c.parentState}});
        SelectPrerequisite(configuration_, 0, true);
        EXPECT_EQ(Selected(), c.selected) << "parent state " << c.parentState;
    }
}

// Clearing goes down to children but not up, since the parent may be wanted for its own sake.
TEST_F(SelectPrerequisiteTest, ClearingAChildLeavesItsParent) {
    Build({{L"Child", L"Base", 1, true}, {L"Base", L"", 1, true}});
    SelectPrerequisite(configuration_, 0, false);
    EXPECT_EQ(Selected(), "01");
}

// The parent is looked up by name and the search ends at the first match. When that one is
// installed, a later missing record of the same name is not considered (100); when both are
// missing, only the first is selected (110).
TEST_F(SelectPrerequisiteTest, OnlyTheFirstPrerequisiteOfTheParentNameCounts) {
    Build({{L"Child", L"Base", 1}, {L"Base", L"", 0}, {L"Base", L"", 1}});
    SelectPrerequisite(configuration_, 0, true);
    EXPECT_EQ(Selected(), "100");
    configuration_.Prerequisites.clear();
    Build({{L"Child", L"Base", 1}, {L"Base", L"", 1}, {L"Base", L"", 1}});
    SelectPrerequisite(configuration_, 0, true);
    EXPECT_EQ(Selected(), "110");
}

TEST_F(SelectPrerequisiteTest, AParentNamingNobodyIsIgnored) {
    Build({{L"Child", L"Nobody", 1}, {L"Other", L"", 1}});
    SelectPrerequisite(configuration_, 0, true);
    EXPECT_EQ(Selected(), "10");
    EXPECT_EQ(LogLines(), std::vector<std::string>{Line("Child")});
}

TEST_F(SelectPrerequisiteTest, CyclesTerminateAndLeaveTheFirstSelected) {
    struct Case {
        const char* what;
        std::initializer_list<Node> nodes;
        size_t index;
        bool value;
        const char* selected;
    };
    // In "three", B reaches C, C reaches A, and A leads back to B, which is already set, so the
    // walk ends with 111. In "mixed", selecting B selects its missing child C, while A and D are
    // installed and stay clear, giving 0110. In "self" the record is its own child and parent, and
    // its flag is already set when it is met again.
    const Case cases[] = {
        {"two missing", {{L"A", L"B", 1}, {L"B", L"A", 2}}, 0, true, "11"},
        {"two, the other installed", {{L"A", L"B", 1}, {L"B", L"A", 0}}, 0, true, "10"},
        // A's installed child B is cleared; B's parent step is never taken.
        {"selected from the installed side", {{L"A", L"B", 1}, {L"B", L"A", 0}}, 1, true, "11"},
        {"three", {{L"A", L"C", 1}, {L"B", L"A", 2}, {L"C", L"B", 3}}, 1, true, "111"},
        {"self", {{L"A", L"A", 1}}, 0, true, "1"},
        {"clear a cycle", {{L"A", L"B", 1, true}, {L"B", L"A", 1, true}}, 0, false, "00"},
        {"mixed", {{L"A", L"C", 0}, {L"B", L"A", 1}, {L"C", L"B", 2}, {L"D", L"C", 0}}, 1, true, "0110"},
    };
    for (const Case& c : cases) {
        configuration_.Prerequisites.clear();
        Build(c.nodes);
        // The flag has to change before relatives are visited; otherwise a cycle would find it
        // unchanged and recurse without end.
        SelectPrerequisite(configuration_, c.index, c.value);
        EXPECT_EQ(Selected(), c.selected) << c.what;
    }
}

}  // namespace
