/*
 * Loads short settings texts into a configuration, puts detection states in by hand and asks a
 * PrerequisiteRunner for its target paths, actions, install queue and final verdict. The runner
 * works on the configuration it is given, so a test sees the runner's changes there and can alter
 * the configuration under a living runner. Where states matter, they are set before the runner is
 * constructed. Installers are copies of a helper program, a registry key plays the installed
 * product, and a recording sink takes the place of the progress dialog. The download folder, the
 * log and the registry lie outside the fixture objects and are cleaned up explicitly.
 */
#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "chain/PrerequisiteRunner.h"
#include "chain/RegistryStore.h"
#include "package/PackageContext.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/Paths.h"
#include "support/SetupLog.h"

using namespace setup;
using setup::test::TempFolder;

namespace {

// The download folder is resolved once per process: every configuration of
// this test program names the same one.
const std::wstring& DownloadFolder() {
    // The process id keeps two runs of the test program at the same time apart. Within one run the
    // folder is shared, so the tests that write into it remove the whole tree at their end.
    static const std::wstring folder = GetTempFolder() + L"runner-test-" + std::to_wstring(::GetCurrentProcessId());
    return folder;
}

// A sink that records what the runner reports and cancels when told to.
class RecordingSink : public ProgressSink {
public:
    // A recorded call becomes one string holding its kind and argument, so that a single vector
    // comparison checks kinds, values and order together: a total of 3 is kept as "range 3".
    void SetRange(uint64_t total) override { calls.push_back(L"range " + std::to_wstring(total)); }
    // The text argument is dropped; only the number reaches the record.
    void BeginItem(uint32_t total, const wchar_t*) override { calls.push_back(L"item " + std::to_wstring(total)); }
    void Finish(int32_t result) override { calls.push_back(L"finish " + std::to_wstring(result)); }
    void SetStatusText(const wchar_t* text) override { calls.push_back(std::wstring(L"status ") + text); }
    // Progress amounts, like failures and notifications below, leave no trace in the record, so
    // the expected vectors do not depend on them.
    void AddProgress(uint32_t) override {}
    // The query is counted first and compared afterwards. With cancelAfter 1 the first query
    // compares 1 > 1 and answers false, the second compares 2 > 1 and answers true, as do those
    // after it. With cancelAfter 0 the very first query cancels; a negative value never does.
    bool IsCanceled() override {
        ++cancelQueries;
        return cancelAfter >= 0 && cancelQueries > cancelAfter;
    }
    bool IsPaused() override { return false; }
    void ReportFailure(int32_t, uint32_t) override {}
    void NotifyEvent(uint32_t, uint32_t, uint32_t) override {}
    void NotifyValue(uint32_t) override {}

    std::vector<std::wstring> calls;
    int cancelQueries = 0;
    int cancelAfter = -1;  // answer true from the query after this many
};

// A key of HKEY_CURRENT_USER that a prerequisite's criterion looks for, made
// when a test lets an installer "install" it meanwhile, and removed at the end.
class InstalledMark {
public:
    // Only composes the key's name, with the process id in it; nothing is in the registry until
    // Install is called.
    explicit InstalledMark(const std::string& name)
        : key_("Software\\" + name + std::to_string(::GetCurrentProcessId())) {}
    // Runs also when a failed ASSERT leaves the test early. Deleting a key that is already gone
    // merely returns an error, which is ignored.
    ~InstalledMark() { ::RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }
    // A copy would delete the key in its own destructor while the original still relies on it.
    InstalledMark(const InstalledMark&) = delete;
    InstalledMark& operator=(const InstalledMark&) = delete;

