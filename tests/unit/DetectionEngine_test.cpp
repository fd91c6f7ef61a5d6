#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detect/DetectionEngine.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/Handles.h"

using namespace setup;
using setup::test::BuildPath;
using setup::test::Criterion;
using setup::test::HelperPath;
using setup::test::Narrow;
using setup::test::TempFolder;

namespace {

// An empty text stands for a missing bound: Range(L"3.0", L"") has a lower end of 3.0 and no upper
// limit.
VersionRange Range(const wchar_t* lower, const wchar_t* upper) { return {ParseVersion(lower), ParseVersion(upper)}; }

// Joins the found texts with single spaces, so one comparison covers their number, content and
// order. A list holding a single empty text gives the same "" as an empty list, so a test that
// must tell them apart has to check the size.
std::string Texts(const CriterionResult& result) {
    std::string out;
    for (const std::wstring& text : result.FoundTexts) out += (out.empty() ? "" : " ") + Narrow(text);
    return out;
}

// ---- the judgement ----------------------------------------------------------

TEST(CompareByOperator, EveryLetter) {
    // Each row reads as a sentence: value, letter, reference. G and L compare numbers made of
    // digits alone, with an empty text counting as 0, so "1" G "" holds while "6a" G "5" fails
    // although it starts with a larger number. The other letters compare texts with regard to
    // case, and an unknown or lowercase letter fails whatever the texts are.
    struct Case {
        const wchar_t* value;
        wchar_t letter;
        const wchar_t* reference;
        bool holds;
    } cases[] = {
        {L"Hello World", L'C', L"lo W", true},   {L"Hello World", L'C', L"low", false},
        {L"abc", L'C', L"", true},
        {L"abc", L'D', L"abd", true},            {L"abc", L'D', L"abc", false},
        {L"abc", L'E', L"bc", true},             {L"abc", L'E', L"ab", false},
        {L"abc", L'E', L"xabc", false},          {L"abc", L'E', L"", true},
        {L"6", L'G', L"5", true},                {L"5", L'G', L"5", false},
        {L"10", L'G', L"9", true},               // as numbers, not as texts
        {L"6a", L'G', L"5", false},              {L"6", L'G', L"5a", false},
        {L"-6", L'G', L"-7", false},             // a sign is no digit
        {L"", L'G', L"0", false},                {L"1", L'G', L"", true},  // empty: digits only, 0
        // Numbers past 2^31 and past 2^32, as their values (REG_DWORD texts reach 4294967295).
        {L"4294967295", L'G', L"5", true},       {L"3000000000", L'G', L"5", true},
        {L"2147483648", L'G', L"2147483647", true},
        {L"4294967296", L'G', L"4294967295", true},
        {L"5", L'G', L"4294967295", false},      {L"4294967295", L'G', L"4294967295", false},
        {L"4294967295", L'L', L"5", false},      {L"3000000000", L'L', L"5", false},
        {L"5", L'L', L"3000000000", true},       {L"2147483647", L'L', L"2147483648", true},
        {L"18446744073709551615", L'G', L"18446744073709551614", true},
        {L"18446744073709551616", L'G', L"18446744073709551615", true},  // past 64 bits too
        {L"100000000000000000000", L'L', L"99999999999999999999", false},
        {L"0004294967295", L'G', L"999", true},  {L"007", L'L', L"10", true},  // leading zeros
        {L"000", L'G', L"", false},              {L"000", L'L', L"", false},   // both 0
        {L"4294967295", L'G', L"-1", false},     {L"0", L'L', L"-1", false},   // "-1" is no number
        {L"4", L'L', L"5", true},                {L"5", L'L', L"5", false},
        {L"9", L'L', L"10", true},               {L" 4", L'L', L"5", false},
        {L"abc", L'M', L"abc", true},            {L"abc", L'M', L"ABC", false},
        {L"abc", L'S', L"ab", true},             {L"abc", L'S', L"bc", false},
        {L"abc", L'S', L"", true},               {L"ab", L'S', L"abc", false},
        {L"abc", L'X', L"d", true},              {L"abc", L'X', L"b", false},
        {L"abc", L'X', L"", false},
        {L"abc", L'm', L"abc", false},           {L"abc", L'c', L"a", false},
        {L"abc", L'Z', L"abc", false},           {L"abc", L'\0', L"", false},
    };
    for (const Case& c : cases) {
        // The call takes the reference before the letter, unlike the order of the table's columns.
        EXPECT_EQ(CompareByOperator(c.value, c.reference, c.letter), c.holds)
            << Narrow(c.value) << " " << static_cast<char>(c.letter) << " " << Narrow(c.reference);
    }
}

TEST(VersionInRange, InclusiveBoundsAndUnsetOnes) {
    struct Case {
        const wchar_t* version;
        const wchar_t* lower;
        const wchar_t* upper;
        bool in;
    } cases[] = {
        {L"1.0", L"1.0", L"2.0", true},     {L"2.0", L"1.0", L"2.0", true},
        {L"2.0.0.1", L"1.0", L"2.0", false}, {L"0.9.9", L"1.0", L"2.0", false},
        {L"0.0", L"", L"", true},           {L"5", L"", L"", true},
        {L"5", L"6", L"", false},           {L"5", L"", L"4", false},
        // All 65535 counts as unset while a file search decides whether to stop.
        {L"1.0", L"65535.65535.65535.65535", L"", true},
        {L"9.0", L"", L"65535.65535.65535.65535", true},
        {L"1.0", L"65535.65535.65535.65535", L"2.0", true},
        {L"3.0", L"65535.65535.65535.65535", L"2.0", false},
        {L"1.0", L"65535.0.0.0", L"", false},  // only all four parts make a bound unset
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionInRange(ParseVersion(c.version), Range(c.lower, c.upper)), c.in)
            << Narrow(c.version) << " in [" << Narrow(c.lower) << ", " << Narrow(c.upper) << "]";
    }
}

