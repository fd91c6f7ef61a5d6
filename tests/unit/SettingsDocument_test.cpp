/*
 * Checks the path from settings file to lookup: LoadSettingsFile reads bytes as UTF-16,
 * ParseSettingsText splits the text into sections and pairs, and FindValue or the SettingsSource
 * interface reads them back. Expected documents are written as compact text, which Describe
 * produces from the parsed result. Tables fix the line rules first, then a fixture covers file
 * sizes, marks and failures, and random input at the end checks rules that must hold for whatever
 * text or bytes come in.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <random>

#include "TestSupport.h"
#include "settings/SettingsDocument.h"
#include "support/Handles.h"

using namespace setup;
using setup::test::TempFolder;

namespace {

// A document written as text: "[name]" lines and "key|value" lines, so that the
// expectations of a table stay readable.
std::wstring Describe(const SettingsDocument& document) {
    std::wstring text;
    for (const SettingsSection& section : document.Sections) {
        text += L"[" + section.Name + L"]";
        for (const SettingsPair& pair : section.Pairs) text += L"{" + pair.Key + L"|" + pair.Value + L"}";
    }
    return text;
}

// Parsing is expected to return 0 for malformed text too: lines that fit no rule are dropped, not
// reported.
std::wstring Parsed(const std::wstring& text) {
    SettingsDocument document;
    EXPECT_EQ(ParseSettingsText(document, text), 0);
    return Describe(document);
}

struct ParseCase {
    const wchar_t* text;
    const wchar_t* document;
};

// A trimmed line that starts with [ and ends with ] is a header, whatever stands between, so
// "[a]b]" names the section "a]b", and blanks inside the brackets stay. Other lines split at their
// first equals sign: "Key==v" gives the value "=v", and "[A]=1" is a pair because it does not end
// with a bracket. Pairs before the first header and lines without an equals sign vanish.
TEST(ParseSettingsText, FollowsTheLineRules) {
    const ParseCase cases[] = {
        {L"[ GeneralOptions ]\r\nOptions=q", L"[ GeneralOptions ]{Options|q}"},
        {L"  [Setup]  \r\nk=v", L"[Setup]{k|v}"},
        {L"[S]\r\n[A]=1", L"[S]{[A]|1}"},
        {L"[A] x [B]", L"[A] x [B]"},
        {L"[]\r\nk=v", L"[]{k|v}"},
        {L"[S]\r\n Key = Value ", L"[S]{Key|Value}"},
        {L"[S]\r\nKey==v", L"[S]{Key|=v}"},
        {L"[S]\r\n=v", L"[S]{|v}"},
        {L"[S]\r\nk=", L"[S]{k|}"},
        {L"k=before\r\n[S]\r\nk=after", L"[S]{k|after}"},
        {L"[S]\r\nno equals sign", L"[S]"},
        {L"[S]\r\n;comment=x\r\n#k=y", L"[S]{;comment|x}{#k|y}"},
        {L"[S]\r\nk=v\r\n", L"[S]{k|v}"},
        {L"[S]\r\n\r\n\r\nk=v\r\n\r\n", L"[S]{k|v}"},
        {L"[S]\nk=v", L""},                       // LF alone does not end a line
        {L"[S]\r\nk=a\rb\nc", L"[S]{k|a\rb\nc}"},  // trimmed only at the ends
        {L"[S]\r\nk=a\r", L"[S]{k|a}"},            // a final lone CR is white space
        {L"\xFEFF[S]\r\nk=v", L"[S]{k|v}"},
        {L"\xFEFF\xFEFF[S]", L""},                 // only one mark is removed ...
        {L"[S]\r\n\xFEFFk=v", L"[S]{\xFEFFk|v}"},  // ... and only on the first line
        {L"\t[T]\x01", L"[T]"},                   // control characters are blanks
        {L"[S]\r\n\tk\t=\tv\t", L"[S]{k|v}"},
        {L"[a]b]", L"[a]b]"},
        {L"[", L""},
        {L"]", L""},
        {L"[S]\r\n[S]\r\nk=v", L"[S][S]{k|v}"},
        {L"", L""},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parsed(c.text), c.document) << "text: " << setup::test::Narrow(c.text);
    }
}

// The document holds repeated sections and keys in file order. A lookup stops at the first section
// of the name and does not go on to a later one, even when the key is missing there. Names and
// keys match by exact case.
TEST(ParseSettingsText, KeepsDuplicatesButFindsTheFirst) {
    SettingsDocument document;
    ParseSettingsText(document, L"[GeneralOptions]\r\nOptions=q\r\nOptions=b\r\n[GeneralOptions]\r\nOptions=x\r\nMore=1");
    ASSERT_EQ(document.Sections.size(), 2u);
    EXPECT_EQ(*FindValue(document, L"GeneralOptions", L"Options"), L"q");
    EXPECT_EQ(FindValue(document, L"GeneralOptions", L"More"), nullptr);  // only in the second section
    EXPECT_EQ(FindValue(document, L"generaloptions", L"Options"), nullptr);
    EXPECT_EQ(FindValue(document, L"GeneralOptions", L"options"), nullptr);
}

TEST(ParseSettingsText, EmptiesTheDocumentFirst) {
    SettingsDocument document;
    ParseSettingsText(document, L"[A]\r\nk=v");
    ParseSettingsText(document, L"[B]");
    EXPECT_EQ(Describe(document), L"[B]");
}

// The calls go through the base reference, so they exercise the virtual functions the record
// readers can use with any source.
TEST(SettingsSource, VirtualLookupAndAppend) {
    SettingsDocument document;
    SettingsSource& source = document;
    ParseSettingsText(document, L"[A]\r\nk=1\r\n[B]\r\n[A]\r\nk=3");
    std::wstring value = L"unchanged";
    // A missing key leaves the caller's value alone, so a default can be set before the call.
    source.GetValue(L"A", L"missing", value);
    EXPECT_EQ(value, L"unchanged");
    source.GetValue(L"A", L"k", value);
    EXPECT_EQ(value, L"1");
    std::vector<std::wstring> names{L"old"};
    // The old content of the list is replaced, and a repeated section name is reported as often as
    // it occurs.
    source.GetSectionNames(names);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"A"}));
    SettingsPair* added = source.SetValue(L"A", L"k", L"2");
    ASSERT_NE(added, nullptr);
    source.GetValue(L"A", L"k", value);
    EXPECT_EQ(value, L"1");  // never replaced; the new pair goes to the end of the first [A]
    // An unknown section is created at the end of the document together with its first pair.
    source.SetValue(L"C", L"n", L"v");
    EXPECT_EQ(Describe(document), L"[A]{k|1}{k|2}[B][A]{k|3}[C]{n|v}");
}

class LoadSettingsFileTest : public ::testing::Test {
protected:
    // Each call writes the same file name, so a later call within a test replaces the earlier
    // content. The check is not a fatal one because those work only in functions returning void.
    std::wstring Write(const std::string& bytes) {
        std::wstring path = folder_ / L"setup.ini";
        EXPECT_TRUE(setup::test::WriteBytes(path, bytes));
        return path;
    }
    // The size is handed over separately from the file, which lets the tests declare a size that
    // differs from the real one.
    int Load(const std::wstring& path, uint32_t size) { return LoadSettingsFile(path, document_, size); }

    TempFolder folder_{L"ini"};
    SettingsDocument document_;
};

TEST_F(LoadSettingsFileTest, ReadsUtf16AfterTheMark) {
    std::string bytes = std::string("\xFF\xFE", 2) + setup::test::Utf16Bytes(L"[S]\r\nk=v\r\n");
    EXPECT_EQ(Load(Write(bytes), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_EQ(Describe(document_), L"[S]{k|v}");
}

// The bytes of "[" are taken for the mark, which leaves "S]" as the first line. That is neither a
// header nor a pair and is dropped, so only [T] survives.
TEST_F(LoadSettingsFileTest, SkipsTheFirstTwoBytesWhateverTheyAre) {
    std::string bytes = setup::test::Utf16Bytes(L"[S]\r\n[T]");  // no mark: "[" is lost
    EXPECT_EQ(Load(Write(bytes), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_EQ(Describe(document_), L"[T]");
}

// The two marks go by different rules: the loader skips the first two bytes unread, and the parser
// then removes one mark at the start of its text.
TEST_F(LoadSettingsFileTest, ASecondMarkAfterTheFirstIsRemoved) {
    std::string bytes = std::string("\xFF\xFE\xFF\xFE", 4) + setup::test::Utf16Bytes(L"[S]\r\nk=v");
    EXPECT_EQ(Load(Write(bytes), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_EQ(Describe(document_), L"[S]{k|v}");
}

// The file has 9 bytes: 2 for the mark, 6 for "[S]" and the X, which is half a character and
// cannot be decoded.
TEST_F(LoadSettingsFileTest, DropsALastOddByte) {
    std::string bytes = std::string("\xFF\xFE", 2) + setup::test::Utf16Bytes(L"[S]") + "X";
    EXPECT_EQ(Load(Write(bytes), static_cast<uint32_t>(bytes.size())), 0);
    EXPECT_EQ(Describe(document_), L"[S]");
}

// Files of 0, 1 and 2 bytes have nothing after the mark. The loader gives 2 before it parses, so
// the earlier content of the document survives.
TEST_F(LoadSettingsFileTest, TooSmallFilesGiveTwoAndAnEmptyDocument) {
    for (const std::string& bytes : {std::string(), std::string("\xFF\xFE", 2), std::string("\xFF", 1)}) {
        ParseSettingsText(document_, L"[Old]");
        EXPECT_EQ(Load(Write(bytes), static_cast<uint32_t>(bytes.size())), 2);
        EXPECT_EQ(Describe(document_), L"[Old]");  // left as it was
    }
}

// The text ends with the 8 bytes really read, not with the 4096 declared; otherwise unread buffer
// content would end up in the section.
TEST_F(LoadSettingsFileTest, AFileThatShrankGivesWhatItHolds) {
    std::string bytes = std::string("\xFF\xFE", 2) + setup::test::Utf16Bytes(L"[S]");
    EXPECT_EQ(Load(Write(bytes), 4096), 0);
    EXPECT_EQ(Describe(document_), L"[S]");
}

// No path counts as success with nothing to do, unlike a path to a missing file, which gives 2.
TEST_F(LoadSettingsFileTest, EmptyPathReadsNothing) {
    ParseSettingsText(document_, L"[Old]");
    EXPECT_EQ(Load(L"", 100), 0);
    EXPECT_EQ(Describe(document_), L"[Old]");
}

TEST_F(LoadSettingsFileTest, MissingAndLockedFilesGiveTwo) {
    EXPECT_EQ(Load(folder_ / L"missing.ini", 10), 2);
    std::string bytes = std::string("\xFF\xFE", 2) + setup::test::Utf16Bytes(L"[S]");
    std::wstring path = Write(bytes);
    // Share mode 0 refuses any further opening of the file for as long as this handle lives, which
    // includes the load below.
    UniqueHandle exclusive(
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(Load(path, static_cast<uint32_t>(bytes.size())), 2);
    EXPECT_TRUE(document_.Sections.empty());
}

TEST_F(LoadSettingsFileTest, AHugeDeclaredSizeIsRefusedNotACrash) {
    std::string bytes = std::string("\xFF\xFE", 2) + setup::test::Utf16Bytes(L"[S]");
    // 4 GiB cannot be had by a 32-bit process: the file counts as unreadable.
    EXPECT_EQ(Load(Write(bytes), 0xFFFFFFF0u), 2);
}

TEST_F(LoadSettingsFileTest, TenMegabytesOfOneLineParse) {
    // 5 * 1024 * 1024 characters of two bytes each make the ten megabytes.
    std::wstring text = L"[Big]\r\nk=" + std::wstring(5u * 1024 * 1024, L'x') + L"\r\n[Next]";
    std::string bytes = std::string("\xFF\xFE", 2) + setup::test::Utf16Bytes(text);
    EXPECT_EQ(Load(Write(bytes), static_cast<uint32_t>(bytes.size())), 0);
    ASSERT_EQ(document_.Sections.size(), 2u);
    EXPECT_EQ(document_.Sections[0].Pairs[0].Value.size(), 5u * 1024 * 1024);
}

// Random and mutated texts: the parser must always end, and what it gives must
// follow the rules whatever the input.
TEST(ParseSettingsTextFuzz, RandomAndMutatedTextsKeepTheInvariants) {
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 random(20261221);
    // The second seed splits its literal after \x01 because the b that follows would otherwise be
    // read as part of the hexadecimal escape.
    const std::wstring seeds[] = {
        L"[GeneralOptions]\r\nOptions=qb\r\nDownloadFolder=[TempFolder]x\r\n[PREREQUISITES]\r\nApp1=A\r\n[App1]\r\nUrl=http://h/x.exe\r\n",
        L"\xFEFF[PREREQ_CHAINER]\r\nLogFile=C:\\log.txt\r\nCleanupFiles=a\x01" L"b\r\n",
        L"[a]\r\n=\r\n==\r\n[\r\n]\r\n[]]\r\n[[]\r\n",
    };
    // Holds the characters the parser acts on, plus a NUL, unpaired surrogates and the mark. The
    // literal is split after \xFEFF for the same reason as above: a, b and c are hexadecimal
    // digits.
    const wchar_t alphabet[] = L"[]=\r\n \t\x01\xFEFF" L"abcXYZ;#%!\\?\0\xD800\xDC00\xFFFF";
    // Taken from the array size because the embedded NUL would end a length count early. Only the
    // closing terminator is subtracted.
    const size_t alphabetSize = sizeof(alphabet) / sizeof(alphabet[0]) - 1;
    // Even rounds build a text of up to 399 characters from the alphabet; odd rounds change a seed
    // in one to eight places, which keeps enough structure to reach deeper rules.
    for (int round = 0; round < 3000; ++round) {
        std::wstring text;
        if (round % 2 == 0) {
            size_t length = random() % 400;
            for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabetSize];
        } else {
            text = seeds[random() % 3];
            int mutations = 1 + static_cast<int>(random() % 8);
            // Erasing can use up the whole text, and the position below is a remainder by its
            // size, so the loop must stop at an empty text.
            for (int m = 0; m < mutations && !text.empty(); ++m) {
                size_t at = random() % text.size();
                switch (random() % 3) {
                    case 0: text.erase(at, 1 + random() % 4); break;
                    case 1: text.insert(at, 1, alphabet[random() % alphabetSize]); break;
                    default: text[at] = static_cast<wchar_t>(random() % 0x10000); break;
                }
            }
        }
        SettingsDocument document;
        ASSERT_EQ(ParseSettingsText(document, text), 0);
        size_t headerLines = 0;
        for (const SettingsSection& section : document.Sections) {
            ++headerLines;
            // Only the CR LF pair ends a line, so a lone CR or LF may legitimately appear inside a
            // name or value.
            EXPECT_EQ(section.Name.find(L"\r\n"), std::wstring::npos);
            for (const SettingsPair& pair : section.Pairs) {
                EXPECT_EQ(pair.Key.find(L'='), std::wstring::npos);
                EXPECT_EQ(pair.Value.find(L"\r\n"), std::wstring::npos);
                EXPECT_TRUE(pair.Key.empty() || !iswspace(pair.Key.front()));
                EXPECT_TRUE(pair.Value.empty() || !iswspace(pair.Value.back()));
            }
        }
        // Every section comes from one header line: never more sections than lines.
        size_t lines = 1;
        // Continues two characters after each match, past the CR LF just counted. The count starts
        // at 1 for the text after the last line end.
        for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) ++lines;
        EXPECT_LE(headerLines, lines);
        // Parsing is a pure function of the text.
        SettingsDocument again;
        ParseSettingsText(again, text);
        ASSERT_EQ(Describe(again), Describe(document));
    }
}

// Whole files of random bytes through the loader: odd lengths, no mark, NULs.
TEST(LoadSettingsFileFuzz, RandomFilesLoadOrAreRefused) {
    std::mt19937 random(42);
    TempFolder folder(L"fuzz");
    std::wstring path = folder / L"f.ini";
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 3000, '\0');
        // Every byte has one chance in four of being forced to NUL, on top of the random NULs, so
        // that zero bytes are frequent.
        for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? '\0' : random() % 256);
        ASSERT_TRUE(setup::test::WriteBytes(path, bytes));
        SettingsDocument document;
        int result = LoadSettingsFile(path, document, static_cast<uint32_t>(bytes.size()));
        // Any file longer than the two skipped bytes loads with 0, even if its content makes no
        // section. With 3 bytes, the odd one left over gives an empty text.
        EXPECT_EQ(result, bytes.size() > 2 ? 0 : 2);
    }
}

}  // namespace
