/*
 * Checks how prerequisite detection turns the outcome of a search into a State value, and that the
 * task covers the whole list in order. The helpers build records whose single command criterion
 * runs probe.exe with a chosen exit code, so a test decides in advance what counts as found.
 * ProbeConfiguration logs each criterion it is asked to resolve, and the tests read that log
 * together with State after DetectPrerequisite or SearchTask::Run has worked on the configuration.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detect/DetectionEngine.h"
#include "settings/SearchTask.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"

using namespace setup;
using setup::test::HelperPath;
using setup::test::Narrow;

namespace {

// Every command criterion runs probe.exe with its parameters; the names of the
// commands asked for are kept in order.
class ProbeConfiguration : public SetupConfiguration {
public:
    // Runs once for each command search, so the size of asked counts searches, and an empty list
    // shows that detection ended before it looked for anything.
    std::wstring ResolveCriterionFile(const SearchCriterion& criterion) override {
        asked.push_back(criterion.SearchString);
        return HelperPath(L"probe.exe");
    }
    std::vector<std::wstring> asked;
};

// The wanted exit code travels in the parameters: code 1 gives "/code:1". The version bounds keep
// their defaults.
SearchCriterion Command(const std::wstring& name, int code) {
    SearchCriterion criterion;
    criterion.SearchType = kSearchCommand;
    criterion.SearchString = name;
    criterion.RefContent = L"WND_HIDE";
    criterion.SearchCmdLine = L"/code:" + std::to_wstring(code);
    return criterion;
}

// A found prerequisite is one whose command exits with 0; exit code 1 means not found. The name
// doubles as the SearchString, so asked tells which prerequisite was searched.
PrerequisiteRecord Prerequisite(const std::wstring& name, int32_t sourceKind, bool found, bool skip = false) {
    PrerequisiteRecord record;
    record.Name = name;
    record.SourceKind = sourceKind;
    record.SkipDetection = skip;
    record.Criteria.push_back(Command(name, found ? 0 : 1));
    return record;
}

TEST(DetectPrerequisite, StatesOnFirstDetectionAndRedetection) {
    struct Case {
        int32_t sourceKind;
        bool found;
        bool skip;
        int32_t first;
        int32_t later;
        size_t commands;  // commands run by both detections
    } cases[] = {
        {kSourceSetupFile, true, false, kStateInstalled, kStateInstalled, 2},
        {kSourceSetupFile, false, false, kStateInstallFromFile, kStateInstallFromFile, 2},
        {kSourceUrl, false, false, kStateMustDownload, kStateMustDownload, 2},
        {kSourceOpenSite, false, false, kStateDownloadFromSite, kStateDownloadFromSite, 2},
        {7, false, false, kStateInstallFromFile, kStateInstallFromFile, 2},  // any other kind: from package
        // Skipped detection never searches: missing at first, installed later.
        {kSourceSetupFile, true, true, kStateInstallFromFile, kStateInstalled, 0},
        {kSourceUrl, true, true, kStateMustDownload, kStateInstalled, 0},
        {kSourceOpenSite, false, true, kStateDownloadFromSite, kStateInstalled, 0},
    };
    // Each case gets a new configuration, so asked starts empty; 2 commands then means one search
    // per detection.
    for (const Case& c : cases) {
        ProbeConfiguration configuration;
        configuration.Prerequisites.push_back(Prerequisite(L"p", c.sourceKind, c.found, c.skip));
        // The result is true for missing prerequisites too, so it does not tell whether something
        // was found; State does.
        EXPECT_TRUE(DetectPrerequisite(configuration, 0, false));
        EXPECT_EQ(configuration.Prerequisites[0].State, c.first) << c.sourceKind << " " << c.found << " " << c.skip;
        // Redetection works on the record as the first pass left it. The skipped kSourceUrl case
        // goes from kStateMustDownload to kStateInstalled without a single command.
        EXPECT_TRUE(DetectPrerequisite(configuration, 0, true));
        EXPECT_EQ(configuration.Prerequisites[0].State, c.later) << c.sourceKind << " " << c.found << " " << c.skip;
        EXPECT_EQ(configuration.asked.size(), c.commands);
    }
}

// The probe would report all three prerequisites as found, so kStateNotApplicable can only come
// from the version lists, the language list or the state set beforehand. Both passes must keep it.
TEST(DetectPrerequisite, WrongWindowsIsFinal) {
    ProbeConfiguration configuration;
    PrerequisiteRecord excluded = Prerequisite(L"excluded", kSourceSetupFile, true);
    // The whole family of each kind of Windows: excluded wherever the tests run.
    excluded.Win9xVersions = L"Windows 9x/ME";
    excluded.WinNTVersions = L"Windows 9x/ME/NT/2000/XP/Vista/Windows 7/Windows 8 x86/Windows 8.1 x86";
    excluded.WinNT64Versions = L"Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64";
    configuration.Prerequisites.push_back(excluded);
    PrerequisiteRecord language = Prerequisite(L"language", kSourceSetupFile, true);
    language.LanguageList = L"1;";  // no system has language identifier 1
    configuration.Prerequisites.push_back(language);
    PrerequisiteRecord already = Prerequisite(L"already", kSourceSetupFile, true);
    already.State = kStateNotApplicable;
    configuration.Prerequisites.push_back(already);
    for (bool redetect : {false, true}) {
        for (int i = 0; i < 3; ++i) {
            DetectPrerequisite(configuration, i, redetect);
            EXPECT_EQ(configuration.Prerequisites[i].State, kStateNotApplicable) << i;
        }
    }
    EXPECT_TRUE(configuration.asked.empty());
}

TEST(SearchTask, DetectsEveryPrerequisiteOnceInOrder) {
    ProbeConfiguration configuration;
    configuration.Prerequisites.push_back(Prerequisite(L"first", kSourceUrl, false));
    configuration.Prerequisites.push_back(Prerequisite(L"second", kSourceSetupFile, true));
    configuration.Prerequisites.push_back(Prerequisite(L"third", kSourceOpenSite, false));
    SearchTask task(configuration);
    EXPECT_EQ(task.Run(), 0);
    // Fatal on purpose: the next line indexes three entries.
    ASSERT_EQ(configuration.asked.size(), 3u);
    EXPECT_EQ(Narrow(configuration.asked[0] + configuration.asked[1] + configuration.asked[2]), "firstsecondthird");
    EXPECT_EQ(configuration.Prerequisites[0].State, kStateMustDownload);
    EXPECT_EQ(configuration.Prerequisites[1].State, kStateInstalled);
    EXPECT_EQ(configuration.Prerequisites[2].State, kStateDownloadFromSite);

    SetupConfiguration empty;
    // A list without prerequisites is a success, not an error.
    EXPECT_EQ(SearchTask(empty).Run(), 0);
}

}  // namespace