    // The criterion lines of a prerequisite found while the key is there.
    std::wstring Criterion() const {
        // Copying char by char into wide characters is right for ASCII only, which the test names
        // and the digits are. The lines name no section, so the text has to be appended directly
        // behind the lines of the prerequisite it belongs to.
        return L"SearchType1=5\r\nSearchString1=HKCU\\" + std::wstring(key_.begin(), key_.end()) + L"\r\n";
    }
    // RegCreateKeyA also succeeds when the key exists already. The handle is closed at once
    // because the mere presence of the key is what detection looks for.
    bool Install() {
        HKEY created = nullptr;
        if (::RegCreateKeyA(HKEY_CURRENT_USER, key_.c_str(), &created) != ERROR_SUCCESS) return false;
        ::RegCloseKey(created);
        return true;
    }
    // Lets a loop start its next round without the key, while the object and its criterion text
    // stay usable.
    void Remove() { ::RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }

private:
    std::string key_;
};

// Googletest constructs a new fixture object for every test, so the configuration, package and
// store are not carried from one test to the next.
class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name has to be set before the store is made from it, and it is kept for TearDown,
        // which deletes that key.
        storeKey_ = "SetupRunnerTest" + std::to_string(::GetCurrentProcessId());
        store_ = std::make_unique<RegistryStore>(storeKey_);
        // Makes the temporary folder the package's own folder. The queue test relies on this:
        // without calling Load, it expects the relative SetupFile sub\a.exe below folder_.
        package_.SetPackageSource(folder_ / L"setup.exe");
    }
    void TearDown() override {
        // The logging switch outlives the fixture; left on, it would make the tests that follow
        // write a log too.
        LoggingEnabled = false;
        ::RegDeleteKeyA(HKEY_CURRENT_USER, storeKey_.c_str());
    }
    // Loads settings text; then states are set by hand where a test needs them.
    void Load(const std::wstring& text) {
        SettingsDocument document;
        // The fixed lines leave the parser inside GeneralOptions, so a test's text has to begin
        // with a section header of its own.
        ParseSettingsText(document, L"[GeneralOptions]\r\nDownloadFolder=" + DownloadFolder() + L"\r\n" + text);
        LoadConfiguration(document, configuration_);
        package_.Prepare(folder_.Path() + L"\\");
    }
    // States are given by position, the first for App1, and need the prerequisites to be loaded
    // already. A list that is too long throws from at(); a shorter one leaves the remaining states
    // as they were.
    void SetStates(std::initializer_list<int32_t> states) {
        size_t i = 0;
        for (int32_t state : states) configuration_.Prerequisites.at(i++).State = state;
    }
    std::wstring Log() {
        // The log is closed before it is read, so that the file is complete.
        ProcessLog().CloseLog();
        return setup::test::ReadUtf16File(logPath_);
    }
    // Called just before the part whose lines a test examines, so that loading and earlier steps
    // add nothing to the log.
    void StartLog() {
        LoggingEnabled = true;
        ProcessLog().SetLogPath(logPath_);
    }

    // Members are initialized in the order of declaration, and logPath_ is built from folder_, so
    // folder_ has to stay ahead of it.
    TempFolder folder_{L"runner"};
    std::wstring logPath_ = folder_ / L"runner.log";
    std::string storeKey_;
    std::unique_ptr<RegistryStore> store_;
    PackageContext package_;
    SetupConfiguration configuration_;
};

// In a folder spec, the part before the question mark is a subfolder and the part after it a file
// name. Without a name there, the last part of the URL's path is used, with its query cut off:
// "sub?" and setup.exe?lang=en give sub\setup.exe. A device name gets an underscore on its last
// path part only, so inner\lpt9.msi becomes inner\_lpt9.msi. An empty name, "." and ".." all give
// download.twu.
TEST_F(RunnerTest, TargetPathsFollowTheFolderSpec) {
    // No prerequisites are needed: TargetPath gets the URL and the spec as arguments and takes
    // only the download folder from the configuration.
    Load(L"");
    PrerequisiteRunner runner(configuration_, package_, *store_);
    const std::wstring base = DownloadFolder() + L"\\";
    const struct {
        const wchar_t* spec;
        const wchar_t* url;
        std::wstring target;
    } cases[] = {
        {L"", L"http://host/dir/setup.exe", base + L"setup.exe"},
        {L"sub", L"http://host/dir/setup.exe", base + L"sub\\setup.exe"},
        {L"sub\\", L"http://host/dir/setup.exe", base + L"sub\\setup.exe"},
        {L"sub?named.exe", L"http://host/dir/setup.exe", base + L"sub\\named.exe"},
        {L"?named.exe", L"http://host/dir/setup.exe", base + L"named.exe"},
        {L"sub?", L"http://host/dir/setup.exe?lang=en", base + L"sub\\setup.exe"},
        // Names the file system would not store as files of their own.
        {L"", L"http://host/dir/COM1.exe", base + L"_COM1.exe"},
        {L"sub?nul", L"http://host/dir/setup.exe", base + L"sub\\_nul"},
        {L"?inner\\lpt9.msi", L"http://host/dir/setup.exe", base + L"inner\\_lpt9.msi"},
        {L"", L"http://host/dir/.", base + L"download.twu"},
        {L"sub?..", L"http://host/dir/setup.exe", base + L"sub\\download.twu"},
        {L"", L"http://host/dir/", base + L"download.twu"},
    };
    // The table lists the spec first, but TargetPath takes the URL first.
    for (const auto& c : cases) EXPECT_EQ(runner.TargetPath(c.url, c.spec), c.target) << setup::test::Narrow(c.spec);
}