// One text in range is enough, wherever it stands in the list. For 0.5, 2.5 and 1.0 against [1.0,
// 2.0] the first two miss and the third meets the lower end, so the answer is yes. This judgement
// treats an all-65535 lower bound differently from VersionInRange, so the two cannot replace each
// other.
TEST(AnyVersionInRange, TheFirstTextNotSkipped) {
    struct Case {
        std::vector<std::wstring> texts;
        const wchar_t* verMin;
        const wchar_t* verMax;
        bool holds;
    } cases[] = {
        {{}, L"", L"", false},
        {{L""}, L"", L"", true},                 // without bounds any text counts
        {{L"no version"}, L"", L"", true},
        {{L"no version"}, L"0.1", L"", false},   // with one, a zero version is skipped
        {{L"0.0.0.0", L"1.5"}, L"1.0", L"2.0", true},
        {{L"0.5", L"2.5"}, L"1.0", L"2.0", false},
        {{L"0.5", L"2.5", L"1.0"}, L"1.0", L"2.0", true},
        {{L"2.0"}, L"", L"2.0", true},           {{L"2.0.0.1"}, L"", L"2.0", false},
        {{L"1.0"}, L"1.0", L"", true},           {{L"0.9"}, L"1.0", L"", false},
        // An all-65535 lower bound is a bound here: nothing reaches it.
        {{L"1.0", L"65535.65534"}, L"65535.65535.65535.65535", L"", false},
        {{L"65535.65535.65535.65535"}, L"65535.65535.65535.65535", L"", true},
    };
    for (const Case& c : cases) {
        // The type and the search string are fillers here; the rows vary the bounds and the found
        // texts alone.
        SearchCriterion criterion = Criterion(0, L"x", c.verMin, c.verMax);
        CriterionResult result;
        result.FoundTexts = c.texts;
        EXPECT_EQ(AnyVersionInRange(criterion, result), c.holds)
            << Texts(result) << " in [" << Narrow(c.verMin) << ", " << Narrow(c.verMax) << "]";
    }
}

