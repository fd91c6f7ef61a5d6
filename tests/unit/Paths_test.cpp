#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/Paths.h"

using namespace setup;
using setup::test::FileExists;
using setup::test::TempFolder;
using List = std::vector<std::wstring>;

namespace {

List Split(const std::wstring& path) {
    // Starts with an old entry, so every expectation also proves that SplitPath clears the list it
    // is given.
    List components{L"stale"};
    SplitPath(path, components);
    return components;
}

TEST(SplitPath, KeepsTheDriveServerOrPrefixFirst) {
    EXPECT_EQ(Split(L"C:\\a\\b\\"), (List{L"C:", L"a", L"b"}));
    // The leading pair of backslashes stays with the server name instead of producing empty
    // components.
    EXPECT_EQ(Split(L"\\\\server\\share\\dir"), (List{L"\\\\server", L"share", L"dir"}));
    EXPECT_EQ(Split(L"\\\\?\\C:\\x"), (List{L"\\\\?\\C:", L"x"}));
    EXPECT_EQ(Split(L"\\\\?\\UNC\\server\\share"), (List{L"\\\\?\\UNC", L"server", L"share"}));
    EXPECT_EQ(Split(L"[ProgramFilesFolder]My App\\x"), (List{L"[ProgramFilesFolder]My App", L"x"}));
    EXPECT_EQ(Split(L"file.txt"), (List{L"file.txt"}));
    EXPECT_EQ(Split(L"\\foo\\bar"), (List{L"foo", L"bar"}));  // the root is lost
    EXPECT_EQ(Split(L""), List{});
    // A doubled backslash inside a path gives an empty component, while a single one at the end,
    // as in the first case, gives none.
    EXPECT_EQ(Split(L"C:\\a\\\\b"), (List{L"C:", L"a", L"", L"b"}));
    EXPECT_EQ(Split(L"\\\\"), (List{L""}));  // a lone pair of backslashes: one empty piece
}

TEST(NormalizePath, JoinsCleanedComponents) {
    // Blanks and dots at the end of each component are cut off, so ".." shrinks to nothing and is
    // dropped: "C:\a\..\b" becomes "C:\a\b" and does not climb to "C:\b". A bracketed property is
    // joined to what follows without a backslash.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\a \\b.\\", L"C:\\a\\b"},
        {L"C:\\a\\\\b", L"C:\\a\\b"},
        {L"C:\\a\\..\\b", L"C:\\a\\b"},
        {L"[TempFolder]\\Setup", L"[TempFolder]Setup"},
        {L"[TempFolder]Setup\\sub\\", L"[TempFolder]Setup\\sub"},
        {L"\\\\?\\C:\\Temp\\", L"\\\\?\\C:\\Temp"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"", L""},
        {L"C:\\x\\...", L"C:\\x\\"},  // the last component became empty
        {L"relative\\path. .", L"relative\\path"},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.first), c.second) << setup::test::Narrow(c.first);
}

TEST(PathTexts, SmallFunctions) {
    std::wstring p = L"C:\\x";
    AddTrailingBackslash(p);
    EXPECT_EQ(p, L"C:\\x\\");
    AddTrailingBackslash(p);
    EXPECT_EQ(p, L"C:\\x\\");
    std::wstring empty;
    // An empty path stays empty; a backslash added to it would turn it into the root of the
    // current drive.
    AddTrailingBackslash(empty);
    EXPECT_EQ(empty, L"");

    EXPECT_EQ(GetParentFolder(L"C:\\a\\b"), L"C:\\a");
    EXPECT_EQ(GetParentFolder(L"C:\\a"), L"C:");
    // The cut is at the last backslash, which is not kept, so a drive root gives the bare drive.
    // Without a backslash there is no parent and the result is empty.
    EXPECT_EQ(GetParentFolder(L"C:\\"), L"C:");
    EXPECT_EQ(GetParentFolder(L"C:"), L"");
    EXPECT_EQ(GetParentFolder(L"file.txt"), L"");

    std::wstring name = L"a:b?c<d>e\"f/g\\h|i*j";
    // Each of the nine forbidden characters becomes one underscore, so the name keeps its length.
    ReplaceInvalidNameChars(name);
    EXPECT_EQ(name, L"a_b_c_d_e_f_g_h_i_j");

    std::wstring ext = L"C:\\dir.v\\file";
    // The last dot of the whole text counts, even one in a folder name: everything from ".v"
    // onwards gives way to ".x".
    ReplaceExtension(ext, L".x");
    EXPECT_EQ(ext, L"C:\\dir.x");
    std::wstring ext2 = L"setup.exe";
    ReplaceExtension(ext2, L".ini");
    EXPECT_EQ(ext2, L"setup.ini");
    std::wstring none = L"C:\\dir\\file";
    ReplaceExtension(none, L".x");
    EXPECT_EQ(none, L"C:\\dir\\file");

    EXPECT_TRUE(IsUncPath(L"\\\\s"));
    // Two backslashes alone name no server, and the long path prefix begins with the same pair but
    // is not a UNC path.
    EXPECT_FALSE(IsUncPath(L"\\\\"));
    EXPECT_FALSE(IsUncPath(L"\\\\?\\C:"));
    EXPECT_TRUE(HasLongPathPrefix(L"\\\\?\\C:\\x"));
    EXPECT_FALSE(HasLongPathPrefix(L"\\\\?C:"));
}