// A file already at a target counts as downloaded only when it passes the
// checks of a fresh download; one that fails is deleted and downloaded again.
TEST_F(RunnerTest, FilesFoundAtTheTargetsPassTheDownloadChecksOrGo) {
    const std::wstring there = DownloadFolder() + L"\\there\\";
    // CreateFolderTree makes the folders above the last path part and not that part itself;
    // PrerequisitesNeverShareATarget writes files at the very paths it passes. The x is therefore
    // just some file name.
    ASSERT_EQ(CreateFolderTree(there + L"x"), 0u);
    const wchar_t* names[] = {L"sized.exe", L"anysize.exe", L"wrongsize.exe", L"wrongmd5.exe", L"unsigned.exe"};
    // All files hold the same five bytes, so the settings alone decide the outcome: ExactSize=5
    // fits and ExactSize=6 does not.
    for (const wchar_t* name : names) ASSERT_TRUE(setup::test::WriteBytes(there + name, "12345"));
    const std::wstring md5 = L"827ccb0eea8a706c4c34a16891f84e7b";  // of "12345"
    Load(L"[PREREQUISITES]\r\nApp1=Sized\r\nApp2=Any size\r\nApp3=Wrong size\r\nApp4=Wrong MD5\r\n"
         L"App5=Unsigned\r\nApp6=Local\r\nApp7=Missing\r\n"
         L"[App1]\r\nUrl=http://h/sized.exe\r\nFolder=there\r\nExactSize=5\r\nMD5=" + md5 + L"\r\n"
         L"[App2]\r\nUrl=http://h/anysize.exe\r\nFolder=there\r\nMD5=" + md5 + L"\r\n"
         L"[App3]\r\nUrl=http://h/wrongsize.exe\r\nFolder=there\r\nExactSize=6\r\nMD5=" + md5 + L"\r\n"
         L"[App4]\r\nUrl=http://h/wrongmd5.exe\r\nFolder=there\r\nMD5=0cc175b9c0f1b6a831c399e269772661\r\n"
         L"[App5]\r\nUrl=http://h/unsigned.exe\r\nFolder=there\r\n"  // no MD5: a signature is needed
         L"[App6]\r\nUrl=file://C:\\pkg\\a.msi\r\n"
         L"[App7]\r\nUrl=http://h/other.exe\r\n");
    for (auto& p : configuration_.Prerequisites) {
        p.State = kStateMustDownload;
        // Detected again by ResearchAll: still missing.
        p.Criteria.push_back(SearchCriterion());
        // The criterion names a key that does not exist. Detection therefore keeps reporting the
        // prerequisite as missing, and the states checked after ResearchAll come from the files.
        p.Criteria.back().SearchType = 5;
        p.Criteria.back().SearchString = L"HKLM\\Software\\SetupTestsNoSuchKey\\Really";
    }
    // Logging starts before the runner exists, so a rejection is recorded whether it happens
    // during construction or at a later call.
    StartLog();
    {
        PrerequisiteRunner runner(configuration_, package_, *store_);
        const int32_t expected[] = {kStateDownloaded, kStateDownloaded, kStateMustDownload, kStateMustDownload,
                                    kStateMustDownload, kStateDownloaded, kStateMustDownload};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(runner.EffectiveState(i), expected[i]) << i;
            // A file that is already there does not deselect its prerequisite: it still has to be
            // installed.
            EXPECT_TRUE(configuration_.Prerequisites[i].Selected) << i;
        }
        // Re-detection keeps what was accepted and finds nothing new to refuse.
        runner.ResearchAll();
        EXPECT_EQ(runner.EffectiveState(0), kStateDownloaded);
        EXPECT_EQ(runner.EffectiveState(1), kStateDownloaded);
    }
    EXPECT_TRUE(setup::test::FileExists(there + L"sized.exe"));
    EXPECT_TRUE(setup::test::FileExists(there + L"anysize.exe"));
    for (const wchar_t* gone : {L"wrongsize.exe", L"wrongmd5.exe", L"unsigned.exe"})
        EXPECT_FALSE(setup::test::FileExists(there + gone)) << setup::test::Narrow(gone);
    const std::wstring log = Log();
    for (const std::wstring& line :
         {L"-Existing file was rejected and deleted.(Invalid size or MD5):" + there + L"wrongsize.exe\r\n",
          L"-Existing file was rejected and deleted.(Invalid size or MD5):" + there + L"wrongmd5.exe\r\n",
          L"-Existing file was rejected and deleted.(Invalid signature):" + there + L"unsigned.exe\r\n"}) {
        // Exactly one line per refused file is expected. A count of 2 would mean that ResearchAll
        // had refused the same file once more after its deletion.
        size_t count = 0;
        for (size_t at = log.find(line); at != std::wstring::npos; at = log.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << setup::test::Narrow(line);
    }
    setup::test::RemoveTree(DownloadFolder());
}

