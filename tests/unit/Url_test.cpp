#include <gtest/gtest.h>

#include "TestSupport.h"
#include "net/Url.h"

using namespace setup;
using setup::test::Narrow;

namespace {

struct PathCase {
    const wchar_t* fileName;
    const wchar_t* url;
    const wchar_t* expected;
};

TEST(LocalPathFromUrl, EveryRowOfTheTable) {
    const PathCase cases[] = {
        {L"C:\\x\\setup.exe", L"http://host/dir/other.exe", L"C:\\x\\setup.exe"},
        {L"C:\\x\\setup.exe", L"not a url", L"C:\\x\\setup.exe"},
        // a UNC name is a full path too (the runner's target on a share)
        {L"\\\\srv\\share\\dl\\tool.exe", L"http://host/x", L"\\\\srv\\share\\dl\\tool.exe"},
        {L"sub\\setup.exe", L"http://host/dir/other.exe", L"C:\\dl\\sub\\setup.exe"},
        {L"", L"http://host/dir/setup.exe?x=1", L"C:\\dl\\setup.exe"},
        {L"", L"http://host/get.php?x=1", L"C:\\dl\\get.php"},
        {L"", L"http://host/?file=setup.exe&lang=en", L"C:\\dl\\setup.exe"},
        {L"", L"ftp://host/pub/tool.zip;type=i", L"C:\\dl\\tool.zip"},
        {L"", L"https://host/dir/setup.exe", L"C:\\dl\\setup.exe"},
        {L"", L"http://host/dir/readme", L"C:\\dl\\readme.twu"},
        {L"", L"http://host/", L"C:\\dl\\.twu"},
        {L"", L"not a url", L""},
        // one trailing separator goes, so the folder's own name is used
        {L"", L"http://host/dir/tools/", L"C:\\dl\\tools.twu"},
        // HTTPS cuts nothing: the query's characters are cleaned instead
        {L"", L"https://host/dir/setup.exe?x=1", L"C:\\dl\\setup.exe_x=1"},
        // a query name without "&" or "=" is taken as it is
        {L"", L"http://host/?setup.exe", L"C:\\dl\\setup.exe"},
        // invalid characters of the derived name are replaced
        {L"", L"http://host/a%7Cb/x:y*z.exe", L"C:\\dl\\x_y_z.exe"},
        // derived names that would open a device or name a folder are replaced
        {L"", L"http://host/dir/COM1.exe", L"C:\\dl\\_COM1.exe"},
        {L"", L"http://host/dir/aux", L"C:\\dl\\_aux.twu"},
        {L"", L"http://host/?file=Nul.msi", L"C:\\dl\\_Nul.msi"},
        {L"", L"http://host/dir/.", L"C:\\dl\\download.twu"},
        {L"", L"http://host/dir/..", L"C:\\dl\\download.twu"},
        {L"", L"ftp://host/pub/lpt3.zip;type=i", L"C:\\dl\\_lpt3.zip"},
        // names that only look like devices stay
        {L"", L"http://host/dir/COM10.exe", L"C:\\dl\\COM10.exe"},
        {L"", L"http://host/dir/console.exe", L"C:\\dl\\console.exe"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(LocalPathFromUrl(c.fileName, c.url, L"C:\\dl"), c.expected) << Narrow(c.url) << " " << Narrow(c.fileName);
    }
}

TEST(LocalPathFromUrl, FolderForms) {
    EXPECT_EQ(LocalPathFromUrl(L"sub\\setup.exe", L"http://host/x", L""), L"sub\\setup.exe");
    EXPECT_EQ(LocalPathFromUrl(L"setup.exe", L"http://host/x", L"C:\\dl\\"), L"C:\\dl\\setup.exe");
    EXPECT_EQ(LocalPathFromUrl(L"", L"http://host/dir/setup.exe", L""), L"setup.exe");
    // a colon past the first character marks a full path, a leading one does not
    EXPECT_EQ(LocalPathFromUrl(L":odd", L"http://host/x", L"C:\\dl"), L"C:\\dl\\:odd");
}

TEST(UsableFileName, DevicesAndFolderNamesAreReplaced) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"COM1.exe", L"_COM1.exe"},   {L"com9", L"_com9"},         {L"LpT1.tar.gz", L"_LpT1.tar.gz"},
        {L"CON", L"_CON"},             {L"prn.txt", L"_prn.txt"},   {L"AUX .exe", L"_AUX .exe"},
        {L"nul:stream", L"_nul:stream"}, {L"COM0.exe", L"_COM0.exe"}, {L"COM\x00B9.exe", L"_COM\x00B9.exe"},
        {L"", L"download.twu"},        {L".", L"download.twu"},     {L"..", L"download.twu"},
        {L". .", L"download.twu"},
        // everything else is kept as it is
        {L"setup.exe", L"setup.exe"},  {L".twu", L".twu"},          {L"COM10.exe", L"COM10.exe"},
        {L"COMX.exe", L"COMX.exe"},    {L"CONSOLE", L"CONSOLE"},    {L"auxiliary.exe", L"auxiliary.exe"},
        {L"_COM1.exe", L"_COM1.exe"},  {L"..exe", L"..exe"},        {L"xCON", L"xCON"},
    };
    for (const auto& c : cases) EXPECT_EQ(UsableFileName(c.first), c.second) << Narrow(c.first);
}