TEST(SamePath, ComparesWhatTheFileSystemResolves) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Case cases[] = {
        {L"C:\\dl\\sub\\inst.exe", L"C:\\dl\\sub\\inst.exe", true},
        // one folder written other ways
        {L"C:\\dl\\sub\\inst.exe", L"C:\\dl\\sub/\\inst.exe", true},
        {L"C:\\dl\\sub\\inst.exe", L"C:\\dl\\SUB\\\\inst.exe", true},
        {L"C:\\dl\\inst.exe", L"C:\\dl\\x\\..\\inst.exe", true},
        {L"C:\\dl\\inst.exe", L"C:\\dl\\.\\inst.exe", true},
        {L"C:/dl/inst.exe", L"c:\\DL\\INST.EXE", true},
        {L"\\\\srv\\share\\a\\b.exe", L"\\\\SRV\\share\\a\\\\b.exe", true},
        // other files
        {L"C:\\dl\\sub\\inst.exe", L"C:\\dl\\sub\\2\\inst.exe", false},
        {L"C:\\dl\\sub\\inst.exe", L"C:\\dl\\sub2\\inst.exe", false},
        {L"C:\\dl\\a\\..\\inst.exe", L"C:\\dl\\a\\inst.exe", false},
        {L"", L"C:\\dl\\inst.exe", false},
        {L"", L"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << setup::test::Narrow(c.a) << " / " << setup::test::Narrow(c.b);
        EXPECT_EQ(SamePath(c.b, c.a), c.same) << setup::test::Narrow(c.b) << " / " << setup::test::Narrow(c.a);
    }
    // A relative path is taken against the current folder.
    wchar_t current[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring full = current;
    AddTrailingBackslash(full);
    EXPECT_TRUE(SamePath(L"x\\inst.exe", full + L"x\\inst.exe"));
}

TEST(IsAbsolutePath, TwoBackslashesOrAColonSecond) {
    // Only the first two characters matter: "1:" passes although it is no drive letter, and "ab:"
    // fails because its colon is third.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:", true}, {L"C:x", true}, {L"1:", true}, {L"\\\\s", true}, {L"\\x", false},
        {L"x", false}, {L"", false},   {L"//s", false}, {L"ab:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.first), c.second) << setup::test::Narrow(c.first);
}

TEST(PathExists, FindsFilesAndFoldersButNeverRelativePaths) {
    TempFolder folder(L"exists");
    std::wstring file = folder / L"setup.ini";
    ASSERT_TRUE(setup::test::WriteBytes(file, "x"));
    EXPECT_TRUE(PathExists(file));
    EXPECT_TRUE(PathExists(folder.Path()));
    EXPECT_TRUE(PathExists(folder / L"*.ini"));  // wildcards as FindFirstFileW takes them
    EXPECT_FALSE(PathExists(folder / L"missing.ini"));
    EXPECT_FALSE(PathExists(L""));
    // Makes the relative name below point at a file that really exists, so the false result comes
    // from the form of the path.
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.Path().c_str()));
    EXPECT_FALSE(PathExists(L"setup.ini"));  // lies in the current folder, still false
    // Moving to the Windows folder releases the temporary one, which cannot be deleted while it is
    // the current folder. It also selects the drive on which the last check looks for "\windows".
    wchar_t windows[MAX_PATH];
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    ::SetCurrentDirectoryW(windows);
    EXPECT_TRUE(PathExists(L"\\windows"));  // the root of the current drive
}

TEST(CountFolderEntries, LessDotAndDotDot) {
    TempFolder folder(L"count");
    EXPECT_EQ(CountFolderEntries(folder.Path()), 0);
    ASSERT_TRUE(setup::test::WriteBytes(folder / L"one.txt", ""));
    EXPECT_EQ(CountFolderEntries(folder.Path()), 1);
    ASSERT_TRUE(::CreateDirectoryW((folder / L"sub").c_str(), nullptr));
    EXPECT_EQ(CountFolderEntries(folder.Path()), 2);
    // A missing folder counts as 0 just like an empty one, so the count alone cannot tell them
    // apart.
    EXPECT_EQ(CountFolderEntries(folder / L"missing"), 0);
    EXPECT_EQ(CountFolderEntries(folder / L"one.txt"), 0);  // a file lists nothing
}