// Every prerequisite has a target of its own: one whose path an earlier one
// has moves to a numbered subfolder under that name, and the downloaded-flag
// check and the install queue both use it.
TEST_F(RunnerTest, PrerequisitesNeverShareATarget) {
    const std::wstring base = DownloadFolder() + L"\\";
    // For the first four URLs the expected file name is the host, not the last letter, so they all
    // meet at one name, and App7 asks for that name through its folder spec. App3 repeats App1
    // down to the MD5 and still gets a target of its own. App5 and App6 differ only in case, which
    // counts as the same path.
    Load(L"[PREREQUISITES]\r\nApp1=A\r\nApp2=B\r\nApp3=A again\r\nApp4=C\r\nApp5=Upper\r\nApp6=Lower\r\n"
         L"App7=Named\r\n"
         L"[App1]\r\nUrl=http://10.0.0.1:8080/a\r\nMD5=0cc175b9c0f1b6a831c399e269772661\r\n"
         L"[App2]\r\nUrl=http://10.0.0.1:8080/b\r\nMD5=92eb5ffee6ae2fec3ad71c777531578f\r\n"
         L"[App3]\r\nUrl=http://10.0.0.1:8080/a\r\nMD5=0cc175b9c0f1b6a831c399e269772661\r\n"
         L"[App4]\r\nUrl=http://10.0.0.1:8080/c\r\nMD5=4a8a08f09d37b73795649038408b5f33\r\n"
         L"[App5]\r\nUrl=http://h/Setup.EXE\r\n[App6]\r\nUrl=http://h/setup.exe\r\n"
         L"[App7]\r\nUrl=http://h/other.exe\r\nFolder=?10.0.0.1\r\n");
    for (auto& p : configuration_.Prerequisites) p.State = kStateMustDownload;
    const std::wstring expected[] = {base + L"10.0.0.1",    base + L"2\\10.0.0.1", base + L"3\\10.0.0.1",
                                     base + L"4\\10.0.0.1", base + L"Setup.EXE",    base + L"6\\setup.exe",
                                     base + L"7\\10.0.0.1"};
    // Only the first four get a file; the other three have nothing at their targets and stay to be
    // downloaded.
    for (int i : {0, 1, 2, 3}) ASSERT_EQ(CreateFolderTree(expected[i]), 0u);
    // Each file's single letter is the content whose MD5 its own prerequisite gives. On a shared
    // path, the file could not match both "a" and "b", and the check would delete it.
    ASSERT_TRUE(setup::test::WriteBytes(expected[0], "a"));
    ASSERT_TRUE(setup::test::WriteBytes(expected[1], "b"));
    ASSERT_TRUE(setup::test::WriteBytes(expected[2], "a"));
    ASSERT_TRUE(setup::test::WriteBytes(expected[3], "c"));
    {
        PrerequisiteRunner runner(configuration_, package_, *store_);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(runner.TargetOf(i), expected[i]) << i;
        // Each file passes its own prerequisite's MD5: each target holds its own file.
        for (int i : {0, 1, 2, 3}) EXPECT_EQ(runner.EffectiveState(i), kStateDownloaded) << i;
        runner.BuildInstallQueue();
        // The three prerequisites without a downloaded file do not enter the queue. ASSERT stops
        // the test here on a wrong count, before the items are read by index.
        ASSERT_EQ(runner.Queue().Count(), 4u);
        const std::wstring queued[] = {expected[0], expected[1], expected[2], expected[3]};
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(runner.Queue().Item(k).InstallerPath, queued[k]) << k;
    }
    setup::test::RemoveTree(DownloadFolder());
}

