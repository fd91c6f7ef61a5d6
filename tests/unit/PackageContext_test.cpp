/*
 * Checks how a package file name becomes a path, purely as text. SetPackageSource supplies the
 * program's path, Prepare may supply an override folder, and ResolvePackageFile combines them with
 * the name. An absolute name wins over both; otherwise the override folder is put in front, or, if
 * that is empty or was never set, the folder part of the source path. No step looks at the disk
 * for the package files.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "TestSupport.h"
#include "package/PackageContext.h"

using namespace setup;

namespace {

// One row of the table: the inputs in the order they are applied, then the exact path wanted. A
// null folder skips Prepare altogether, while an empty one calls it with an empty text; the rows
// expect the same fallback to the source's folder for both.
struct ResolveCase {
    const wchar_t* source;    // SetPackageSource
    const wchar_t* folder;    // override folder; null: not prepared
    const wchar_t* name;      // SetupFile value
    const wchar_t* expected;
};

// Names are taken exactly as written: nothing is expanded, normalised or
// looked for, so the expectations are plain text.
const ResolveCase kCases[] = {
    // Absolute names stay as they are, whatever the folders.
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"C:\\abs\\a.exe", L"C:\\abs\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"\\\\server\\share\\a.exe", L"\\\\server\\share\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"\\\\", L"\\\\"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"C:a.exe", L"C:a.exe"},       // drive-relative
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"1:x", L"1:x"},               // any first character
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"[:x", L"[:x"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"\\\\?\\C:\\a.exe", L"\\\\?\\C:\\a.exe"},
    // Relative names lie under the override folder, with one backslash between.
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"a.exe", L"D:\\extract\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract", L"a.exe", L"D:\\extract\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"sub\\deeper\\a.exe", L"D:\\extract\\sub\\deeper\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"\\a.exe", L"D:\\extract\\\\a.exe"},  // its own backslash stays
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"//server/a.exe", L"D:\\extract\\//server/a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"..\\up.exe", L"D:\\extract\\..\\up.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"a", L"D:\\extract\\a"},          // one character
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L":", L"D:\\extract\\:"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"", L"D:\\extract\\"},            // the base itself
    {L"C:\\pkg\\setup.exe", L"D:\\extract", L"", L"D:\\extract\\"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"[SystemFolder]a.exe", L"D:\\extract\\[SystemFolder]a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"%TEMP%\\a.exe", L"D:\\extract\\%TEMP%\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"D:\\extract\\", L"sub\\.\\a .exe ", L"D:\\extract\\sub\\.\\a .exe "},
    // Without an override folder: the folder of the program itself.
    {L"C:\\pkg\\setup.exe", L"", L"a.exe", L"C:\\pkg\\a.exe"},
    {L"C:\\pkg\\setup.exe", nullptr, L"a.exe", L"C:\\pkg\\a.exe"},
    {L"C:\\pkg\\setup.exe", L"", L"", L"C:\\pkg\\"},
    {L"C:\\setup.exe", L"", L"a.exe", L"C:\\a.exe"},
    {L"\\\\server\\share\\setup.exe", L"", L"a.exe", L"\\\\server\\share\\a.exe"},
    // A source path without any backslash has no folder: the name alone.
    {L"setup.exe", L"", L"a.exe", L"a.exe"},
    {L"setup.exe", L"", L"", L""},
};

TEST(PackageContext, ResolvesEveryKindOfName) {
    for (const ResolveCase& c : kCases) {
        // A new context for each row, so that no source or folder carries over from the row
        // before.
        PackageContext context;
        // 0 means success. A failure here ends the whole test, as the rows could not be judged
        // without their source.
        ASSERT_EQ(context.SetPackageSource(c.source), 0);
        if (c.folder) context.Prepare(c.folder);
        // The row is named only when it fails. A null folder has no text to convert, so "none" is
        // printed for it.
        EXPECT_EQ(context.ResolvePackageFile(c.name), c.expected)
            << "source " << test::Narrow(c.source) << ", folder " << (c.folder ? test::Narrow(c.folder) : "none")
            << ", name " << test::Narrow(c.name);
    }
}

TEST(PackageContext, StartsEmptyAndUnprepared) {
    PackageContext context;
    EXPECT_FALSE(context.Prepared());
    EXPECT_EQ(context.SourcePath(), L"");
    EXPECT_EQ(context.OverrideFolder(), L"");
    // With neither a source nor an override folder there is nothing to put in front, so the name
    // comes back alone.
    EXPECT_EQ(context.ResolvePackageFile(L"a.exe"), L"a.exe");
    context.Prepare(L"D:\\x\\");
    EXPECT_TRUE(context.Prepared());
    EXPECT_EQ(context.OverrideFolder(), L"D:\\x\\");
}

TEST(PackageContext, AnEmptySourceMeansTheProgramsOwnPath) {
    wchar_t own[MAX_PATH];
    // A null module asks for the path of the running program, here the test program. The returned
    // length leaves out the terminating null.
    DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_GT(length, 0u);
    PackageContext context;
    // A different source is set first, so that the empty one has to replace it and cannot pass by
    // leaving an old value alone.
    ASSERT_EQ(context.SetPackageSource(L"C:\\first\\setup.exe"), 0);
    EXPECT_EQ(context.SetPackageSource(L""), 0);
    EXPECT_EQ(context.SourcePath(), std::wstring(own, length));
    std::wstring ownPath(own, length);
    // The position of the last backslash plus one keeps that backslash: for "C:\t\x.exe" it is 4,
    // the first 5 characters are "C:\t\", and the result is "C:\t\a.exe".
    EXPECT_EQ(context.ResolvePackageFile(L"a.exe"), ownPath.substr(0, ownPath.rfind(L'\\') + 1) + L"a.exe");
}

TEST(PackageContext, ASourceIsTakenUnchanged) {
    PackageContext context;
    // Neither the relative start, the ".." nor the blanks are resolved or trimmed. The folder is
    // simply all the text up to the last backslash.
    ASSERT_EQ(context.SetPackageSource(L"relative\\..\\odd path\\set up.exe"), 0);
    EXPECT_EQ(context.SourcePath(), L"relative\\..\\odd path\\set up.exe");
    EXPECT_EQ(context.ResolvePackageFile(L"a.exe"), L"relative\\..\\odd path\\a.exe");
}

}  // namespace