TEST(ListFixedDrives, GivesRootsOfFixedDrives) {
    List drives{L"stale"};
    ListFixedDrives(drives);
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0], L"C:\\");
    for (const std::wstring& drive : drives) {
        // A letter, a colon and a backslash.
        EXPECT_EQ(drive.size(), 3u);
        EXPECT_EQ(::GetDriveTypeW(drive.c_str()), static_cast<UINT>(DRIVE_FIXED));
    }
}

TEST(TempFiles, FolderAndUniqueNames) {
    std::wstring folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'\\');
    std::wstring first = L"unchanged", second;
    ASSERT_TRUE(MakeTempFilePath(L"EXE", first));
    ASSERT_TRUE(MakeTempFilePath(L"EXE", second));
    // The 3 is the length of "EXE": the path must begin with the temp folder followed directly by
    // the prefix.
    EXPECT_EQ(first.compare(0, folder.size() + 3, folder + L"EXE"), 0) << setup::test::Narrow(first);
    EXPECT_NE(first, second);
    // As no file remains, the name is not reserved; whoever uses it has to create the file.
    EXPECT_FALSE(FileExists(first));  // the placeholder is deleted at once
}

TEST(CreateFolderTree, CreatesTheFoldersOfAFile) {
    TempFolder root(L"tree");
    std::wstring file = root / L"a\\b\\c.exe";
    EXPECT_EQ(CreateFolderTree(file), 0u);
    // FileExists is used for folders as well as files in these tests.
    EXPECT_TRUE(FileExists(root / L"a\\b"));
    EXPECT_FALSE(FileExists(file));  // the last component is the file: never made
    ASSERT_TRUE(setup::test::WriteBytes(file, ""));
    EXPECT_EQ(CreateFolderTree(file), 0u);  // already there: nothing to do
    EXPECT_EQ(CreateFolderTree(root / L"a\\d\\e.exe"), 0u);  // a exists, d is new
    EXPECT_TRUE(FileExists(root / L"a\\d"));
    // The long path prefix belongs to the first component, so it must not be treated as a folder
    // to create.
    EXPECT_EQ(CreateFolderTree(L"\\\\?\\" + (root / L"long\\x.bin")), 0u);
    EXPECT_TRUE(FileExists(root / L"long"));
}

TEST(CreateFolderTree, StopsAtAFailureAndUndoesTheLevelAbove) {
    TempFolder root(L"fail");
    // "blocker" is a file, so no folder can be made below it.
    ASSERT_TRUE(::CreateDirectoryW((root / L"p").c_str(), nullptr));
    ASSERT_TRUE(setup::test::WriteBytes(root / L"p\\blocker", ""));
    // Only failure is required here, not a particular error code.
    DWORD error = CreateFolderTree(root / L"p\\blocker\\x\\f.txt");
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(FileExists(root / L"p\\blocker\\x"));
    // "fresh" is made, then its child cannot be: the empty "fresh" goes again.
    EXPECT_EQ(CreateFolderTree(root / L"fresh\\bad<name\\z.txt"), static_cast<unsigned long>(ERROR_INVALID_NAME));
    EXPECT_FALSE(FileExists(root / L"fresh"));
    EXPECT_TRUE(FileExists(root.Path()));
    // A lone backslash names no folder that could be made.
    EXPECT_EQ(CreateFolderTree(L"\\"), static_cast<unsigned long>(ERROR_INVALID_NAME));
}

TEST(RemoveEmptyFolders, WalksUpToButNotIncludingTheRoot) {
    TempFolder base(L"remove");
    std::wstring root = base / L"r";
    // "f" stands for the file, so only r, x and y are created.
    ASSERT_EQ(CreateFolderTree(root + L"\\x\\y\\f"), 0u);
    // The root is passed with a trailing backslash here and without one further down; both must
    // work. Removing y empties x, so x goes too, while r stays although it is now empty.
    RemoveEmptyFolders(root + L"\\x\\y", root + L"\\");
    EXPECT_FALSE(FileExists(root + L"\\x"));
    EXPECT_TRUE(FileExists(root));

    // A folder that is not empty stops nothing: the walk goes on past it.
    ASSERT_EQ(CreateFolderTree(root + L"\\x\\y\\f"), 0u);
    // The file keeps x from being removed, while y below it is still empty and goes.
    ASSERT_TRUE(setup::test::WriteBytes(root + L"\\x\\keep.txt", ""));
    RemoveEmptyFolders(root + L"\\x\\y", root);
    EXPECT_FALSE(FileExists(root + L"\\x\\y"));
    EXPECT_TRUE(FileExists(root + L"\\x\\keep.txt"));
    EXPECT_TRUE(FileExists(root));
}

}  // namespace
