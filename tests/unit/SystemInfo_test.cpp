/*
 * Checks the answers about the running system: version, display name, language, file redirection
 * and library versions. As these depend on the machine, many expected values are built from what
 * Windows reports and then shifted to get a case that must fail. Some tests instead rely on a
 * 64-bit prefix, and the one for the exact display name skips itself on another Windows. The
 * logging test goes through the shared process log and LoggingEnabled, which its fixture switches
 * off afterwards.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detect/SystemInfo.h"
#include "support/SetupLog.h"

using namespace setup;

namespace {

// The running version as the system reports it, independently of the cache.
OSVERSIONINFOEXW Running() {
    OSVERSIONINFOEXW info = {};
    // GetVersionExW goes by this size: it must be set before the call, and the extended size is
    // what brings the service pack and product type.
    info.dwOSVersionInfoSize = sizeof(info);
    ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    return info;
}

TEST(SystemInfo, SixtyFourBitPrefix) {
    // The tests run as a 32-bit program in a 64-bit prefix.
    EXPECT_TRUE(IsWindows64());
    EXPECT_EQ(GetOsKind(), 2);
}

TEST(OsVersionAtLeast, ComparesMajorMinorServicePackThenBuild) {
    const OSVERSIONINFOEXW v = Running();
    const uint32_t major = v.dwMajorVersion, minor = v.dwMinorVersion, sp = v.wServicePackMajor,
                   build = v.dwBuildNumber;
    // The braces give major, minor, build, service pack, while the comparison takes the service
    // pack before the build.
    EXPECT_TRUE(OsVersionAtLeast({major, minor, build, sp}));
    EXPECT_TRUE(OsVersionAtLeast({major, minor, 0, 0}));
    // A lower major version settles it, so the large later fields do not count: on 6.1 this asks
    // for 5.99.
    EXPECT_TRUE(OsVersionAtLeast({major - 1, 99, 99999, 99}));
    EXPECT_FALSE(OsVersionAtLeast({major + 1, 0, 0, 0}));
    EXPECT_FALSE(OsVersionAtLeast({major, minor + 1, 0, 0}));
    EXPECT_FALSE(OsVersionAtLeast({major, minor, build + 1, sp}));
    EXPECT_FALSE(OsVersionAtLeast({major, minor, 0, sp + 1}));   // a later service pack, any build
    // The value is unsigned, so without this test sp - 1 would wrap to 4294967295 on a system with
    // no service pack.
    if (sp > 0) {
        EXPECT_TRUE(OsVersionAtLeast({major, minor, build + 1000, sp - 1}));  // an earlier pack, any build
    }
    EXPECT_EQ(IsVistaOrLater(), major >= 6);
}

TEST(GetOsDisplayName, DefaultPrefixIsWindows7x64Sp1) {
    const OSVERSIONINFOEXW v = Running();
    if (v.dwMajorVersion != 6 || v.dwMinorVersion != 1 || v.wServicePackMajor != 1 || v.wProductType != 1)
        GTEST_SKIP() << "the prefix does not report Windows 7 SP1 workstation";
    EXPECT_EQ(GetOsDisplayName(), L"Windows 7 x64 Service Pack 1");
}

// The lists name systems to refuse: an empty one refuses nothing, and a match in the list of the
// running family, here the third, gives false.
TEST(OsAllowed, OnlyTheListOfTheRunningFamilyCounts) {
    const std::wstring name = GetOsDisplayName();
    const std::wstring family64 = L"Windows XP/Vista/Windows 7/Windows 8 x64/Windows 8.1 x64";
    EXPECT_TRUE(OsAllowed(L"", L"", L""));
    // The text for the whole family refuses the system although it does not contain the full
    // display name with its service pack.
    EXPECT_FALSE(OsAllowed(L"", L"", family64));
    EXPECT_TRUE(OsAllowed(family64, family64 + L" ", L""));  // other families' lists are ignored
    EXPECT_TRUE(OsAllowed(L"Windows 9x/ME", L"Windows 9x/ME/NT/2000/XP/Vista/Windows 7/Windows 8 x86/Windows 8.1 x86", L""));
    // Entries are split at a comma followed by a blank and compared whole, so the name is found in
    // last place here and in first place below.
    EXPECT_FALSE(OsAllowed(L"", L"", L"Windows 8 x64, " + name));
    EXPECT_FALSE(OsAllowed(L"", L"", name + L", Windows 8 x64"));
    EXPECT_TRUE(OsAllowed(L"", L"", L"Windows 8 x64," + name));   // no blank: one piece
    EXPECT_TRUE(OsAllowed(L"", L"", L"windows 7 X64 service pack 1, WINDOWS 7 X64"));  // case counts
    EXPECT_TRUE(OsAllowed(L"", L"", L"Windows 7 x64, Windows 8 x64"));  // not the SP1 name
    EXPECT_TRUE(OsAllowed(name, name, L""));
}

class LanguageAllowedTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = ::GetSystemDefaultLangID();
        id_ = std::to_wstring(system_);
    }
    void TearDown() override { LoggingEnabled = false; }
    LANGID system_;
    std::wstring id_;
};

TEST_F(LanguageAllowedTest, ListsEndedBySemicolons) {
    // A language that is certain to differ from the system's: 1031, or 1036 when the system itself
    // uses 1031.
    const std::wstring other = std::to_wstring(system_ == 1031 ? 1036 : 1031);
    EXPECT_TRUE(LanguageAllowed(L""));
    EXPECT_TRUE(LanguageAllowed(id_ + L";"));
    EXPECT_TRUE(LanguageAllowed(L"  " + id_ + L";"));
    EXPECT_TRUE(LanguageAllowed(other + L";" + id_ + L";"));
    EXPECT_TRUE(LanguageAllowed(other + L";" + id_ + L";;"));
    // Adding 65536 changes only bit 16: 1033 becomes 66569, whose low 16 bits are 1033 again.
    EXPECT_TRUE(LanguageAllowed(std::to_wstring(system_ + 65536) + L";"));  // low 16 bits compared
    EXPECT_FALSE(LanguageAllowed(other + L";"));
    EXPECT_FALSE(LanguageAllowed(other + L";;"));
    EXPECT_FALSE(LanguageAllowed(other + L";" + id_));  // text after the last ";" is never read
    // An empty entry matches no language, unlike an entirely empty list, which allows every one.
    EXPECT_FALSE(LanguageAllowed(L";"));
}

TEST_F(LanguageAllowedTest, LogsTheSystemLanguageWhenLogging) {
    setup::test::TempFolder folder(L"lang");
    std::wstring path = folder / L"lang.log";
    LoggingEnabled = true;
    // The path is set before the language check, because a log that is already open ignores a new
    // path.
    ProcessLog().SetLogPath(path);
    EXPECT_TRUE(LanguageAllowed(id_ + L";"));
    // The folder is removed at the end of this test, so the shared log has to let go of its file
    // first.
    ProcessLog().CloseLog();
    std::string bytes = setup::test::ReadBytes(path);
    std::wstring expected = L"-SystemDefault LangID=" + LanguageDisplayText(system_) + L"\r\n";
    EXPECT_NE(bytes.find(setup::test::Utf16Bytes(expected)), std::string::npos);
}

TEST(LanguageDisplayText, NumberDashName) {
    EXPECT_EQ(LanguageDisplayText(1033), L"1033-English (United States)");
    // 0x7F7F is 32639. The number and dash remain even when there is no name to follow them.
    EXPECT_EQ(LanguageDisplayText(0x7F7F), L"32639-");  // no locale information
}

TEST(FsRedirection, OffOnlyInsideTheGuard) {
    // A file placed only in the 64-bit system folder is seen only while
    // redirection is off.
    std::wstring name = L"C:\\windows\\system32\\setup-redirect-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    {
        ScopedFsRedirectionOff off(true);
        ASSERT_TRUE(setup::test::WriteBytes(name, "64"));
        EXPECT_TRUE(setup::test::FileExists(name));
    }
    EXPECT_FALSE(setup::test::FileExists(name));
    {
        ScopedFsRedirectionOff on(false);  // asked not to: nothing changes
        EXPECT_FALSE(setup::test::FileExists(name));
    }
    Wow64FsRedirection guard;
    RevertFsRedirection(guard);  // an inactive guard does nothing
    // Redirection stays off until the revert below, and the file has to be deleted within that
    // span. Later the same name would lead to the 32-bit folder and the file would stay behind.
    DisableFsRedirection(guard);
    EXPECT_TRUE(guard.Active);
    EXPECT_TRUE(setup::test::FileExists(name));
    ::DeleteFileW(name.c_str());
    RevertFsRedirection(guard);
    EXPECT_FALSE(guard.Active);
}

TEST(ShellVersion, ShlwapiAnswers) {
    uint32_t major = 0, minor = 0;
    ASSERT_TRUE(GetDllVersion(L"Shlwapi.dll", major, minor));
    EXPECT_GE(major, 5u);
    EXPECT_TRUE(IsShellVersion5OrLater());
    EXPECT_FALSE(GetDllVersion(L"no-such-library.dll", major, minor));
    // The successful call left at least 5 here, so the zero shows that a failed call clears the
    // output.
    EXPECT_EQ(major, 0u);
}

}  // namespace
