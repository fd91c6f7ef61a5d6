/*
 * Checks the parsing that surrounds an HTTP transfer: the realm in an authentication header, the
 * target of a redirect and the installed Internet Explorer version. Most tests run a table of
 * inputs and expected outputs and print the input when a row fails. The version tests go from the
 * text parser, through a registry key filled row by row, to the machine's real key.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "net/DownloadTransfer.h"
#include "support/Handles.h"

using namespace setup;
using setup::test::Narrow;

namespace {

TEST(RealmFromHeader, FindsTheRealmPiece) {
    // The header is cut at its first space and then at commas, and each piece is split at its "=".
    // In the fifth row the second piece is realm="b", which gives b; in the sixth that piece
    // starts with a space, so its name does not match and the result is empty.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Basic realm=\"Staff Area\"", L"Staff Area"},
        {L"Basic realm=Staff", L"Staff"},
        {L"Basic REALM=\"x\"", L"x"},                       // name compared without regard to case
        {L"Digest realm=\"a\",qop=\"auth\"", L"a"},
        {L"Digest qop=\"auth\",realm=\"b\"", L"b"},
        {L"Digest qop=\"auth\", realm=\"b\"", L""},         // the piece " realm" is not trimmed
        {L"Basic realm=\"with, comma\"", L"with"},         // cut at every comma
        {L"Basic realm=\"\"", L""},
        {L"Basic realm=\"half", L"half"},
        {L"Basic", L""},                                    // no space
        {L"Basic =x,realm=y", L"y"},                        // an "=" at the start names nothing
        {L"", L""},
        {L"NTLM", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(RealmFromHeader(c.first), c.second) << Narrow(c.first);
}

TEST(RedirectTarget, ResolvesTheLocationAgainstTheUrlAsked) {
    struct Case {
        const wchar_t* base;
        const wchar_t* location;
        uint32_t result;
        const wchar_t* target;
    };
    // The result is 0 or an error code. A relative location replaces the last path segment only:
    // c.exe against /a/b.exe gives /a/c.exe, with user, password and port 81 kept. One that starts
    // with two slashes takes just the scheme from the base.
    const Case cases[] = {
        {L"http://127.0.0.1:8080/a/b.exe?x=1", L"/loop/c.exe?n=2", 0, L"http://127.0.0.1:8080/loop/c.exe?n=2"},
        {L"http://u:p@host:81/a/b.exe", L"c.exe", 0, L"http://u:p@host:81/a/c.exe"},
        {L"http://host/a/b.exe", L"https://localhost:444/z.exe", 0, L"https://localhost:444/z.exe"},
        {L"https://host/a/b.exe", L"//other/q.exe", 0, L"https://other/q.exe"},
        {L"http://host/a/b.exe", L"http://other/%20x.exe", 0, L"http://other/%20x.exe"},  // taken as sent
        {L"http://host/a/b.exe", L"ftp://host/f.exe", ERROR_HTTP_REDIRECT_FAILED, nullptr},
        {L"http://host/a/b.exe", L"file:///C:/x.exe", ERROR_HTTP_REDIRECT_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        std::wstring target;
        EXPECT_EQ(RedirectTarget(c.base, c.location, target), c.result) << Narrow(c.location);
        // A null target marks a refused scheme; the output string is then not checked.
        if (c.target) {
            EXPECT_EQ(target, c.target) << Narrow(c.location);
        }
    }
}

TEST(ParseIeVersion, MajorBeforeTheFirstOfTwoDots) {
    // Starts at a value no version has, so a parser that returns true without storing a number is
    // caught by the first comparison.
    int32_t major = -1;
    EXPECT_TRUE(ParseIeVersion(L"9.11.9600.18376", major));
    EXPECT_EQ(major, 9);
    EXPECT_TRUE(ParseIeVersion(L"11.0.9600", major));
    EXPECT_EQ(major, 11);
    EXPECT_TRUE(ParseIeVersion(L"4.72.3110.0", major));
    EXPECT_EQ(major, 4);
    EXPECT_FALSE(ParseIeVersion(L"6.0", major));  // one dot only
    EXPECT_FALSE(ParseIeVersion(L"6", major));
    EXPECT_FALSE(ParseIeVersion(L"", major));
}

class IeVersionKey : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time on separate keys.
        path_ = L"Software\\SetupTests\\IeVersion-" + std::to_wstring(::GetCurrentProcessId());
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key_.Receive(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        // The handle is closed before the key it refers to is deleted.
        key_.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }
    // The registry takes the size in bytes with the terminator included: "103" is 4 characters, so
    // 8 bytes.
    void Set(const wchar_t* name, const std::wstring& text) {
        ::RegSetValueExW(key_.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // Results are ignored, since either value may be absent.
    void Clear() {
        ::RegDeleteValueW(key_.Get(), L"Version");
        ::RegDeleteValueW(key_.Get(), L"IVer");
    }

    std::wstring path_;
    UniqueRegKey key_;
};

TEST_F(IeVersionKey, VersionThenIVer) {
    struct Case {
        const wchar_t* version;  // null: no value
        const wchar_t* iver;
        bool result;
        int32_t major;
    };
    // Rows with only "IVer" show its mapping: 100 gives 1, 101 and 102 both give 2, 103 gives 3,
    // and 104 is not known and fails. A "Version" that does not parse falls back to it as well.
    const Case cases[] = {
        {L"9.11.9600.18376", nullptr, true, 9},
        {L"9.11.9600.18376", L"103", true, 9},  // "Version" decides when it parses
        {L"6.0", L"103", true, 3},              // one dot: "IVer" decides
        {nullptr, L"100", true, 1},
        {nullptr, L"101", true, 2},
        {nullptr, L"102", true, 2},
        {nullptr, L"103", true, 3},
        {nullptr, L"104", false, 0},
        {L"x", nullptr, false, 0},
        {nullptr, nullptr, false, 0},
    };
    for (const Case& c : cases) {
        // Without this a value from the row before would remain and decide a row that expects it
        // to be absent.
        Clear();
        if (c.version) Set(L"Version", c.version);
        if (c.iver) Set(L"IVer", c.iver);
        // 77 is a marker: a minor version that was never written would show up as 77 instead of 0.
        int32_t major = 0, minor = 77;
        EXPECT_EQ(IeVersionFromKey(key_.Get(), major, minor), c.result)
            << Narrow(c.version ? c.version : L"-") << " " << Narrow(c.iver ? c.iver : L"-");
        if (c.result) {
            EXPECT_EQ(major, c.major);
        }
        // Leaves out the rows whose "Version" starts with 9, where that value decides. The row
        // with 6.0 stays in, because "IVer" supplies its result.
        if (c.result && !(c.version && c.version[0] == L'9')) {
            EXPECT_EQ(minor, 0);  // only "IVer" sets the minor version
        }
    }
}

TEST(GetIeVersion, ReadsTheInstalledVersion) {
    // The prefix's Internet Explorer key holds a "Version" such as 9.11.9600.x.
    int32_t major = 0, minor = 0;
    ASSERT_TRUE(GetIeVersion(major, minor));
    EXPECT_GE(major, 5);
}

}  // namespace