// Shows which part of the result counts for a type. Types 0 and 4 are met by a found version in
// range, with Found left false; types such as 5 and 11 go by Found; type 9 needs Found and a
// ValueText that passes the comparison in the reference. Type numbers without a search, such as
// -1, 12 and 1000, hold even for an empty result.
TEST(JudgeSearchResult, ByType) {
    CriterionResult empty, found, versions, value, big;
    found.Found = true;
    versions.FoundTexts = {L"1.5"};
    value.Found = true;
    value.ValueText = L"6";
    big.Found = true;
    big.ValueText = L"3000000000";
    struct Case {
        int32_t type;
        // A reference, so several rows share one result. The results are therefore declared before
        // the table and must outlive it.
        const CriterionResult& result;
        const wchar_t* ref;
        bool holds;
    } cases[] = {
        {-1, empty, L"", true},   {12, empty, L"", true},    {1000, empty, L"", true},
        {0, versions, L"", true}, {4, versions, L"", true},  {0, empty, L"", false},  {3, found, L"", false},
        {5, found, L"", true},    {6, found, L"", true},     {8, empty, L"", false},
        {10, found, L"", true},   {11, found, L"", true},    {11, versions, L"", false},
        {9, value, L"G5", true},  {9, value, L"G6", false},  {9, value, L"", false},
        {9, big, L"G5", true},    {9, big, L"L5", false},    {9, big, L"G-1", false},
        {9, value, L"S", true},   {9, found, L"S", true},    // an empty value begins with the empty text
        {9, empty, L"S", false},  // nothing read
    };
    for (const Case& c : cases) {
        // The bounds are the same for every row, which is why the found text 1.5 passes. For type
        // 9 the reference carries letter and operand together: with "G5" the value 6 is greater
        // than 5 and holds, with "G6" it is not, and an empty reference has no letter to compare
        // by.
        SearchCriterion criterion = Criterion(c.type, L"x", L"1.0", L"2.0", c.ref);
        EXPECT_EQ(JudgeSearchResult(criterion, c.result), c.holds) << c.type << " " << Narrow(c.ref);
    }
}

// ---- registry ---------------------------------------------------------------

class RegistrySearchTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The process id in the path keeps test programs running
    // side by side from sharing or deleting each other's keys.
    void SetUp() override {
        path_ = L"Software\\SetupTests\\Detect" + std::to_wstring(::GetCurrentProcessId());
        Create(path_ + L"\\Versions\\1.1");
        Create(path_ + L"\\Versions\\2.0");
        Create(path_ + L"\\Empty");
        UniqueRegKey values = Create(path_ + L"\\Values");
        // Sizes are in bytes and include the terminator: five characters and a NUL are six wide
        // characters, so 12 bytes.
        Set(values, L"version", REG_SZ, L"2.5.1", 12);
        // Size 0 stores no data at all, not even a terminator, so a reader cannot count on finding
        // one.
        Set(values, L"empty", REG_SZ, L"", 0);
        Set(values, L"odd", REG_BINARY, "A\0B", 3);  // "A" and half a character
        // The literal is split after the NUL because "\03" would be read as one octal escape. Four
        // characters, three more and the final NUL make eight wide characters, or 16 bytes.
        Set(values, L"inner", REG_SZ, L"1.2\0" L"3.4", 16);
        // The largest value fills all 32 bits; if it were turned into text as a signed number it
        // would come out as -1.
        DWORD six = 6, build = 378389, largest = 4294967295u;
        Set(values, L"six", REG_DWORD, &six, 4);
        Set(values, L"build", REG_DWORD, &build, 4);
        Set(values, L"largest", REG_DWORD, &largest, 4);
        // The largest unsigned 64-bit number, for the same check on the sign at the wider size.
        ULONGLONG huge = 18446744073709551615ull;
        Set(values, L"huge", REG_QWORD, &huge, 8);
        Set(values, L"short", REG_DWORD, L"A", 2);  // too short for a number
        // The text is stored with its variable name, and the tests expect it back that way, not
        // replaced by the folder.
        Set(values, L"expand", REG_EXPAND_SZ, L"%TEMP%", 14);
        // Two strings of three characters with their NULs, then the NUL the compiler adds, which
        // ends the list: nine wide characters, 18 bytes.
        Set(values, L"multi", REG_MULTI_SZ, L"4.2\0" L"9.9\0", 18);
    }
    // Googletest calls this after a failed assertion as well. The keys are nested, so the whole
    // tree has to go; RegDeleteKeyW refuses a key that still has subkeys.
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

    // Creates missing parent keys on the way, so the base path needs no call of its own. It uses
    // EXPECT because the ASSERT macros can only stand in functions returning void.
    UniqueRegKey Create(const std::wstring& path) {
        UniqueRegKey key;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key.Receive(), nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    static void Set(const UniqueRegKey& key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        EXPECT_EQ(::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    std::wstring Full(const std::wstring& rest = L"") const { return L"HKCU\\" + path_ + rest; }

    // Searches without judging, into a fresh result, so nothing found by an earlier call can show
    // up in the next one.
    CriterionResult Search(const SearchCriterion& criterion) {
        CriterionResult result;
        RunSearch(criterion, false, result);
        return result;
    }

    std::wstring path_;
};

// The root is accepted in its short and long form and without regard to case. The same path under
// HKLM must fail, since the fixture creates it under HKCU alone; this shows the root name is
// really used.
TEST_F(RegistrySearchTest, OpenRegistryKeyByRootName) {
    for (const wchar_t* root : {L"HKCU", L"hkcu", L"HKEY_CURRENT_USER"}) {
        EXPECT_TRUE(OpenRegistryKey(std::wstring(root) + L"\\" + path_, false).Valid()) << Narrow(root);
    }
    EXPECT_FALSE(OpenRegistryKey(L"HKCU", false).Valid());  // no backslash: no root
    EXPECT_FALSE(OpenRegistryKey(L"HKCU\\" + path_ + L"\\Missing", false).Valid());
    EXPECT_FALSE(OpenRegistryKey(L"HKLM\\" + path_, false).Valid());
    EXPECT_TRUE(OpenRegistryKey(L"HKCU\\", false).Valid());  // the root itself
}

// Covers the reading of stored data, whatever type it was stored with. Numbers become decimal text
// when their data is long enough, and other data is read as characters up to the first NUL.
TEST_F(RegistrySearchTest, QueryValueAsTextNumbersAsDecimalTheRestAsText) {
    UniqueRegKey key = OpenRegistryKey(Full(L"\\Values"), false);
    ASSERT_TRUE(key.Valid());
    struct Case {
        const wchar_t* name;
        bool read;
        std::wstring text;
    } cases[] = {
        {L"version", true, L"2.5.1"},
        {L"empty", true, L""},
        {L"inner", true, L"1.2"},  // up to the first NUL
        {L"odd", true, L"A"},      // a trailing odd byte is no character
        {L"expand", true, L"%TEMP%"},
        {L"multi", true, L"4.2"},
        {L"six", true, L"6"},
        {L"build", true, L"378389"},
        {L"largest", true, L"4294967295"},
        {L"huge", true, L"18446744073709551615"},
        {L"short", true, L"A"},    // too short for a number: its data as text
        {L"missing", false, L"kept"},
    };
    for (const Case& c : cases) {
        // The starting text tells two outcomes apart: a missing value must leave it untouched,
        // while an empty value counts as read and must replace it with "".
        std::wstring text = L"kept";
        EXPECT_EQ(QueryValueAsText(key.Get(), c.name, text), c.read) << Narrow(c.name);
        EXPECT_EQ(text, c.text) << Narrow(c.name);
    }
}

// For the key types the whole search string is the key; for the value types the part after the
// last backslash names the value.
TEST_F(RegistrySearchTest, WhatEachTypeFinds) {
    EXPECT_EQ(Texts(Search(Criterion(kSearchRegistrySubkeys, Full(L"\\Versions")))), "1.1 2.0");
    EXPECT_EQ(Texts(Search(Criterion(kSearchRegistrySubkeys, Full(L"\\Empty")))), "");
    EXPECT_EQ(Texts(Search(Criterion(kSearchRegistryVersion, Full(L"\\Values\\version")))), "2.5.1");
    CriterionResult empty = Search(Criterion(kSearchRegistryVersion, Full(L"\\Values\\empty")));
    ASSERT_EQ(empty.FoundTexts.size(), 1u);  // an empty text is still a text found
    EXPECT_EQ(Texts(Search(Criterion(kSearchRegistryVersion, Full(L"\\Values\\missing")))), "");
    // The stored number equals the lower bound, so the search text has to survive the way from
    // REG_DWORD to decimal text to version and then pass at the inclusive end.
    const SearchCriterion build = Criterion(kSearchRegistryVersion, Full(L"\\Values\\build"), L"378389");
    EXPECT_TRUE(JudgeSearchResult(build, Search(build)));  // a build number kept as a REG_DWORD

    EXPECT_TRUE(Search(Criterion(kSearchKeyPresent, Full(L"\\Empty"))).Found);
    // For the absent types Found means that the criterion is met, not that something exists: an
    // existing key gives false and a missing one true. A value counts as absent too when its key
    // is missing.
    EXPECT_FALSE(Search(Criterion(kSearchKeyAbsent, Full(L"\\Empty"))).Found);
    EXPECT_TRUE(Search(Criterion(kSearchKeyAbsent, Full(L"\\Missing"))).Found);
    EXPECT_TRUE(Search(Criterion(kSearchValuePresent, Full(L"\\Values\\empty"))).Found);
    EXPECT_FALSE(Search(Criterion(kSearchValueAbsent, Full(L"\\Values\\empty"))).Found);
    EXPECT_TRUE(Search(Criterion(kSearchValueAbsent, Full(L"\\Missing\\value"))).Found);

    // A compared value arrives in ValueText and leaves FoundTexts empty, so a version judgement
    // would have nothing to work on.
    CriterionResult six = Search(Criterion(kSearchValueCompared, Full(L"\\Values\\six"), L"", L"", L"M6"));
    EXPECT_TRUE(six.Found);
    EXPECT_EQ(Narrow(six.ValueText), "6");
    EXPECT_TRUE(six.FoundTexts.empty());
    // The reference "S" with no operand accepts any value that was read, even an empty one. A
    // false Found therefore comes from the value's type. QueryValueAsText is less strict and reads
    // the same value as "A".
    CriterionResult odd = Search(Criterion(kSearchValueCompared, Full(L"\\Values\\odd"), L"", L"", L"S"));
    EXPECT_FALSE(odd.Found);  // binary data is neither a string nor a number
}

// Uses HKLM because its Software branch has separate 32-bit and 64-bit views, while HKCU\Software
// is shared between them. Creating a key there needs administrator rights, without which the first
// assertion ends the test.
TEST(OpenRegistryKey, TheSixtyFourBitViewOnlyWhenAsked) {
    const std::wstring path = L"Software\\SetupTests\\Detect64_" + std::to_wstring(::GetCurrentProcessId());
    UniqueRegKey created;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, created.Receive(), nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(OpenRegistryKey(L"HKLM\\" + path, true).Valid());
    EXPECT_FALSE(OpenRegistryKey(L"HKLM\\" + path, false).Valid());
    // Releases the handle before the deletion, because Windows keeps a deleted key until its last
    // open handle is closed.
    created.Reset();
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
}

// ---- files ------------------------------------------------------------------

// A chain of folders, one file of the same name at each level:
// a.dll 1.0, s1\a.dll 2.0, s1\s2\a.dll 3.5, and a file without a version.
class FileSearchTest : public ::testing::Test {
protected:
    // The folders come first, from the outside in: CreateDirectoryW makes one level per call, and
    // CopyFileW does not create missing folders.
    void SetUp() override {
        ASSERT_TRUE(::CreateDirectoryW((folder_ / L"s1").c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW((folder_ / L"s1\\s2").c_str(), nullptr));
        Copy(L"detect_v1.dll", L"a.dll");
        Copy(L"detect_v2.dll", L"s1\\a.dll");
        Copy(L"detect_v35.dll", L"s1\\s2\\a.dll");
        Copy(L"noversion.dll", L"plain.dll");
    }
    void Copy(const wchar_t* fixture, const wchar_t* name) {
        ASSERT_TRUE(::CopyFileW(BuildPath(std::wstring(L"fixtures\\") + fixture).c_str(), (folder_ / name).c_str(),
                                FALSE));
    }
    // The search of one criterion: the found texts, and whether it holds.
    std::pair<std::string, bool> Search(const std::wstring& text, const wchar_t* verMin = L"",
                                        const wchar_t* verMax = L"") {
        // Returns the texts together with the verdict, so a test can tell a search that stopped
        // early from one that looked everywhere and failed.
        SearchCriterion criterion = Criterion(kSearchFile, text, verMin, verMax);
        CriterionResult result;
        RunSearch(criterion, false, result);
        return {Texts(result), JudgeSearchResult(criterion, result)};
    }
    TempFolder folder_{L"detect"};
};

// The number after "?" says how many levels of subfolders are searched below the given folder.
// Versions out of range are recorded too, so the texts trace the path taken. With "?1" and a lower
// bound of 3.0, the search meets 1.0 and 2.0, may not enter s2 where 3.5 lies, and fails.
TEST_F(FileSearchTest, DepthFirstUntilTheFirstVersionInRange) {
    const std::wstring a = folder_ / L"a.dll";
    using Result = std::pair<std::string, bool>;
    // Without bounds the first file found is enough.
    EXPECT_EQ(Search(a), Result("1.0", true));
    EXPECT_EQ(Search(a + L"?2", L"2.0", L"2.0"), Result("1.0 2.0", true));  // s2 never looked at
    EXPECT_EQ(Search(a + L"?2", L"3.0"), Result("1.0 2.0 3.5", true));
    // Nothing reaches 4.0, so the search goes through all three levels and still fails.
    EXPECT_EQ(Search(a + L"?2", L"4.0"), Result("1.0 2.0 3.5", false));
    EXPECT_EQ(Search(a + L"?1", L"3.0"), Result("1.0 2.0", false));
    EXPECT_EQ(Search(a + L"?0", L"3.0"), Result("1.0", false));
    EXPECT_EQ(Search(a + L"?-1", L"3.0"), Result("1.0", false));
    EXPECT_EQ(Search(a + L"?x", L"3.0"), Result("1.0", false));  // no digits: depth 0
    EXPECT_EQ(Search(a + L"?1?5", L"3.0"), Result("1.0 2.0", false));  // the depth ends at its digits
    // An all-65535 lower bound does not keep the search going, yet still judges.
    EXPECT_EQ(Search(a + L"?2", L"65535.65535.65535.65535"), Result("1.0", false));
    EXPECT_EQ(Search(folder_ / L"missing.dll?2"), Result("", false));
}

TEST_F(FileSearchTest, NamesWithoutVersionAndWildcards) {
    using Result = std::pair<std::string, bool>;
    // Having no version is recorded as 0.0.0.0. That proves the file exists when no bounds are
    // given, but it cannot meet even the smallest lower bound, 0.0.0.1.
    EXPECT_EQ(Search(folder_ / L"plain.dll"), Result("0.0.0.0", true));
    EXPECT_EQ(Search(folder_ / L"plain.dll", L"0.0.0.1"), Result("0.0.0.0", false));
    EXPECT_EQ(Search(folder_ / L"p*.dll"), Result("0.0.0.0", true));  // wildcard: no version readable
    EXPECT_EQ(Search(folder_ / L"p*.dll", L"0.0.0.1"), Result("0.0.0.0", false));
    EXPECT_EQ(Search(folder_ / L"s1"), Result("0.0.0.0", true));     // a folder of that name matches too
    // Down the chain with a wildcard: every level matches, none has a version.
    EXPECT_EQ(Search(folder_ / L"a.*?2", L"1.0"), Result("0.0.0.0 0.0.0.0 0.0.0.0", false));
}

TEST_F(FileSearchTest, AQuestionMarkFirstIsNoDepth) {
    // "?" as the first character does not split; the candidate's own first "?"
    // then ends an empty path.
    using Result = std::pair<std::string, bool>;
    EXPECT_EQ(Search(L"?" + folder_ / L"a.dll"), Result("", false));
}

TEST_F(FileSearchTest, SearchFolderTreeWithAnEmptyFolderLooksInTheCurrentOne) {
    // The current directory belongs to the whole process. It is put back before the expectations
    // so that later tests are not affected, and because Windows does not remove a folder that is
    // still the current one.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryW((folder_ / L"s1").c_str()));
    CriterionResult result;
    // Starting in s1, depth 1 also takes in s2: 2.0 is below the bound and is just recorded, then
    // 3.5 meets it and ends the search.
    const bool found = SearchFolderTree(L"", 1, L"a.dll", Range(L"3.0", L""), result);
    ::SetCurrentDirectoryW(previous);
    EXPECT_TRUE(found);
    EXPECT_EQ(Texts(result), "2.0 3.5");
}

// ---- commands and the combination ------------------------------------------

// Resolves every command to probe.exe and counts the commands asked for.
class ProbeConfiguration : public SetupConfiguration {
public:
    std::wstring ResolveCriterionFile(const SearchCriterion& criterion) override {
        // Counts before looking at the name, so a criterion that gets no file is counted as well.
        // An empty return means there is nothing to start.
        ++asked;
        return criterion.SearchString.empty() ? std::wstring() : HelperPath(L"probe.exe");
    }
    int asked = 0;
};

// The number after "/code:" is the exit code the helper is expected to end with. The -1 row shows
// that a negative code is a failure just like a positive one.
TEST(RunCommandSearch, FoundOnlyForAStartedCommandEndingWithZero) {
    struct Case {
        const wchar_t* name;
        const wchar_t* parameters;
        bool found;
    } cases[] = {
        {L"probe", L"/code:0", true},
        {L"probe", L"/code:1", false},
        {L"probe", L"/code:-1", false},
        {L"", L"/code:0", false},  // no file: the shell is never asked
    };
    for (const Case& c : cases) {
        ProbeConfiguration configuration;
        CriterionResult result;
        RunCommandSearch(Criterion(kSearchCommand, c.name, L"", L"", L"WND_HIDE", c.parameters), configuration,
                         result);
        EXPECT_EQ(result.Found, c.found) << Narrow(c.parameters);
        // The resolver is asked once in each row, even for the empty name, so that row fails
        // because no file came back and not because the lookup was skipped.
        EXPECT_EQ(configuration.asked, 1);
    }
    SetupConfiguration unattached;  // no package context: no file
    CriterionResult result;
    RunCommandSearch(Criterion(kSearchCommand, L"probe.exe", L"", L"", L"WND_HIDE", L"/code:0"), unattached, result);
    EXPECT_FALSE(result.Found);
}

// Operator 0 needs every criterion and stops at the first that fails; operator 1 needs one and
// stops at the first that holds. Other numbers, such as 2 and -3, give false but still run the
// whole list. For an empty list operator 0 gives true and the others false.
TEST(EvaluateCriteria, OperatorsAndEarlyStop) {
    // Both criteria name the same key, which these tests do not create, so one holds and the other
    // fails without any setup.
    const SearchCriterion holds = Criterion(kSearchKeyAbsent, L"HKCU\\Software\\SetupTests\\NoSuchKey\\x");
    const SearchCriterion fails = Criterion(kSearchKeyPresent, L"HKCU\\Software\\SetupTests\\NoSuchKey\\x");
    // Ends with 0 and so holds whenever it runs. Its real use is the count it leaves: with
    // operator 0 and the list holds, command, fails, command, the first command runs, the failure
    // stops the evaluation, and the count stays at 1.
    const SearchCriterion command = Criterion(kSearchCommand, L"probe", L"", L"", L"WND_HIDE", L"/code:0");
    struct Case {
        int32_t op;
        std::vector<SearchCriterion> criteria;
        bool found;
        int commands;  // commands that ran
    } cases[] = {
        {0, {}, true, 0},
        {1, {}, false, 0},
        {2, {}, false, 0},
        {0, {fails, command}, false, 0},
        {0, {holds, command, fails, command}, false, 1},
        {0, {holds, command}, true, 1},
        {1, {holds, command}, true, 0},
        {1, {fails, command, command}, true, 1},
        {1, {fails, fails}, false, 0},
        {2, {holds, command, command}, false, 2},
        {-3, {holds, command}, false, 1},
        {0, {Criterion(12, L""), Criterion(-1, L"")}, true, 0},  // no search, hold
    };
    for (const Case& c : cases) {
        // A new configuration per row starts the count at zero. No memory of earlier answers is
        // passed to EvaluateCriteria, so the rows cannot influence each other.
        ProbeConfiguration configuration;
        EXPECT_EQ(EvaluateCriteria(c.criteria, c.op, false, configuration), c.found)
            << "operator " << c.op << ", " << c.criteria.size() << " criteria";
        EXPECT_EQ(configuration.asked, c.commands) << "operator " << c.op << ", " << c.criteria.size() << " criteria";
    }
}

}  // namespace
