// The memory of one detection pass: a criterion judged once in the pass is not
// searched again, a command is never kept and forgets what was kept.
#include "detect/CriterionAnswers.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "detect/DetectionEngine.h"
#include "TestSupport.h"

namespace setup {
namespace {

using test::Criterion;

// Every command runs probe.exe with its command line.
class ProbeCommands : public CriterionFileResolver {
public:
    std::wstring ResolveCriterionFile(const SearchCriterion&) override {
        ++asked;
        return test::HelperPath(L"probe.exe");
    }
    int asked = 0;
};

// A key of the test's own under HKCU that it creates and removes.
class TestKey {
public:
    TestKey() : path_(L"Software\\SetupTests\\CriterionAnswers" + std::to_wstring(::GetCurrentProcessId())) {}
    ~TestKey() { Remove(); }
    std::wstring Reference() const { return L"HKCU\\" + path_; }
    bool Create() {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }
    void Remove() { ::RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str()); }

private:
    std::wstring path_;
};

TEST(CriterionAnswers, AnAnswerIsFoundOnlyForTheSameSearchInTheSameView) {
    const SearchCriterion kept = Criterion(kSearchValueCompared, L"HKLM\\A\\v", L"1.0", L"2.0", L"G5", L"/x");
    CriterionAnswers answers;
    answers.Keep(kept, false, true);
    bool answer = false;
    ASSERT_TRUE(answers.Find(kept, false, answer));
    EXPECT_TRUE(answer);
    // The command line is read by commands only.
    SearchCriterion same = kept;
    same.SearchCmdLine = L"/other";
    EXPECT_TRUE(answers.Find(same, false, answer));

    struct Case {
        const char* what;
        SearchCriterion criterion;
        bool use64BitView;
    } others[] = {
        {"another type", Criterion(kSearchValuePresent, L"HKLM\\A\\v", L"1.0", L"2.0", L"G5"), false},
        {"another search string", Criterion(kSearchValueCompared, L"HKLM\\A\\w", L"1.0", L"2.0", L"G5"), false},
        {"another lower bound", Criterion(kSearchValueCompared, L"HKLM\\A\\v", L"1.1", L"2.0", L"G5"), false},
        {"another upper bound", Criterion(kSearchValueCompared, L"HKLM\\A\\v", L"1.0", L"2.1", L"G5"), false},
        {"another reference", Criterion(kSearchValueCompared, L"HKLM\\A\\v", L"1.0", L"2.0", L"G6"), false},
        {"texts shifted between fields", Criterion(kSearchValueCompared, L"HKLM\\A\\v1.0", L"", L"2.0", L"G5"), false},
        {"the other view", kept, true},
    };
    for (const Case& c : others) {
        answer = false;
        EXPECT_FALSE(answers.Find(c.criterion, c.use64BitView, answer)) << c.what;
    }
    EXPECT_EQ(answers.Count(), 1u);

    // A command runs a program: its answer is never kept.
    answers.Keep(Criterion(kSearchCommand, L"probe", L"", L"", L"", L"/code:0"), false, true);
    EXPECT_FALSE(answers.Find(Criterion(kSearchCommand, L"probe", L"", L"", L"", L"/code:0"), false, answer));
    answers.ForgetAll();
    EXPECT_FALSE(answers.Find(kept, false, answer));
}

TEST(CriterionAnswers, APassSearchesACriterionOnceUntilACommandRuns) {
    TestKey key;
    ASSERT_TRUE(key.Create());
    const SearchCriterion present = Criterion(kSearchKeyPresent, key.Reference());
    const SearchCriterion command = Criterion(kSearchCommand, L"probe", L"", L"", L"WND_HIDE", L"/code:0");
    ProbeCommands commands;

    CriterionAnswers pass;
    EXPECT_TRUE(EvaluateCriteria({present}, 0, false, commands, &pass));
    key.Remove();
    // Later in the same pass the key is not asked for again...
    EXPECT_TRUE(EvaluateCriteria({present}, 0, false, commands, &pass));
    // ... while a detection outside the pass, or in a new one, sees it gone.
    EXPECT_FALSE(EvaluateCriteria({present}, 0, false, commands));
    CriterionAnswers next;
    EXPECT_FALSE(EvaluateCriteria({present}, 0, false, commands, &next));

    // A command may change the machine: what was kept before it is searched again.
    ASSERT_TRUE(key.Create());
    CriterionAnswers withCommand;
    EXPECT_TRUE(EvaluateCriteria({present}, 0, false, commands, &withCommand));
    key.Remove();
    EXPECT_FALSE(EvaluateCriteria({command, present}, 0, false, commands, &withCommand));
    EXPECT_EQ(commands.asked, 1);
    // Commands themselves run every time they are judged.
    EXPECT_TRUE(EvaluateCriteria({command}, 0, false, commands, &withCommand));
    EXPECT_TRUE(EvaluateCriteria({command}, 0, false, commands, &withCommand));
    EXPECT_EQ(commands.asked, 3);
}

}  // namespace
}  // namespace setup
