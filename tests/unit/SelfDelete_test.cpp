/*
 * Checks the cleanup a setup program does on exit, from the choice of targets to their removal
 * from disk. FillCleanupLists sorts the work into CleanupFileList, for files CleanupOnExit can
 * delete itself, and SelfDeleteRecords, for the program and its folders, which batch files remove
 * after retries. The text tests compare strings only, while the fixture lays out a small package
 * in a temporary folder and works on real files. The order of records matters throughout: the
 * program comes first, then its folders from the innermost outwards.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/SelfDelete.h"
#include "support/Text.h"

using namespace setup;
using setup::test::FileExists;
using setup::test::TempFolder;

namespace {

// A plain prefix test is not enough: C:\rootx\f starts with C:\root, but an x follows instead of a
// backslash. The root is not under itself, letter case counts, and an empty root contains every
// path in the table.
TEST(LiesUnderRoot, NeedsABackslashAfterTheRoot) {
    const struct {
        const wchar_t* path;
        const wchar_t* root;
        bool under;
    } cases[] = {
        {L"C:\\root\\f", L"C:\\root", true},   {L"C:\\root\\f", L"C:\\root\\", true},
        {L"C:\\rootx\\f", L"C:\\root", false}, {L"C:\\root", L"C:\\root", false},
        {L"C:\\Root\\f", L"C:\\root", false},  {L"D:\\x", L"", true},
        {L"C:\\other\\f", L"C:\\root", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiesUnderRoot(c.path, c.root), c.under) << setup::test::Narrow(c.path) << " / " << setup::test::Narrow(c.root);
}

// The whole text is compared, down to blanks and line ends. The first pass has tries at 0 and
// skips the ping; each later pass waits about a second, the gap between two pings. The loop ends
// when tries reaches 60, so there are at most 60 attempts with 59 waits between them.
TEST(SelfDeleteBatchText, FileAndFolderTemplatesRetryAboutOnceASecondForAMinute) {
    // The members are the short path, the long path and the folder flag. The batch text uses the
    // short path.
    SelfDeleteRecord file{"C:\\PKG\\SETUP.EXE", L"C:\\Pkg\\setup.exe", false};
    EXPECT_EQ(SelfDeleteBatchText(file, "C:\\TEMP\\EXE1A2B.tmp.bat"),
              "@echo off \r\n"
              "ATTRIB -r \"C:\\PKG\\SETUP.EXE\" \r\n"
              "set /a tries=0 \r\n"
              ":try \r\n"
              "if %tries% GTR 0 ping -n 2 127.0.0.1 >nul \r\n"
              "set /a tries+=1 \r\n"
              "del \"C:\\PKG\\SETUP.EXE\" \r\n"
              "if exist \"C:\\PKG\\SETUP.EXE\" if %tries% LSS 60 goto try\r\n"
              "ATTRIB -r \"C:\\TEMP\\EXE1A2B.tmp.bat\" \r\n"
              "del \"C:\\TEMP\\EXE1A2B.tmp.bat\" | cls");
    // The folder flag swaps del for rd. Without /s, rd removes only an empty folder, so other
    // content is never lost this way.
    SelfDeleteRecord folder{"C:\\PKG\\SUB", L"C:\\Pkg\\Sub", true};
    EXPECT_EQ(SelfDeleteBatchText(folder, "B.bat"),
              "@echo off \r\n"
              "ATTRIB -r \"C:\\PKG\\SUB\" \r\n"
              "set /a tries=0 \r\n"
              ":try \r\n"
              "if %tries% GTR 0 ping -n 2 127.0.0.1 >nul \r\n"
              "set /a tries+=1 \r\n"
              "rd \"C:\\PKG\\SUB\" \r\n"
              "if exist \"C:\\PKG\\SUB\" if %tries% LSS 60 goto try\r\n"
              "ATTRIB -r \"B.bat\" \r\n"
              "del \"B.bat\" | cls");
}

// Inside a batch file cmd would expand %TEMP% and swallow a lone percent sign, so the command
// would name another path. Both the target and the batch's own path need the doubling.
TEST(SelfDeleteBatchText, PercentSignsAreDoubledForCmd) {
    SelfDeleteRecord record{"C:\\50%OFF\\%TEMP%", L"C:\\50%off\\%temp%", true};
    std::string text = SelfDeleteBatchText(record, "C:\\T%x.bat");
    EXPECT_NE(text.find("rd \"C:\\50%%OFF\\%%TEMP%%\" \r\n"), std::string::npos);
    EXPECT_NE(text.find("del \"C:\\T%%x.bat\" | cls"), std::string::npos);
    // The batch's own counter keeps its single signs.
    EXPECT_NE(text.find("\" if %tries% LSS 60 goto try\r\n"), std::string::npos);
}

// A package laid out as a packager ships it: root\Sub\setup.exe and friends.
class CleanupListsTest : public ::testing::Test {
protected:
    // The folders must exist before the files are written into them. The assertions are fatal
    // because the tests below depend on this layout.
    void SetUp() override {
        root_ = base_ / L"Pkg";
        program_ = root_ + L"\\Sub\\setup.exe";
        settings_ = root_ + L"\\Sub\\setup.ini";
        ASSERT_EQ(CreateFolderTree(program_), 0u);
        ASSERT_TRUE(setup::test::WriteBytes(program_, "exe"));
        ASSERT_TRUE(setup::test::WriteBytes(settings_, "ini"));
    }
    // Flattens the records to text such as "rd C:\Pkg\Sub", so that one comparison covers kind,
    // path and order.
    std::vector<std::wstring> Targets(const CleanupLists& lists) {
        std::vector<std::wstring> targets;
        for (const auto& r : lists.SelfDeleteRecords) targets.push_back((r->IsFolder ? L"rd " : L"del ") + r->LongPath);
        return targets;
    }
    TempFolder base_{L"cleanup"};
    std::wstring root_, program_, settings_;
};

// A trailing backslash on the root must make no difference. The program precedes its folder
// because the folder can go only once it is empty, and the root itself gets no record.
TEST_F(CleanupListsTest, ProgramAndItsFoldersUpToTheRoot) {
    for (const std::wstring& root : {root_, root_ + L"\\"}) {
        CleanupLists lists;
        FillCleanupLists(lists, L"", root, program_, settings_);
        EXPECT_EQ(Targets(lists), (std::vector<std::wstring>{L"del " + program_, L"rd " + root_ + L"\\Sub"}));
        EXPECT_EQ(lists.CleanupFileList, std::vector<std::wstring>{settings_});
    }
}

// Folders are listed only when they lie strictly between the program and the root. When the root
// is the program's own folder, or does not contain the program, no folder is touched.
TEST_F(CleanupListsTest, ProgramInTheRootOrOutsideItHasOnlyItsOwnBatch) {
    CleanupLists inRoot;
    FillCleanupLists(inRoot, L"", root_ + L"\\Sub", program_, settings_);
    EXPECT_EQ(Targets(inRoot), std::vector<std::wstring>{L"del " + program_});
    CleanupLists outside;
    FillCleanupLists(outside, L"", base_ / L"Elsewhere", program_, settings_);
    EXPECT_EQ(Targets(outside), std::vector<std::wstring>{L"del " + program_});
    CleanupLists prefixOnly;  // Pk is a prefix of Pkg's text but not its folder
    FillCleanupLists(prefixOnly, L"", base_ / L"Pk", program_, settings_);
    EXPECT_EQ(Targets(prefixOnly), std::vector<std::wstring>{L"del " + program_});
}

// Without a root nothing stops the climb before the drive. The number of folders depends on where
// the temporary folder lies, hence a minimum: the program, Sub, Pkg and at least one folder above.
TEST_F(CleanupListsTest, AnEmptyRootReachesUpToTheDrive) {
    CleanupLists lists;
    FillCleanupLists(lists, L"", L"", program_, settings_);
    std::vector<std::wstring> targets = Targets(lists);
    ASSERT_GE(targets.size(), 4u);
    EXPECT_EQ(targets[1], L"rd " + root_ + L"\\Sub");
    EXPECT_EQ(targets[2], L"rd " + root_);
    // Dropping the three characters of "rd " leaves the path; a parent of two characters is a
    // drive such as "C:".
    EXPECT_EQ(GetParentFolder(targets.back().substr(3)).size(), 2u);  // the last one sits on the drive
}

TEST_F(CleanupListsTest, ListedFilesMustExistAndLieUnderTheRoot) {
    std::wstring data = root_ + L"\\Data\\a.txt";
    ASSERT_EQ(CreateFolderTree(data), 0u);
    ASSERT_TRUE(setup::test::WriteBytes(data, "a"));
    std::wstring outside = base_ / L"Pkgx.txt";
    ASSERT_TRUE(setup::test::WriteBytes(outside, "x"));
    // Items are separated by the character 1, and the doubled separator makes an empty item that
    // must be skipped. Pkgx.txt exists and shares the root's text as a prefix, yet lies beside the
    // root folder. The escape before "relative" ends properly because r is not a hexadecimal
    // digit.
    std::wstring files = L"\x01" + data + L"\x01\x01" + outside + L"\x01" + root_ + L"\\missing.txt\x01relative.txt\x01";
    CleanupLists lists;
    FillCleanupLists(lists, files, root_, program_, settings_);
    EXPECT_EQ(lists.CleanupFileList, (std::vector<std::wstring>{data, settings_}));
}

// Adding the same path twice leaves one record. A path that does not exist fills neither record
// nor path, and an empty path clears a record that was filled before.
TEST_F(CleanupListsTest, RecordsAreUniqueAndNeedAnExistingPath) {
    CleanupLists lists;
    AddSelfDeleteRecord(lists, program_, false);
    AddSelfDeleteRecord(lists, program_, false);
    ASSERT_EQ(lists.SelfDeleteRecords.size(), 1u);
    SelfDeleteRecord& record = *lists.SelfDeleteRecords[0];
    EXPECT_EQ(record.LongPath, program_);
    EXPECT_FALSE(record.ShortPath.empty());
    SelfDeleteRecord missing;
    SetSelfDeletePath(missing, root_ + L"\\nothing-here");
    EXPECT_TRUE(missing.LongPath.empty());
    SetSelfDeletePath(record, L"");
    EXPECT_TRUE(record.LongPath.empty() && record.ShortPath.empty());
}

// The batches run in their own processes, so their effect can only be polled for: up to 300 waits
// of 50 ms, about 15 seconds, ending early once the path is gone.
bool WaitGone(const std::wstring& path) {
    for (int i = 0; i < 300 && FileExists(path); ++i) ::Sleep(50);
    return !FileExists(path);
}

TEST_F(CleanupListsTest, CleanupRemovesFilesFoldersAndItsOwnBatches) {
    std::wstring data = root_ + L"\\Data\\a.txt";
    ASSERT_EQ(CreateFolderTree(data), 0u);
    ASSERT_TRUE(setup::test::WriteBytes(data, "a"));
    CleanupLists lists;
    FillCleanupLists(lists, data, root_, program_, settings_);
    CleanupOnExit(lists);
    EXPECT_TRUE(lists.SelfDeleteRecords.empty());
    EXPECT_FALSE(FileExists(data));
    EXPECT_FALSE(FileExists(root_ + L"\\Data"));  // emptied by the deletion
    EXPECT_FALSE(FileExists(settings_));
    // The batch files run on their own: the program, then its folder.
    EXPECT_TRUE(WaitGone(program_));
    // The rd for Sub fails as long as setup.exe is still inside, so this batch may need several
    // tries before it succeeds.
    EXPECT_TRUE(WaitGone(root_ + L"\\Sub"));
    EXPECT_TRUE(FileExists(root_));  // the root itself stays
}

// setup.log is in no list, so Deep can never become empty, and therefore neither can Sub.
TEST_F(CleanupListsTest, AFolderWithOtherEntriesAndEverythingAboveItStays) {
    std::wstring deeper = root_ + L"\\Sub\\Deep\\setup.exe";
    ASSERT_EQ(CreateFolderTree(deeper), 0u);
    ASSERT_TRUE(setup::test::WriteBytes(deeper, "exe"));
    ASSERT_TRUE(setup::test::WriteBytes(root_ + L"\\Sub\\Deep\\setup.log", "log"));
    CleanupLists lists;
    FillCleanupLists(lists, L"", root_, deeper, root_ + L"\\Sub\\Deep\\setup.ini");
    ASSERT_EQ(lists.SelfDeleteRecords.size(), 3u);  // program, Deep, Sub
    // Taken before CleanupOnExit, which empties the records.
    const std::string subLine = "rd \"" + lists.SelfDeleteRecords[2]->ShortPath + "\"";
    CleanupOnExit(lists);
    EXPECT_TRUE(WaitGone(deeper));
    EXPECT_TRUE(FileExists(root_ + L"\\Sub\\Deep\\setup.log"));
    EXPECT_TRUE(FileExists(root_ + L"\\Sub"));
    // No batch file was made for Sub: it could never succeed and would retry
    // in vain. A batch that succeeded deletes itself, so any left is a looping one.
    WIN32_FIND_DATAW entry;
    std::wstring temp = GetTempFolder();
    // No match at all gives an invalid handle, which the test below treats as nothing left to
    // inspect. The pattern is appended directly, so the temporary folder's path must end with a
    // backslash.
    UniqueFind search(::FindFirstFileW((temp + L"EXE*.bat").c_str(), &entry));
    if (search) {
        do {
            // Only a batch holding the rd line for this very Sub counts, so unrelated batch files
            // in the temporary folder do not disturb the result.
            EXPECT_EQ(setup::test::ReadBytes(temp + entry.cFileName).find(subLine), std::string::npos)
                << setup::test::Narrow(entry.cFileName);
        } while (::FindNextFileW(search.Get(), &entry));
    }
}

}  // namespace