TEST(LocalPathFromUrl, FileUrlsSplitAtBackslashes) {
    EXPECT_EQ(LocalPathFromUrl(L"", L"file://C:\\pkg\\a.msi", L"C:\\dl"), L"C:\\dl\\a.msi");
}

TEST(FileNameFromUrl, EveryRowOfTheTable) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"http://host/dir/setup.exe", L"setup.exe"},
        {L"http://host/dir/setup.exe?lang=en", L"setup.exe"},
        {L"http://host/setup.exe?v=1.2", L"v=1.2"},
        {L"http://host/", L""},
        {L"http://host/dir/", L""},
        {L"", L""},
        // a name without a dot ends at the end of the text
        {L"http://host/dir/readme", L"readme"},
        // the name ends at a second "://"; its colon is not tested
        {L"http://mirror.example/get?u=http://other/x.exe", L"mirror.example"},
        {L"http://host/get?u=http://other/x.exe", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameFromUrl(c.first), c.second) << Narrow(c.first);
}

TEST(FileNameFromUrl, KeepsTheLastFortyCharacters) {
    const std::wstring segment = std::wstring(41, L'a') + L".exe";  // 45 characters
    ASSERT_EQ(segment.size(), 45u);
    EXPECT_EQ(FileNameFromUrl(L"http://host/dir/" + segment), segment.substr(5));
    const std::wstring forty = std::wstring(36, L'b') + L".exe";
    EXPECT_EQ(FileNameFromUrl(L"http://host/" + forty), forty);
}

TEST(UrlWithoutLogin, DropsUserNameAndPasswordOnly) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"http://alice:s3cretpw@127.0.0.1:8080/dl/tool", L"http://127.0.0.1:8080/dl/tool"},
        {L"ftp://alice:secret@host/pub/tool.zip;type=i", L"ftp://host/pub/tool.zip;type=i"},
        {L"https://alice@host/setup.exe", L"https://host/setup.exe"},
        {L"http://:secret@host/setup.exe", L"http://host/setup.exe"},
        // a "@" or ":" after the host is the path's, not a login
        {L"http://host/dir/a@b.exe", L"http://host/dir/a@b.exe"},
        {L"http://host/get?u=alice:pw@x", L"http://host/get?u=alice:pw@x"},
        {L"http://host:81/setup.exe", L"http://host:81/setup.exe"},
        // texts that are no URL stay as they are
        {L"not a url", L"not a url"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlWithoutLogin(c.first), c.second) << Narrow(c.first);
    // The name made from it holds no secret; the rule is the same otherwise.
    EXPECT_EQ(FileNameFromUrl(UrlWithoutLogin(L"http://alice:s3cretpw@127.0.0.1:8080/dl/tool")), L"127.0.0.1");
    EXPECT_EQ(FileNameFromUrl(UrlWithoutLogin(L"http://alice:pw@host/dir/setup.exe")), L"setup.exe");
}

