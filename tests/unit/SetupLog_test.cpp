/*
 * Writes through SetupLog objects to files in a temporary folder and compares what is read back
 * with the expected header and lines. A test sets a path, writes lines, and ends the log with
 * CloseLog or the end of an inner scope before its content is read. Where whole texts are
 * compared, timestamps are masked first, so that everything else must match exactly. The global
 * LoggingEnabled decides whether releasing a log adds a closing line, so the fixture clears it
 * around its tests. Two threaded tests cover many writers on one log and two logs on one file; the
 * tests at the end check the text builders without a file.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "TestSupport.h"
#include "support/SetupLog.h"

using namespace setup;
using setup::test::FromUtf16;
using setup::test::ReadBytes;
using setup::test::ReadUtf16File;
using setup::test::TempFolder;
using setup::test::Utf16Bytes;

namespace {

// Compared as raw bytes, because FromUtf16 would turn the mark into an ordinary U+FEFF character
// at the start of the text.
const std::string kBom("\xFF\xFE", 2);
// Starts with a line end, so a block appended after earlier complete lines is set off by an empty
// line.
const std::wstring kBanner = L"\r\n<< Tarnwick (x86) Log >>\r\n";
const std::wstring kClosing = L"=====================End of Log=====================\r\n";

// Timestamps cannot be predicted; replace each by "T" for comparisons.
std::wstring WithoutTimestamps(std::wstring text) {
    // Static, so the pattern is compiled once. It includes the hyphen after the stamp and the
    // replacement puts it back, so a stamped "first" becomes "T-first".
    static const std::wregex stamp(L"\\d{4}-\\d{2}-\\d{2} @\\d{2}:\\d{2}:\\d{2}-");
    return std::regex_replace(text, stamp, L"T-");
}

class SetupLogTest : public ::testing::Test {
protected:
    // The flag is global to the process. Clearing it before and after keeps one test's setting
    // from adding a closing line to another test's file.
    void SetUp() override { LoggingEnabled = false; }
    void TearDown() override { LoggingEnabled = false; }
    // Must stay declared before path_, whose initialiser uses it: members are built in declaration
    // order.
    TempFolder folder_{L"log"};
    std::wstring path_ = folder_ / L"setup.log";
};

TEST_F(SetupLogTest, NewFileHasMarkBannerVersionLineThenTheLines) {
    {
        SetupLog log;
        log.SetLogPath(path_);
        log.WriteLogLine(L"first");
        log.WriteLogLine(L"second");
    }
    std::string bytes = ReadBytes(path_);
    ASSERT_EQ(bytes.substr(0, 2), kBom);
    // FormatOsVersionLine ends with an empty line of its own, so the first stamped line follows it
    // without a separator.
    std::wstring expected = kBanner + FormatOsVersionLine() + L"T-first\r\nT-second\r\n";
    EXPECT_EQ(WithoutTimestamps(FromUtf16(bytes.substr(2))), expected);
    // No closing line: logging was off when the log was released.
}

TEST_F(SetupLogTest, ReleaseWithLoggingOnWritesTheClosingLineEvenWithoutOtherLines) {
    {
        SetupLog log;
        log.SetLogPath(path_);
        // No line has been written at this point, so the release at the end of the block has to
        // produce the header as well as the closing line.
        LoggingEnabled = true;
    }
    std::wstring text = ReadUtf16File(path_);
    // The closing text carries its own line end and gets the one added to every line too, hence
    // the second one here.
    EXPECT_EQ(WithoutTimestamps(text), kBanner + FormatOsVersionLine() + L"T-" + kClosing + L"\r\n");
}

TEST_F(SetupLogTest, AnExistingFileIsAppendedWithoutASecondMark) {
    ASSERT_TRUE(setup::test::WriteBytes(path_, kBom + Utf16Bytes(L"earlier\r\n")));
    for (int run = 0; run < 2; ++run) {
        // Each pass builds and releases its own log, so the second one finds the file the first
        // left behind and adds a header of its own.
        SetupLog log;
        log.SetLogPath(path_);
        log.WriteLogLine(L"run");
    }
    std::string bytes = ReadBytes(path_);
    EXPECT_EQ(bytes.substr(0, 2), kBom);
    std::wstring block = kBanner + FormatOsVersionLine() + L"T-run\r\n";
    // Only the first two bytes are cut off. A mark written by a later run would show up as a
    // character in the text and break the comparison.
    EXPECT_EQ(WithoutTimestamps(FromUtf16(bytes.substr(2))), L"earlier\r\n" + block + block);
}

TEST_F(SetupLogTest, AnExistingFileIsNotExamined) {
    ASSERT_TRUE(setup::test::WriteBytes(path_, "ansi"));
    {
        SetupLog log;
        log.SetLogPath(path_);
        log.WriteLogLine(L"x");
    }
    std::string bytes = ReadBytes(path_);
    EXPECT_EQ(bytes.substr(0, 4), "ansi");
    // These four bytes are the start of the banner, 0D 00 0A 00. Finding them right after "ansi"
    // shows that no mark was inserted, even though the old content is not UTF-16.
    EXPECT_EQ(bytes.substr(4, 4), Utf16Bytes(L"\r\n"));
}

TEST_F(SetupLogTest, AMissingFolderLosesLinesUntilItExists) {
    std::wstring folder = folder_ / L"later";
    std::wstring path = folder + L"\\setup.log";
    SetupLog log;
    log.SetLogPath(path);
    log.WriteLogLine(L"lost");
    EXPECT_FALSE(setup::test::FileExists(path));
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    // The same log object tries the file again on each line. The header comes with the first line
    // that succeeds, and the failed line is not kept for later.
    log.WriteLogLine(L"kept");
    log.CloseLog();
    EXPECT_EQ(WithoutTimestamps(ReadUtf16File(path)), kBanner + FormatOsVersionLine() + L"T-kept\r\n");
}

TEST_F(SetupLogTest, ThePathCanChangeOnlyBeforeTheFirstLine) {
    std::wstring other = folder_ / L"other.log";
    std::wstring third = folder_ / L"third.log";
    SetupLog log;
    log.SetLogPath(other);
    log.SetLogPath(path_);  // replaces: nothing was written yet
    log.WriteLogLine(L"a");
    log.SetLogPath(third);  // ignored: the log is open
    log.WriteLogLine(L"b");
    log.CloseLog();
    // Setting a path creates nothing, so a replaced or ignored path must not leave even an empty
    // file.
    EXPECT_FALSE(setup::test::FileExists(other));
    EXPECT_FALSE(setup::test::FileExists(third));
    EXPECT_NE(FromUtf16(ReadBytes(path_)).find(L"-b\r\n"), std::wstring::npos);
}

TEST_F(SetupLogTest, MessagesAreWrittenUnchangedWithTheirOwnLineEnds) {
    {
        SetupLog log;
        log.SetLogPath(path_);
        log.WriteLogLine(L"Launch failed. Error:File not found.\r\n");
    }
    std::wstring text = WithoutTimestamps(ReadUtf16File(path_));
    // The message's own line end is kept and the log adds its usual one, which makes two after
    // "found.".
    EXPECT_TRUE(setup::test::Narrow(text).find("T-Launch failed. Error:File not found.\r\n\r\n") != std::string::npos);
}

TEST_F(SetupLogTest, ConcurrentLinesNeverInterleave) {
    SetupLog log;
    log.SetLogPath(path_);
    // Puts the header in place before any thread starts. This line does not fit the pattern used
    // below, so it is not counted.
    log.WriteLogLine(L"start");
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t) {
        // The number is captured by value because the loop variable changes while the threads run.
        // The log can be captured by reference, as all threads are joined before it goes.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 150; ++i) log.WriteLogLine(L"writer " + std::to_wstring(t) + L" line " + std::to_wstring(i));
        });
    }
    for (auto& writer : writers) writer.join();
    log.CloseLog();
    std::wstring text = ReadUtf16File(path_);
    std::wregex line(L"\\d{4}-\\d{2}-\\d{2} @\\d{2}:\\d{2}:\\d{2}-writer (\\d) line (\\d+)\r\n");
    // Holds the line number expected next from each writer. Lines of different writers may
    // alternate freely, but writer 3 must show 0, 1, 2 and so on.
    std::vector<int> next(6, 0);
    size_t matched = 0;
    for (std::wsregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
        int writer = std::stoi((*it)[1].str());
        EXPECT_EQ(std::stoi((*it)[2].str()), next[writer]++);  // each writer's lines whole and in order
        ++matched;
    }
    // The iterator skips text that does not match, so a torn line would merely go missing above.
    // The count of 900 is what reveals it.
    EXPECT_EQ(matched, 6u * 150u);
}

// Two logs on one file behave as two processes writing it: each has its own
// handle and file position. Every line of both must arrive whole, after the
// one byte-order mark, and neither may overwrite the other.
TEST_F(SetupLogTest, TwoWritersOfOneFileAppendEveryLineWhole) {
    SetupLog first, second;
    first.SetLogPath(path_);
    second.SetLogPath(path_);
    std::vector<std::thread> writers;
    SetupLog* logs[] = {&first, &second};
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([log = logs[t], t] {
            for (int i = 0; i < 300; ++i) log->WriteLogLine(L"writer " + std::to_wstring(t) + L" line " + std::to_wstring(i));
        });
    }
    for (auto& writer : writers) writer.join();
    first.CloseLog();
    second.CloseLog();
    const std::string bytes = ReadBytes(path_);
    ASSERT_EQ(bytes.substr(0, 2), kBom);
    std::wstring text = WithoutTimestamps(FromUtf16(bytes.substr(2)));
    // The one permitted mark was cut off with the first two bytes, so a U+FEFF found here would
    // come from the log that opened the file second.
    EXPECT_EQ(text.find(L"\xFEFF"), std::wstring::npos);
    // Remove the two headers, then nothing but whole lines of each writer, in order, may remain.
    const std::wstring header = kBanner + FormatOsVersionLine();
    // Each log writes its own header, and the second may land between lines of the first. Erasing
    // it wherever it stands joins the surrounding lines again.
    for (int k = 0; k < 2; ++k) {
        const size_t at = text.find(header);
        ASSERT_NE(at, std::wstring::npos) << k;
        text.erase(at, header.size());
    }
    std::vector<int> next(2, 0);
    std::wsmatch match;
    const std::wregex line(L"T-writer (\\d) line (\\d+)\r\n");
    // The flag ties each match to the start of the remaining text. The loop therefore stops at the
    // first character that is not part of a whole line and leaves the rest for the check below.
    while (std::regex_search(text, match, line, std::regex_constants::match_continuous)) {
        const int writer = std::stoi(match[1].str());
        EXPECT_EQ(std::stoi(match[2].str()), next[writer]++);
        // The match refers into text, so str() has to copy the remainder before the assignment
        // replaces it.
        text = match.suffix().str();
    }
    EXPECT_EQ(text, L"");  // nothing torn or left over
    EXPECT_EQ(next, (std::vector<int>{300, 300}));
}

TEST(LogTimestamp, HasTheFixedFormat) {
    std::wstring stamp = FormatLogTimestamp();
    EXPECT_TRUE(std::regex_match(stamp, std::wregex(L"\\d{4}-\\d{2}-\\d{2} @\\d{2}:\\d{2}:\\d{2}"))) << setup::test::Narrow(stamp);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    EXPECT_EQ(stamp.substr(0, 4), std::to_wstring(now.wYear));
}

TEST(OsVersionLine, NamesEveryFieldInOrder) {
    std::wstring line = FormatOsVersionLine();
    // The CSDVersion part may be empty, as it is on a system without a service pack; the other
    // fields must have at least one digit.
    std::wregex pattern(
        L"<< OS Version:  MajorVersion: \\d+; MinorVersion: \\d+; BuildNumber: \\d+; PlatformId: \\d+; "
        L"CSDVersion: [^;]*; ServicePackMajor: \\d+; ServicePackMinor: \\d+; SuiteMask: \\d+; ProductType: \\d+; "
        L">> \r\n\r\n");
    EXPECT_TRUE(std::regex_match(line, pattern)) << setup::test::Narrow(line);
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
    // The semicolon is part of the search, so that a version of 6 is not found in 61.
    EXPECT_NE(line.find(L" MajorVersion: " + std::to_wstring(info.dwMajorVersion) + L";"), std::wstring::npos);
    EXPECT_NE(line.find(L" CSDVersion: " + std::wstring(info.szCSDVersion) + L";"), std::wstring::npos);
}

TEST(MessageBuilders, ChainAndFormat) {
    std::wstring message;
    // The calls run from the inside out, each returning the string it extended. The null text adds
    // nothing, and the number is the largest 32-bit unsigned value, which signed formatting would
    // show as -1.
    AppendUnsigned(AppendBool(AppendText(AppendText(message, L"Return code of launched file:"), nullptr), true),
                   4294967295u);
    EXPECT_EQ(message, L"Return code of launched file:true4294967295");
    std::wstring other;
    EXPECT_EQ(AppendBool(other, false), L"false");
}

}  // namespace