// GetAction gives the state itself for a selected prerequisite and kStateNotSelected otherwise.
// Installed and not applicable ones are not selected, whereas one to be fetched from a site is,
// just like one with a setup file.
TEST_F(RunnerTest, OnlyMissingPrerequisitesAreSelected) {
    Load(L"[PREREQUISITES]\r\nApp1=A\r\nApp2=B\r\nApp3=C\r\nApp4=D\r\n"
         L"[App1]\r\nSetupFile=a.exe\r\n[App2]\r\nSetupFile=b.exe\r\n[App3]\r\nOpenSite=http://site\r\n"
         L"[App4]\r\nSetupFile=d.exe\r\n");
    SetStates({kStateInstalled, kStateInstallFromFile, kStateDownloadFromSite, kStateNotApplicable});
    PrerequisiteRunner runner(configuration_, package_, *store_);
    EXPECT_EQ(runner.GetAction(0), kStateNotSelected);
    EXPECT_EQ(runner.GetAction(1), kStateInstallFromFile);
    EXPECT_EQ(runner.GetAction(2), kStateDownloadFromSite);
    EXPECT_EQ(runner.GetAction(3), kStateNotSelected);
}

TEST_F(RunnerTest, InstallQueueTakesTheCommandLineOfTheModeAndTheRebootMode) {
    ::SetEnvironmentVariableW(L"SETUP_RUNNER_TEST", L"expanded");
    const std::wstring prerequisites =
        L"[PREREQUISITES]\r\nApp1=File\r\nApp2=Downloaded\r\nApp3=Always\r\nApp4=Detected\r\nApp5=Capital only\r\n"
        L"[App1]\r\nSetupFile=sub\\a.exe\r\nBasicUiCommandLine=/basic %SETUP_RUNNER_TEST%\r\n"
        L"NoUiCommandLine=/quiet %SETUP_RUNNER_TEST%\r\nRetValPropName=RetA\r\n"
        L"[App2]\r\nUrl=file://C:\\pkg\\b.exe\r\nBasicUiCommandLine=/basic %SETUP_RUNNER_TEST%\r\n"
        L"NoUiCommandLine=/quiet %SETUP_RUNNER_TEST%\r\n"
        L"[App3]\r\nSetupFile=C:\\abs\\c.exe\r\nOptions=r\r\n"
        L"[App4]\r\nSetupFile=d.exe\r\nOptions=rR\r\n"
        L"[App5]\r\nSetupFile=e.exe\r\nOptions=R\r\n";
    // The letter b chooses the basic command line even beside q, so "qb" behaves like "b"; "q"
    // alone gives the one without UI.
    for (const wchar_t* options : {L"q", L"b", L"qb"}) {
        // Every round loads into a new configuration, so nothing from the previous mode is left in
        // it.
        SetupConfiguration fresh;
        SettingsDocument document;
        ParseSettingsText(document, L"[GeneralOptions]\r\nOptions=" + std::wstring(options) + L"\r\n" + prerequisites);
        LoadConfiguration(document, fresh);
        for (auto& p : fresh.Prerequisites) p.State = kStateInstallFromFile;
        fresh.Prerequisites[1].State = kStateMustDownload;
        PrerequisiteRunner runner(fresh, package_, *store_);
        runner.BuildInstallQueue();
        const InstallQueue& queue = runner.Queue();
        ASSERT_EQ(queue.Count(), 5u);
        const bool basic = std::wstring(options).find(L'b') != std::wstring::npos;
        SCOPED_TRACE(setup::test::Narrow(options));
        EXPECT_EQ(queue.Item(0).InstallerPath, folder_.Path() + L"\\sub\\a.exe");
        // A package file's command line is expanded once, at launch; a
        // downloaded one's here already.
        EXPECT_EQ(queue.Item(0).Arguments, basic ? L"/basic %SETUP_RUNNER_TEST%" : L"/quiet %SETUP_RUNNER_TEST%");
        EXPECT_EQ(queue.Item(0).ReturnValueName, L"RetA");
        EXPECT_EQ(queue.Item(1).InstallerPath, L"C:\\pkg\\b.exe");
        EXPECT_EQ(queue.Item(1).Arguments, basic ? L"/basic expanded" : L"/quiet expanded");
        // An absolute SetupFile is taken as it stands, not appended to the package folder.
        EXPECT_EQ(queue.Item(2).InstallerPath, L"C:\\abs\\c.exe");
        // A small r alone means always, r together with R only when a need is detected. The
        // capital alone, like no letter at all, leaves the mode at never.
        EXPECT_EQ(queue.Item(2).RebootMode, kRebootAlways);
        EXPECT_EQ(queue.Item(3).RebootMode, kRebootWhenDetected);
        EXPECT_EQ(queue.Item(4).RebootMode, kRebootNever);
        EXPECT_EQ(queue.Item(0).RebootMode, kRebootNever);
    }
}