TEST(FileUrlPath, OnlyTheExactPrefix) {
    EXPECT_EQ(FileUrlPath(L"file://C:\\pkg\\a.msi"), L"C:\\pkg\\a.msi");
    EXPECT_EQ(FileUrlPath(L"FILE://C:\\pkg\\a.msi"), L"");
    EXPECT_EQ(FileUrlPath(L"http://host/a.msi"), L"");
    EXPECT_EQ(FileUrlPath(L"file:/"), L"");
    EXPECT_EQ(FileUrlPath(L""), L"");
}

TEST(IsValidFileNameChar, NineInvalidCharacters) {
    for (wchar_t c : std::wstring(L"\\/:*?\"<>|")) EXPECT_FALSE(IsValidFileNameChar(c)) << static_cast<int>(c);
    for (wchar_t c : std::wstring(L"aZ09.-_ %&=\x01\x7f\x00e9")) EXPECT_TRUE(IsValidFileNameChar(c)) << static_cast<int>(c);
    EXPECT_TRUE(IsValidFileNameChar(L'\0'));
}

TEST(CrackUrl, SplitsEveryComponent) {
    int32_t scheme = -1;
    uint16_t port = 0;
    std::wstring host, path, user, password, extra;
    ASSERT_EQ(CrackUrl(L"ftp://bob:pa55@files.example:2121/pub/a.zip", scheme, port, host, path, user, password, extra), 0u);
    EXPECT_EQ(scheme, 1);
    EXPECT_EQ(port, 2121);
    EXPECT_EQ(host, L"files.example");
    EXPECT_EQ(path, L"/pub/a.zip");
    EXPECT_EQ(user, L"bob");
    EXPECT_EQ(password, L"pa55");
    EXPECT_EQ(extra, L"");

    ASSERT_EQ(CrackUrl(L"https://example/dl/get.php?id=7#top", scheme, port, host, path, user, password, extra), 0u);
    EXPECT_EQ(scheme, 4);
    EXPECT_EQ(port, 443);
    EXPECT_EQ(path, L"/dl/get.php");
    EXPECT_EQ(extra, L"?id=7#top");
}

TEST(CrackUrl, AbsentComponentsKeepTheCallersValues) {
    int32_t scheme = -1;
    uint16_t port = 0;
    std::wstring host = L"old", path = L"old", user = L"keep-user", password = L"keep-pw", extra = L"keep-extra";
    ASSERT_EQ(CrackUrl(L"http://example/", scheme, port, host, path, user, password, extra), 0u);
    EXPECT_EQ(scheme, 3);
    EXPECT_EQ(port, 80);
    EXPECT_EQ(host, L"example");
    EXPECT_EQ(path, L"/");
    EXPECT_EQ(user, L"keep-user");
    EXPECT_EQ(password, L"keep-pw");
    EXPECT_EQ(extra, L"keep-extra");
}

TEST(CrackUrl, RejectedUrlWritesNothing) {
    int32_t scheme = -1;
    uint16_t port = 7;
    std::wstring host = L"h", path = L"p", user, password, extra;
    const uint32_t error = CrackUrl(L"no url at all", scheme, port, host, path, user, password, extra);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(scheme, -1);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(host, L"h");
    EXPECT_EQ(path, L"p");
}

TEST(HostFromUrl, HostOrEmpty) {
    EXPECT_EQ(HostFromUrl(L"http://user:pw@downloads.example:8080/x?y"), L"downloads.example");
    EXPECT_EQ(HostFromUrl(L"ftp://127.0.0.1/a"), L"127.0.0.1");
    EXPECT_EQ(HostFromUrl(L"not a url"), L"");
    EXPECT_EQ(HostFromUrl(L""), L"");
}

}  // namespace
