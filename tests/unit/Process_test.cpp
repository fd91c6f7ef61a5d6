/*
 * Starts a helper program through ShellRun and reads back what it saw: its exit code is set with
 * /code, and /record makes it append a line of JSON with its path, working folder and show state.
 * The fixture copies the helper into a new folder for every test, so the expected paths are known.
 * QueryFileSize and ErrorText are checked on their own, without the fixture.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/ErrorText.h"
#include "support/Process.h"
#include "support/Handles.h"

using namespace setup;
using setup::test::HelperPath;
using setup::test::JsonField;
using setup::test::ReadBytes;
using setup::test::TempFolder;

namespace {

class ShellRunTest : public ::testing::Test {
protected:
    // probe.exe copied into a folder of its own, so that its working folder is known.
    void SetUp() override {
        probe_ = folder_ / L"probe.exe";
        ASSERT_TRUE(::CopyFileW(HelperPath(L"probe.exe").c_str(), probe_.c_str(), FALSE));
    }
    std::wstring Record() { return L"/record:" + record_; }

    TempFolder folder_{L"run"};
    std::wstring probe_;
    std::wstring record_ = folder_ / L"record.json";
};

TEST_F(ShellRunTest, GivesTheWholeExitCode) {
    for (uint32_t code : {0u, 3010u, 1641u, 0xFFFFFFFFu, 0xC0000005u}) {
        // Starts at a value that is none of the codes, so an exit code that was never written
        // shows up.
        uint32_t exitCode = 12345;
        ASSERT_TRUE(ShellRun(probe_, L"/code:" + std::to_wstring(code), &exitCode, true));
        EXPECT_EQ(exitCode, code);
    }
}

TEST_F(ShellRunTest, StartsInTheFilesFolderWithTheShowState) {
    uint32_t exitCode = 0;
    ASSERT_TRUE(ShellRun(probe_, Record(), &exitCode, true));
    ASSERT_TRUE(ShellRun(probe_, Record(), &exitCode, false));
    std::string records = ReadBytes(record_);
    // Both runs append to one file: the first line is from the run with true, which asks for a
    // hidden window, the rest from the run with false.
    size_t split = records.find('\n');
    std::string hidden = records.substr(0, split), shown = records.substr(split + 1);
    EXPECT_EQ(JsonField(hidden, "show"), std::to_string(SW_HIDE));
    EXPECT_EQ(JsonField(shown, "show"), std::to_string(SW_SHOWNORMAL));
    EXPECT_EQ(JsonField(hidden, "cwd"), setup::test::Narrow(folder_.Path()));
}

TEST_F(ShellRunTest, DropsTheLongPathPrefixFromFileAndFolder) {
    uint32_t exitCode = 0;
    // The prefix is put on the file only, yet the working folder derived from that path has to
    // come out without it as well.
    ASSERT_TRUE(ShellRun(L"\\\\?\\" + probe_, Record() + L" /code:7", &exitCode, true));
    EXPECT_EQ(exitCode, 7u);
    std::string record = ReadBytes(record_);
    EXPECT_EQ(JsonField(record, "cwd"), setup::test::Narrow(folder_.Path()));
    EXPECT_EQ(JsonField(record, "exe"), setup::test::Narrow(probe_));
}

TEST_F(ShellRunTest, EmptyParametersPassNone) {
    uint32_t exitCode = 1;
    ASSERT_TRUE(ShellRun(probe_, L"", &exitCode, true));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(ShellRunTest, WithoutAnExitCodeItDoesNotWait) {
    std::wstring marker = folder_ / L"done.txt";
    // The helper sleeps for 3000 ms, so a return within 2000 ms shows that a null exit code
    // pointer means no waiting. The unsigned difference stays right even if the tick count wraps.
    DWORD start = ::GetTickCount();
    ASSERT_TRUE(ShellRun(probe_, L"/sleep:3000 /marker:" + marker, nullptr, true));
    EXPECT_LT(::GetTickCount() - start, 2000u);
    EXPECT_FALSE(setup::test::FileExists(marker));  // still sleeping
}

TEST_F(ShellRunTest, AMissingFileFailsWithoutADialog) {
    uint32_t exitCode = 99;
    ::SetLastError(0);
    // The last error is cleared just before, so the code read afterwards comes from this call.
    EXPECT_FALSE(ShellRun(folder_ / L"missing.exe", L"", &exitCode, false));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(exitCode, 99u);  // not written
}

TEST(QueryFileSize, SizesAndUnopenableFiles) {
    TempFolder folder(L"size");
    std::wstring empty = folder / L"empty.bin", data = folder / L"data.bin";
    ASSERT_TRUE(setup::test::WriteBytes(empty, ""));
    ASSERT_TRUE(setup::test::WriteBytes(data, std::string(1234, 'x')));
    // Zero stands for a missing file as well as for an empty one; a caller cannot tell them apart
    // by the size.
    EXPECT_EQ(QueryFileSize(folder / L"missing.bin"), 0u);
    EXPECT_EQ(QueryFileSize(empty), 0u);
    EXPECT_EQ(QueryFileSize(data), 1234u);
    // No sharing is granted: a file that another handle holds counts as unopenable.
    UniqueHandle held(::CreateFileW(data.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_EQ(QueryFileSize(data), 0u);
}

TEST(ErrorText, SystemTextOrTheSignedNumber) {
    EXPECT_EQ(ErrorText(ERROR_ACCESS_DENIED), L"Access denied.\r\n");
    EXPECT_EQ(ErrorText(ERROR_FILE_NOT_FOUND), L"File not found.\r\n");
    // A code without a system text is printed as a signed 32-bit number: 0xE0000018 is 3758096408,
    // and less 4294967296 that gives -536870888. Small codes such as 123456 stay positive.
    EXPECT_EQ(ErrorText(0xE0000018u), L"-536870888");
    EXPECT_EQ(ErrorText(0xE0000012u), L"-536870894");
    EXPECT_EQ(ErrorText(123456u), L"123456");
}

}  // namespace