// The runner is constructed once and asked again after each change, so MandatoryOk has to read the
// selection and the options from the configuration at the time of the call.
TEST_F(RunnerTest, MandatoryCountsOnlyWhileSelected) {
    Load(L"[PREREQUISITES]\r\nApp1=Mandatory\r\nApp2=Optional\r\n"
         L"[App1]\r\nSetupFile=a.exe\r\nOptions=m\r\n[App2]\r\nSetupFile=b.exe\r\n");
    SetStates({kStateInstallFromFile, kStateInstallFromFile});
    PrerequisiteRunner runner(configuration_, package_, *store_);
    EXPECT_FALSE(runner.MandatoryOk());
    SelectPrerequisite(configuration_, 0, false);
    EXPECT_TRUE(runner.MandatoryOk());
    configuration_.Prerequisites[0].Options = L"M";  // the letter is case-sensitive
    // Selected again, so that only the changed letter can explain the result; a deselected
    // prerequisite would pass anyway.
    SelectPrerequisite(configuration_, 0, true);
    EXPECT_TRUE(runner.MandatoryOk());
}

// A mandatory prerequisite whose download failed is still missing, unless
// it is found installed after the steps; an optional one does not count.
TEST_F(RunnerTest, AFailedDownloadOfAMandatoryPrerequisiteCountsAsMissing) {
    InstalledMark mark("SetupRunnerTestInstalled");
    // The mailto URLs make both downloads fail without any network. App2 looks for a key that does
    // not exist, so it stays missing in both rounds and shows that an optional prerequisite does
    // not spoil the result.
    Load(L"[PREREQUISITES]\r\nApp1=Mandatory\r\nApp2=Optional\r\n"
         L"[App1]\r\nUrl=mailto:nobody@example.invalid\r\nOptions=m\r\n" + mark.Criterion() +
         L"[App2]\r\nUrl=mailto:other@example.invalid\r\n"
         L"SearchType1=5\r\nSearchString1=HKLM\\Software\\SetupTestsNoSuchKey\\Really\r\n");
    for (bool installedMeanwhile : {false, true}) {
        SCOPED_TRACE(installedMeanwhile);
        for (auto& p : configuration_.Prerequisites) {
            // Puts back the starting point, since the previous round has left its own states and
            // selection in the shared configuration.
            p.State = kStateMustDownload;
            p.Selected = false;
        }
        PrerequisiteRunner runner(configuration_, package_, *store_);
        runner.DownloadPrerequisites(nullptr);  // the scheme is refused: both fail at once
        // A failed download ends up not selected, just like a prerequisite the user has
        // deselected. MandatoryOk must tell the two apart: after a failure the mandatory one still
        // counts as missing.
        EXPECT_EQ(runner.GetAction(0), kStateNotSelected);
        EXPECT_EQ(runner.GetAction(1), kStateNotSelected);
        // The key appears only after the failed download, so nothing but the detection in
        // ResearchAll can turn the verdict.
        if (installedMeanwhile) ASSERT_TRUE(mark.Install());
        runner.ResearchAll();
        EXPECT_EQ(runner.MandatoryOk(), installedMeanwhile);
        mark.Remove();
    }
    // The same failures once more with no mandatory prerequisite left. The key was removed in the
    // loop, so the first one is missing here too.
    configuration_.Prerequisites[0].Options = L"";
    for (auto& p : configuration_.Prerequisites) p.State = kStateMustDownload;
    PrerequisiteRunner optional(configuration_, package_, *store_);
    optional.DownloadPrerequisites(nullptr);
    optional.ResearchAll();
    EXPECT_TRUE(optional.MandatoryOk());
}

