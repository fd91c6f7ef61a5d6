#include <gtest/gtest.h>

#include "support/Text.h"

using namespace setup;

namespace {

struct ParseCase {
    const wchar_t* text;
    int32_t expected;
};

TEST(ParseInt, ReadsLeadingDecimalLikeTheSettingsReader) {
    const ParseCase cases[] = {
        {L"  -12abc", -12},         {L"+7", 7},          {L"-+7", -7},           {L"x12", 0},
        {L"\t12", 0},               {L"", 0},            {L"   ", 0},            {L"007", 7},
        {L"2147483647", 2147483647}, {L"2147483648", INT32_MIN}, {L"4294967297", 1}, {L"-2147483648", INT32_MIN},
        {L"12 34", 12},             {L"- 5", 0},         {L"+-5", 0},            {L" 7;8", 7},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(ParseInt(c.text), c.expected) << "text: [" << c.text << "]";
}

TEST(SplitText, KeepsInnerAndLeadingEmptyPiecesButNoTrailingOne) {
    using List = std::vector<std::wstring>;
    EXPECT_EQ(SplitText(L"a, b", L", "), (List{L"a", L"b"}));
    EXPECT_EQ(SplitText(L", b", L", "), (List{L"", L"b"}));
    EXPECT_EQ(SplitText(L"a, ", L", "), (List{L"a"}));
    EXPECT_EQ(SplitText(L"", L", "), List{});
    EXPECT_EQ(SplitText(L"a,b", L", "), (List{L"a,b"}));
    EXPECT_EQ(SplitText(L"a\\\\b\\", L"\\"), (List{L"a", L"", L"b"}));
    EXPECT_EQ(SplitText(L"\\", L"\\"), (List{L""}));
    EXPECT_EQ(SplitText(L"x\x01\x01y", L"\x01"), (List{L"x", L"", L"y"}));
}

TEST(FormatTemplate, FillsPercentSInOrderAndNeverRescansArguments) {
    EXPECT_EQ(FormatTemplate(L"%s Setup", {L"Tarnwick"}), L"Tarnwick Setup");
    EXPECT_EQ(FormatTemplate(L"The server %s at %s requires", {L"host", L"realm"}), L"The server host at realm requires");
    EXPECT_EQ(FormatTemplate(L"%s", {L"50%s %%"}), L"50%s %%");
    EXPECT_EQ(FormatTemplate(L"100%% %s", {}), L"100% ");
    EXPECT_EQ(FormatTemplate(L"odd %", {}), L"odd %");
}

TEST(NumberText, PrintsSignedUnsignedAndPadded) {
    EXPECT_EQ(SignedText(0), L"0");
    EXPECT_EQ(SignedText(-1073741819), L"-1073741819");
    EXPECT_EQ(SignedText(INT32_MIN), L"-2147483648");
    EXPECT_EQ(UnsignedText(4294967295u), L"4294967295");
    EXPECT_EQ(UnsignedText(0xC0000005u), L"3221225477");
    EXPECT_EQ(Unsigned64Text(18446744073709551615ull), L"18446744073709551615");
    EXPECT_EQ(SignedText(INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(PaddedText(7, 2), L"07");
    EXPECT_EQ(PaddedText(2026, 4), L"2026");
    EXPECT_EQ(PaddedText(123, 2), L"123");
}

TEST(AnsiText, RoundTripsThroughTheThreadCodePage) {
    EXPECT_EQ(ToAnsi(L"Ret_Val 1"), "Ret_Val 1");
    EXPECT_EQ(FromAnsi("C:\\dir\\x.url"), L"C:\\dir\\x.url");
    EXPECT_EQ(ToAnsi(L""), "");
}

}  // namespace
