/*
 * Runs real child processes through the install queue and checks their order, working folders,
 * arguments, exit codes, log lines and restart decisions. Each installer is a copy of a probe
 * program that can append a line about its own start to a record file or exit with a given code.
 * The tests compare three traces of a launch: that record, the log split into messages, and the
 * registry value holding the exit code. The fixture gives each test its own key, log and folder.
 * No case here reaches an actual restart; the restart decision is checked through NeedsReboot
 * alone.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <regex>
#include <vector>

#include "TestSupport.h"
#include "chain/InstallQueue.h"
#include "chain/RegistryStore.h"
#include "detect/Properties.h"
#include "support/Handles.h"
#include "support/SetupLog.h"

using namespace setup;
using setup::test::HelperPath;
using setup::test::JsonField;
using setup::test::Narrow;
using setup::test::ReadBytes;
using setup::test::TempFolder;

namespace {

// Returns only lines closed by a line feed: "a\nb" gives just "a", so an unfinished last record is
// not counted.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Gives one fixed answer and remembers which indexes it was asked about, so a test can prove that
// a question was or was not put.
class Researcher : public PrerequisiteResearcher {
public:
    explicit Researcher(bool answer) : answer_(answer) {}
    bool ResearchOne(int32_t index) override {
        asked.push_back(index);
        return answer_;
    }
    std::vector<int32_t> asked;

private:
    bool answer_;
};

// Installers are copies of probe.exe in folders of their own; exit codes go
// to a store on a key of this test's own; the log goes to a file of its own.
class InstallQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The process id separates programs running side by side, and the counter separates the
        // tests within one program.
        keyName_ = "InterbootContextQueue" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, keyName_.c_str());
        LoggingEnabled = true;
        // The log path is a member built before SetUp runs, so the folder already exists here.
        ProcessLog().SetLogPath(log_);
    }
    void TearDown() override {
        // The log is closed while the folder that holds it still exists; the fixture's members are
        // destroyed only after TearDown.
        ProcessLog().CloseLog();
        LoggingEnabled = false;
        ::RegDeleteKeyA(HKEY_CURRENT_USER, keyName_.c_str());
    }

    std::wstring Installer(const std::wstring& folder, const std::wstring& name) {
        // A folder that exists already is no error, so one folder can serve several calls; the
        // copy below is the step that is checked.
        std::wstring target = folder_ / folder;
        ::CreateDirectoryW(target.c_str(), nullptr);
        target += L"\\" + name;
        EXPECT_TRUE(::CopyFileW(HelperPath(L"probe.exe").c_str(), target.c_str(), FALSE));
        return target;
    }
    // Given to several items, it collects their starts in one file, in launch order.
    std::wstring Record() { return L"/record:" + record_; }

    // The message of every log line, without its time stamp.
    std::vector<std::wstring> LogMessages() {
        const std::wstring text = setup::test::ReadUtf16File(log_);
        std::vector<std::wstring> messages;
        // The text is split at time stamps and not at line breaks, because a message may contain
        // line breaks of its own.
        static const std::wregex stamp(L"\\d{4}-\\d{2}-\\d{2} @\\d{2}:\\d{2}:\\d{2}-");
        std::wsregex_iterator it(text.begin(), text.end(), stamp), end;
        std::vector<std::pair<size_t, size_t>> spans;
        for (; it != end; ++it) spans.emplace_back(it->position(), it->length());
        for (size_t i = 0; i < spans.size(); ++i) {
            size_t begin = spans[i].first + spans[i].second;
            // A message runs up to the next stamp, the last one to the end of the text. A stamp
            // has 21 characters, so with stamps at 0 and 60 the first message is characters 21 to
            // 59.
            size_t stop = i + 1 < spans.size() ? spans[i + 1].first : text.size();
            std::wstring message = text.substr(begin, stop - begin);
            // Removes only the one line break that the log adds. A message that ends with its own
            // keeps it, which is why the failed launches below are expected with a trailing line
            // break.
            if (message.size() >= 2 && message.compare(message.size() - 2, 2, L"\r\n") == 0) message.resize(message.size() - 2);
            messages.push_back(message);
        }
        return messages;
    }

    // Type and bytes of a recorded value, read with the raw ANSI calls.
    std::pair<DWORD, std::string> Recorded(const std::string& name) {
        // Opens the key by itself instead of asking the store, so the stored type and bytes are
        // seen as they are. The two placeholder texts tell a missing key from a missing value.
        UniqueRegKey key;
        if (::RegOpenKeyExA(HKEY_CURRENT_USER, keyName_.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
            return {0, "<no key>"};
        // A value over 64 bytes would make the query fail and read as missing; a signed 32-bit
        // number needs at most 12 with its terminator.
        char data[64] = {};
        DWORD type = 0, size = sizeof(data);
        if (::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            return {0, "<no value>"};
        // Built with the stored size, so the terminating null stays in the string.
        return {type, std::string(data, size)};
    }
    // Adds the null that Recorded keeps; without it no comparison would match.
    static std::pair<DWORD, std::string> Sz(const std::string& text) {
        return {REG_SZ, text + std::string(1, '\0')};
    }

    // Launches the items in order the way the install step does: stops at the
    // first failed start or restart.
    std::vector<int> RunAll(InstallQueue& queue, bool quiet) {
        std::vector<int> results;
        for (size_t i = 0; i < queue.Count(); ++i) {
            results.push_back(queue.LaunchAndReboot(i, quiet));
            // The result that stopped the run stays as the last element, so the length of the list
            // shows how far the queue got.
            if (results.back() != kLaunchDone) break;
        }
        return results;
    }

    // Must stay ahead of the two paths below: members are initialised in declaration order and
    // both paths are built from it.
    TempFolder folder_{L"queue"};
    std::wstring log_ = folder_ / L"setup.log";
    std::wstring record_ = folder_ / L"record.json";
    std::string keyName_;
};

TEST_F(InstallQueueTest, LaunchesInOrderFromEachInstallersFolderWithExpandedArguments) {
    ::SetEnvironmentVariableW(L"SETUP_QUEUE_TEST", L"from the environment");
    wchar_t windows[MAX_PATH];
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    RegistryStore store(keyName_);
    InstallQueue queue(&store, nullptr);
    const std::wstring first = Installer(L"one", L"first.exe");
    const std::wstring second = Installer(L"two words", L"second.exe");
    const std::wstring third = Installer(L"three", L"third.exe");
    // One item refers to an environment variable and the next to a folder property, so both kinds
    // of expansion pass through a real command line. The quotes must reach the program too.
    queue.AddInstallItem(first, Record() + L" \"/x:%SETUP_QUEUE_TEST%\"", L"First", kRebootNever, 0, L"RetFirst");
    queue.AddInstallItem(second, Record() + L" /w:[WindowsFolder]", L"Second", kRebootNever, 3, L"RetSecond");
    queue.AddInstallItem(third, Record(), L"Third", kRebootNever, 4, L"RetThird");
    ASSERT_EQ(queue.Count(), 3u);
    // The items are read back before the first launch, which checks the order of the arguments to
    // AddInstallItem apart from what a launch does with them.
    EXPECT_EQ(queue.Item(1).Name, L"Second");
    EXPECT_EQ(queue.Item(1).PrerequisiteIndex, 3);
    EXPECT_EQ(queue.Item(1).ReturnValueName, L"RetSecond");

    EXPECT_EQ(RunAll(queue, true), (std::vector<int>{kLaunchDone, kLaunchDone, kLaunchDone}));
    std::vector<std::string> records = Lines(ReadBytes(record_));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(JsonField(records[0], "exe"), Narrow(first));
    EXPECT_EQ(JsonField(records[1], "exe"), Narrow(second));
    EXPECT_EQ(JsonField(records[2], "exe"), Narrow(third));
    // The working folder is the installer's own, also when its name contains a space.
    EXPECT_EQ(JsonField(records[0], "cwd"), Narrow(folder_ / L"one"));
    EXPECT_EQ(JsonField(records[1], "cwd"), Narrow(folder_ / L"two words"));
    // The installer's window is shown normally although the queue runs with quiet set.
    EXPECT_EQ(JsonField(records[0], "show"), std::to_string(SW_SHOWNORMAL));
    const std::string firstLine = JsonField(records[0], "cmdline"), secondLine = JsonField(records[1], "cmdline");
    EXPECT_NE(firstLine.find(" \"/x:from the environment\""), std::string::npos) << firstLine;
    // Compares what follows the last space. The system returns the Windows folder without a
    // closing backslash, while the property adds one.
    EXPECT_TRUE(secondLine.size() > 0 && secondLine.substr(secondLine.rfind(' ')) == " /w:" + Narrow(windows) + "\\")
        << secondLine;
    // The queue keeps the arguments as given; they are expanded at each launch.
    EXPECT_EQ(queue.Item(0).Arguments, Record() + L" \"/x:%SETUP_QUEUE_TEST%\"");
    EXPECT_FALSE(queue.RestartRequired());
    EXPECT_FALSE(queue.RestartRefused());

    const std::vector<std::wstring> expected = {
        L"Launching file:" + first,  L"Return code of launched file:0",
        L"Launching file:" + second, L"Return code of launched file:0",
        L"Launching file:" + third,  L"Return code of launched file:0",
    };
    EXPECT_EQ(LogMessages(), expected);
}

TEST_F(InstallQueueTest, ExitCodesAreLoggedUnsignedAndRecordedSigned) {
    struct Case {
        uint32_t code;
        const char* name;
        const wchar_t* logged;
        const char* recorded;
    };
    // The same 32 bits are read in two ways: 0xFFFFFFFE is logged as 4294967294 and recorded as
    // -2. The change comes at the top bit, so 0x40000000 is the same in both.
    const Case cases[] = {
        {0, "Zero", L"0", "0"},
        {1, "One", L"1", "1"},
        {1641, "Started", L"1641", "1641"},
        {0x80000000u, "TopBit", L"2147483648", "-2147483648"},
        {0x40000000u, "SecondBit", L"1073741824", "1073741824"},
        {0xFFFFFFFEu, "MinusTwo", L"4294967294", "-2"},
    };
    RegistryStore store(keyName_);
    InstallQueue queue(&store, nullptr);
    const std::wstring probe = Installer(L"codes", L"probe.exe");
    // Adds one item per row in the same order, so that index i below means the same thing in the
    // queue and in the table.
    for (const Case& c : cases) {
        queue.AddInstallItem(probe, L"/code:" + std::to_wstring(c.code), L"p", kRebootNever, 0,
                             std::wstring(c.name, c.name + strlen(c.name)));
    }
    std::vector<std::wstring> expected;
    for (size_t i = 0; i < queue.Count(); ++i) {
        EXPECT_TRUE(queue.LaunchInstallItem(i));
        expected.push_back(L"Launching file:" + probe);
        expected.push_back(std::wstring(L"Return code of launched file:") + cases[i].logged);
    }
    EXPECT_EQ(LogMessages(), expected);
    for (const Case& c : cases) EXPECT_EQ(Recorded(c.name), Sz(c.recorded)) << c.name;
}

TEST(InstallQueuePause, AfterRestartWantedAndCodesWithBothTopBits) {
    // Both top bits must be set: 0xC0000000 is the smallest such code, while 0xBFFFFFFF and
    // 0x7FFFFFFF each lack one of them. Of the small codes only 3010 pauses, not 1641 or 3011.
    const std::pair<uint32_t, bool> cases[] = {
        {0, false},           {1, false},           {1641, false},       {3010, true},
        {3011, false},        {0xC0000005u, true},  {0xC0000000u, true}, {0xFFFFFFFFu, true},
        {0x80000000u, false}, {0x40000000u, false}, {0xBFFFFFFFu, false}, {0x7FFFFFFFu, false},
    };
    for (const auto& [code, pauses] : cases) EXPECT_EQ(PausesAfterExitCode(code), pauses) << code;
}

TEST_F(InstallQueueTest, ACrashCodeAndRestartWantedWaitTwoSecondsAndGoOn) {
    RegistryStore store(keyName_);
    InstallQueue queue(&store, nullptr);
    const std::wstring probe = Installer(L"pause", L"probe.exe");
    queue.AddInstallItem(probe, L"/code:0xC0000005", L"Crash", kRebootNever, 0, L"Crash");
    queue.AddInstallItem(probe, L"/code:3010", L"Wants restart", kRebootNever, 1, L"Wants");
    queue.AddInstallItem(probe, Record(), L"After", kRebootNever, 2, L"After");
    for (size_t i = 0; i < 2; ++i) {
        // The bound used below is 50 ms short of two seconds, which leaves room for the coarse
        // steps of this clock.
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(queue.LaunchAndReboot(i, true), kLaunchDone);
        // A lower bound only: Sleep never returns early.
        EXPECT_GE(::GetTickCount64() - start, 1950u) << i;
    }
    EXPECT_EQ(queue.LaunchAndReboot(2, true), kLaunchDone);  // 3010 alone calls for no restart
    EXPECT_FALSE(queue.RestartRequired());
    // Only the third item was given the record argument, so one line proves that the queue went on
    // after both pauses.
    EXPECT_EQ(Lines(ReadBytes(record_)).size(), 1u);
    // 0xC0000005 is 3221225477 unsigned; less 4294967296 that is -1073741819.
    EXPECT_EQ(Recorded("Crash"), Sz("-1073741819"));
    EXPECT_EQ(Recorded("Wants"), Sz("3010"));
    const std::vector<std::wstring> log = LogMessages();
    // Two lines per launch, so the exit codes are at the odd indexes.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1], L"Return code of launched file:3221225477");
    EXPECT_EQ(log[3], L"Return code of launched file:3010");
}

TEST_F(InstallQueueTest, TheFirstCodeUnderANameStaysAndAnEmptyNameIsTheDefaultValue) {
    RegistryStore store(keyName_);
    InstallQueue queue(&store, nullptr);
    const std::wstring probe = Installer(L"names", L"probe.exe");
    // Two pairs share a name. Of 5 and 7 the first stays, and of 11 and 13 under the empty name
    // again the first, so a later launch does not overwrite an earlier result.
    queue.AddInstallItem(probe, L"/code:5", L"A", kRebootNever, 0, L"Shared");
    queue.AddInstallItem(probe, L"/code:7", L"B", kRebootNever, 1, L"Shared");
    queue.AddInstallItem(probe, L"/code:11", L"C", kRebootNever, 2, L"");
    queue.AddInstallItem(probe, L"/code:13", L"D", kRebootNever, 3, L"");
    queue.AddInstallItem(probe, L"/code:17", L"E", kRebootNever, 4, L"R\u00e9sultat");
    EXPECT_EQ(RunAll(queue, true), std::vector<int>(5, kLaunchDone));
    EXPECT_EQ(Recorded("Shared"), Sz("5"));
    EXPECT_EQ(Recorded(""), Sz("11"));
    // The name is converted to the ANSI code page (1252 here).
    EXPECT_EQ(Recorded("R\xe9sultat"), Sz("17"));
}

TEST_F(InstallQueueTest, AMissingInstallerIsLoggedRecordedAsZeroAndStopsTheQueue) {
    RegistryStore store(keyName_);
    // Would answer yes if asked, so the empty list of questions below shows that a failed start
    // ends the step before the restart decision.
    Researcher researcher(true);
    InstallQueue queue(&store, &researcher);
    const std::wstring missing = folder_ / L"absent\\setup.exe";
    const std::wstring probe = Installer(L"after", L"probe.exe");
    // Even a prerequisite that always restarts does not restart after a failed start.
    queue.AddInstallItem(missing, L"/code:3", L"Missing", kRebootAlways, 0, L"Missing");
    queue.AddInstallItem(probe, Record(), L"Next", kRebootNever, 1, L"Next");
    // A single result: the second item was never launched, which the absent record file and the
    // missing value confirm.
    EXPECT_EQ(RunAll(queue, true), std::vector<int>{kLaunchFailed});
    EXPECT_FALSE(queue.RestartRequired());
    EXPECT_TRUE(researcher.asked.empty());
    EXPECT_FALSE(setup::test::FileExists(record_));
    // A failed start is recorded as 0, the same text as a successful exit; the log holds the line
    // that names the error.
    EXPECT_EQ(Recorded("Missing"), Sz("0"));
    EXPECT_EQ(Recorded("Next").second, "<no value>");
    const std::vector<std::wstring> expected = {
        L"Launching file:" + missing,
        L"Launch failed. Error:Path not found.\r\n",
        L"Return code of launched file:0",
    };
    EXPECT_EQ(LogMessages(), expected);
}

// Installers may move special folders: after every launch, whether the start
// succeeded or not, a folder reference asks the shell again.
TEST_F(InstallQueueTest, EveryLaunchForgetsTheSpecialFolders) {
    InstallQueue queue(nullptr, nullptr);
    queue.AddInstallItem(Installer(L"started", L"probe.exe"), L"/code:0", L"Started", kRebootNever, 0, L"A");
    queue.AddInstallItem(folder_ / L"absent\\setup.exe", L"", L"Missing", kRebootNever, 1, L"B");
    for (size_t index = 0; index < queue.Count(); ++index) {
        // Expanded once before the move, so that a remembered location would reappear in the
        // second expansion and fail the test.
        const std::wstring original = ExpandProperties(L"[FavoritesFolder]", false);
        TempFolder moved(L"favorites");
        setup::test::MovedFavorites favorites;
        ASSERT_TRUE(favorites.MoveTo(moved.Path()));
        // Item 0 starts and item 1 does not; the folder must be looked up again after both.
        EXPECT_EQ(queue.LaunchInstallItem(index), index == 0);
        EXPECT_EQ(ExpandProperties(L"[FavoritesFolder]", false), moved.Path() + L"\\") << index;
        // Guards the check above: had the folder not really moved, an old remembered path would
        // pass as well.
        EXPECT_NE(moved.Path() + L"\\", original);
    }
}

TEST_F(InstallQueueTest, AMissingFileInAnExistingFolderGivesFileNotFound) {
    RegistryStore store(keyName_);
    InstallQueue queue(&store, nullptr);
    // The folder exists and only the file is absent, unlike the absent folder in the test above,
    // so the system gives a different error.
    const std::wstring missing = folder_ / L"setup.exe";
    queue.AddInstallItem(missing, L"", L"Missing", kRebootNever, 0, L"Missing");
    EXPECT_FALSE(queue.LaunchInstallItem(0));
    const std::vector<std::wstring> log = LogMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], L"Launch failed. Error:File not found.\r\n");
}

TEST_F(InstallQueueTest, RebootModeTwoAsksTheResearcherAndGoesOnWhenNotDetected) {
    RegistryStore store(keyName_);
    Researcher researcher(false);
    InstallQueue queue(&store, &researcher);
    const std::wstring probe = Installer(L"mode2", L"probe.exe");
    queue.AddInstallItem(probe, Record(), L"Mode2", kRebootWhenDetected, 6, L"A");
    queue.AddInstallItem(probe, Record(), L"Mode0", kRebootNever, 7, L"B");
    queue.AddInstallItem(probe, Record(), L"Mode2 again", kRebootWhenDetected, 8, L"C");
    EXPECT_EQ(RunAll(queue, true), std::vector<int>(3, kLaunchDone));
    // Item 7 has mode 0 and is passed over, and the order shows that each question came with its
    // own launch.
    EXPECT_EQ(researcher.asked, (std::vector<int32_t>{6, 8}));
    EXPECT_EQ(Lines(ReadBytes(record_)).size(), 3u);
    EXPECT_FALSE(queue.RestartRequired());
    // A negative answer must leave no trace of a restart in the log, not just an unset flag.
    for (const std::wstring& line : LogMessages()) EXPECT_NE(line, L"Rebooting machine...");
}

TEST(InstallQueueNeedsReboot, FollowsTheRebootMode) {
    // The three queues differ only in their researcher, and match the three columns of the table
    // in this order.
    Researcher yes(true), no(false);
    InstallQueue withYes(nullptr, &yes), withNo(nullptr, &no), withNone(nullptr, nullptr);
    InstallQueueItem item;
    item.PrerequisiteIndex = 9;
    const std::pair<int32_t, std::array<bool, 3>> cases[] = {
        {kRebootNever, {false, false, false}},
        {kRebootAlways, {true, true, true}},
        {kRebootWhenDetected, {true, false, false}},
        {3, {false, false, false}},
        {-1, {false, false, false}},
    };
    for (const auto& [mode, expected] : cases) {
        item.RebootMode = mode;
        EXPECT_EQ(withYes.NeedsReboot(item), expected[0]) << mode;
        EXPECT_EQ(withNo.NeedsReboot(item), expected[1]) << mode;
        // With no researcher to ask, mode 2 counts as no restart, while mode 1 restarts
        // regardless. The unknown modes 3 and -1 never do.
        EXPECT_EQ(withNone.NeedsReboot(item), expected[2]) << mode;
    }
    // Only mode 2 asks, with the item's prerequisite index.
    EXPECT_EQ(yes.asked, std::vector<int32_t>{9});
    // Five modes were tried on each queue, yet each list holds a single entry.
    EXPECT_EQ(no.asked, std::vector<int32_t>{9});
}

TEST_F(InstallQueueTest, WithoutAStoreNothingIsRecorded) {
    InstallQueue queue(nullptr, nullptr);
    queue.AddInstallItem(Installer(L"nostore", L"probe.exe"), L"/code:4", L"P", kRebootNever, 0, L"Ret");
    EXPECT_TRUE(queue.LaunchInstallItem(0));
    // Not even the key was created, which is more than a missing value would show.
    EXPECT_EQ(Recorded("Ret").second, "<no key>");
    // Clearing also drops items that have been launched already, so the count returns to zero.
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0u);
}

}  // namespace