// The one verdict that silent mode and the progress dialog both take.
TEST_F(RunnerTest, FinishRunDetectsAgainAndJudgesTheMandatoryPrerequisites) {
    InstalledMark mark("SetupRunnerTestVerdict");
    Load(L"[PREREQUISITES]\r\nApp1=Mandatory\r\nApp2=Optional\r\n"
         L"[App1]\r\nSetupFile=a.exe\r\nOptions=m\r\n" + mark.Criterion() +
         L"[App2]\r\nSetupFile=b.exe\r\n"
         L"SearchType1=5\r\nSearchString1=HKLM\\Software\\SetupTestsNoSuchKey\\Really\r\n");
    for (bool installedMeanwhile : {false, true}) {
        SCOPED_TRACE(installedMeanwhile);
        // Needed in every round, because FinishRun writes what it detects back into the
        // configuration.
        SetStates({kStateInstallFromFile, kStateInstallFromFile});
        PrerequisiteRunner runner(configuration_, package_, *store_);
        // Made after the runner is constructed, so only a new detection inside FinishRun can find
        // the key.
        if (installedMeanwhile) ASSERT_TRUE(mark.Install());
        EXPECT_EQ(runner.FinishRun(), installedMeanwhile ? RunVerdict::Done : RunVerdict::MandatoryMissing);
        EXPECT_EQ(configuration_.Prerequisites[0].State, installedMeanwhile ? kStateInstalled : kStateInstallFromFile);
        mark.Remove();
    }
}

TEST_F(RunnerTest, FinishRunAfterACalledForRestartDetectsNothing) {
    // The helper is copied into the package folder under the name that SetupFile gives, so that
    // the queue really starts it.
    std::wstring probe = folder_ / L"inst.exe";
    ASSERT_TRUE(::CopyFileW(setup::test::HelperPath(L"probe.exe").c_str(), probe.c_str(), FALSE));
    // The option r calls for a restart even after exit code 0. The searched key exists on any
    // Windows system, so a new detection would turn the state to installed; the unchanged state at
    // the end proves that none took place.
    Load(L"[PREREQUISITES]\r\nApp1=Restarts\r\n"
         L"[App1]\r\nSetupFile=inst.exe\r\nOptions=mr\r\nNoUiCommandLine=/code:0\r\n"
         L"SearchType1=5\r\nSearchString1=HKLM\\Software\\Microsoft\r\n");  // found, once detected again
    SetStates({kStateInstallFromFile});
    PrerequisiteRunner runner(configuration_, package_, *store_);
    RecordingSink ui;  // with a sink the restart is asked for, and refused here
    // Has to be ready before RunInstallQueue, which does not return until the confirmation box is
    // answered.
    setup::test::DialogDriver no(L"Confirmation", [](HWND box) { setup::test::DialogDriver::Click(box, IDNO); });
    runner.RunInstallQueue(&ui);
    // Waits for the driver to end before its result is read.
    no.Join();
    ASSERT_TRUE(no.Found());
    // Refusing the restart does not withdraw the need for it: both flags are set, and FinishRun
    // still gives the restart verdict.
    ASSERT_TRUE(runner.RestartRequired());
    EXPECT_TRUE(runner.RestartRefused());
    // Started only after the queue has run, so the log covers FinishRun alone.
    StartLog();
    EXPECT_EQ(runner.FinishRun(), RunVerdict::Restart);
    LoggingEnabled = false;
    EXPECT_EQ(Log().find(L"Searching for:"), std::wstring::npos);
    EXPECT_EQ(configuration_.Prerequisites[0].State, kStateInstallFromFile);
}

// The range is one more than the number of prerequisites to install: 2 give "range 3" here, and
// the single one of the next test gives "range 2". The installed third one is neither counted nor
// named in a status text.
TEST_F(RunnerTest, PipelineReportsTheStepsAndFinishes) {
    std::wstring probe = folder_ / L"inst.exe";
    ASSERT_TRUE(::CopyFileW(setup::test::HelperPath(L"probe.exe").c_str(), probe.c_str(), FALSE));
    Load(L"[GeneralOptions]\r\nOptions=b\r\n[PREREQUISITES]\r\nApp1=First\r\nApp2=Second\r\nApp3=Installed\r\n"
         L"[App1]\r\nSetupFile=inst.exe\r\n[App2]\r\nSetupFile=inst.exe\r\n[App3]\r\nSetupFile=inst.exe\r\n");
    SetStates({kStateInstallFromFile, kStateInstallFromFile, kStateInstalled});
    PrerequisiteRunner runner(configuration_, package_, *store_);
    RecordingSink ui;
    runner.RunPrerequisitePipeline(ui);
    EXPECT_EQ(ui.calls, (std::vector<std::wstring>{L"range 3", L"item 2", L"status Installing First",
                                                   L"status Installing Second", L"finish 1"}));
}

TEST_F(RunnerTest, ACancelBeforeTheInstallStepEndsThePipelineWithoutFinish) {
    Load(L"[PREREQUISITES]\r\nApp1=Site\r\n[App1]\r\nOpenSite=http://127.0.0.1:9/\r\n");
    SetStates({kStateInstallFromFile});
    PrerequisiteRunner runner(configuration_, package_, *store_);
    RecordingSink ui;
    // With 0 the first query already compares 1 > 0 and cancels. The record then ends after the
    // item call, with no status and no finish, so a sink cannot count on Finish to mark the end of
    // every run.
    ui.cancelAfter = 0;  // the first query, after the (empty) download step
    runner.RunPrerequisitePipeline(ui);
    EXPECT_EQ(ui.calls, (std::vector<std::wstring>{L"range 2", L"item 1"}));
}

// The helper adds one line to the record file per start, so the number of line ends is the number
// of installers started. Both prerequisites write to the same file for that reason.
TEST_F(RunnerTest, AbortAndCancelStopTheQueueBeforeTheNextInstaller) {
    std::wstring probe = folder_ / L"inst.exe";
    ASSERT_TRUE(::CopyFileW(setup::test::HelperPath(L"probe.exe").c_str(), probe.c_str(), FALSE));
    std::wstring record = folder_ / L"record.json";
    Load(L"[PREREQUISITES]\r\nApp1=One\r\nApp2=Two\r\n"
         L"[App1]\r\nSetupFile=inst.exe\r\nNoUiCommandLine=/record:" + record +
         L"\r\n[App2]\r\nSetupFile=inst.exe\r\nNoUiCommandLine=/record:" + record + L"\r\n");
    SetStates({kStateInstallFromFile, kStateInstallFromFile});
    {
        PrerequisiteRunner runner(configuration_, package_, *store_);
        // Set before the queue runs and without a sink, so the abort flag alone has to keep the
        // first installer from starting.
        runner.SetAbort();
        runner.RunInstallQueue(nullptr);
        EXPECT_FALSE(setup::test::FileExists(record));  // nothing started
    }
    {
        PrerequisiteRunner runner(configuration_, package_, *store_);
        RecordingSink ui;
        // The queue asks once ahead of each installer: query 1 compares 1 > 1 and lets the first
        // start, query 2 compares 2 > 1 and stops the second.
        ui.cancelAfter = 1;  // the first installer starts, the second does not
        runner.RunInstallQueue(&ui);
        std::string lines = setup::test::ReadBytes(record);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    }
}

}  // namespace
