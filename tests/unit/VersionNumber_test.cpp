#include <gtest/gtest.h>

#include "TestSupport.h"
#include "detect/VersionNumber.h"

using namespace setup;
using setup::test::Narrow;

namespace {

VersionNumber V(int32_t a, int32_t b, int32_t c, int32_t d) {
    VersionNumber v;
    v.Parts[0] = a;
    v.Parts[1] = b;
    v.Parts[2] = c;
    v.Parts[3] = d;
    return v;
}

std::string Parts(const VersionNumber& v) {
    return std::to_string(v.Parts[0]) + "," + std::to_string(v.Parts[1]) + "," + std::to_string(v.Parts[2]) + "," +
           std::to_string(v.Parts[3]);
}

struct ParseCase {
    const wchar_t* text;
    VersionNumber expected;
};

TEST(ParseVersion, TakesTheRunsOfDigits) {
    const ParseCase cases[] = {
        {L"1.2.3.4", V(1, 2, 3, 4)},
        {L"1.2.3.4.5", V(1, 2, 3, 4)},            // a fifth number is ignored
        {L"build 10 rev 7", V(10, 7, 0, 0)},
        {L"1.-2", V(1, 2, 0, 0)},                 // a minus sign only separates
        {L"01.002", V(1, 2, 0, 0)},
        {L" 3 ", V(3, 0, 0, 0)},
        {L"v2", V(2, 0, 0, 0)},
        {L"6.1.7601.17514 (win7sp1_rtm)", V(6, 1, 7601, 17514)},  // the fifth run (7) ignored
        {L"1..2", V(1, 2, 0, 0)},                 // many separators count as one
        {L"1,2;3 4", V(1, 2, 3, 4)},
        {L"0000000000000000001.5", V(1, 5, 0, 0)},  // leading zeros never overflow
        {L"", V(0, 0, 0, 0)},
        {L"no digits", V(0, 0, 0, 0)},
        {L".", V(0, 0, 0, 0)},
        {L"\x0661.2", V(2, 0, 0, 0)},             // only "0" to "9" are digits
        {L"65535.65535.65535.65535", V(65535, 65535, 65535, 65535)},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Parts(ParseVersion(c.text)), Parts(c.expected)) << Narrow(c.text);
    }
}

TEST(ParseVersion, RunsBeyondTheSigned32BitRangeGiveTheZeroVersion) {
    const ParseCase cases[] = {
        {L"2147483647", V(2147483647, 0, 0, 0)},
        {L"1.2147483647", V(1, 2147483647, 0, 0)},
        {L"2147483640", V(2147483640, 0, 0, 0)},
        // The two runs that pass the ten-digit check but do not fit a part:
        // they fail the parse instead of wrapping to a negative part.
        {L"2147483648", V(0, 0, 0, 0)},
        {L"2147483649", V(0, 0, 0, 0)},
        {L"5.2147483648", V(0, 0, 0, 0)},
        {L"1.2.3.2147483649", V(0, 0, 0, 0)},
        {L"4294967296", V(0, 0, 0, 0)},
        {L"7.99999999999", V(0, 0, 0, 0)},       // the valid first part is cleared too
        {L"1.2.3.4.99999999999", V(1, 2, 3, 4)},  // a fifth run is never read
    };
    for (const ParseCase& c : cases) {
        VersionNumber parsed = ParseVersion(c.text);
        EXPECT_EQ(Parts(parsed), Parts(c.expected)) << Narrow(c.text);
        for (int32_t part : parsed.Parts) EXPECT_GE(part, 0) << Narrow(c.text);
    }
}

TEST(VersionTests, ZeroAndUnset) {
    struct Case {
        VersionNumber version;
        bool zero;
        bool unset;
    };
    const Case cases[] = {
        {V(0, 0, 0, 0), true, true},
        {V(65535, 65535, 65535, 65535), false, true},
        {V(65535, 0, 0, 0), false, false},           // not a mixture of the two
        {V(0, 65535, 65535, 65535), false, false},
        {V(0, 0, 0, 1), false, false},
        {V(1, 0, 0, 0), false, false},
        {V(65535, 65535, 65535, 65534), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsZeroVersion(c.version), c.zero) << Parts(c.version);
        EXPECT_EQ(IsUnsetVersion(c.version), c.unset) << Parts(c.version);
    }
}

TEST(CompareVersions, ComparesPartByPartAsNumbers) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int result;
    };
    const Case cases[] = {
        {L"1.2", L"1.10", -1},   // numeric, not textual
        {L"1.10", L"1.2", 1},
        {L"2.0.0.0", L"2", 0},
        {L"2.0.0.1", L"2.0.0.0", 1},
        {L"1.9.9.9", L"2", -1},  // the first differing part decides
        {L"3.0", L"2.99.99.99", 1},
        {L"", L"0.0.0.0", 0},
        {L"2147483647", L"2147483646.9", 1},
        {L"2147483648", L"1", -1},  // fails to zero, so it is not higher than anything
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareVersions(ParseVersion(c.a), ParseVersion(c.b)), c.result)
            << Narrow(c.a) << " vs " << Narrow(c.b);
    }
    // Parts compare as signed numbers.
    EXPECT_EQ(CompareVersions(V(-1, 0, 0, 0), V(0, 0, 0, 0)), -1);
}

TEST(FormatVersion, PrintsAtLeastTwoPartsUpToTheLastSetOne) {
    struct Case {
        VersionNumber version;
        const wchar_t* text;
    };
    const Case cases[] = {
        {V(1, 0, 0, 0), L"1.0"},
        {V(1, 2, 3, 0), L"1.2.3"},
        {V(0, 0, 0, 7), L"0.0.0.7"},
        {V(1, 65535, 2, 0), L"1.65535.2"},
        {V(5, 65535, 65535, 65535), L"5.65535"},
        {V(65535, 0, 0, 0), L"0.0.0.0"},
        {V(0, 0, 0, 0), L"0.0.0.0"},
        {V(65535, 65535, 65535, 65535), L"0.0.0.0"},
        {V(1, 2, 3, 4), L"1.2.3.4"},
        {V(0, 3, 0, 0), L"0.3"},
        {V(65535, 1, 0, 0), L"65535.1"},
        {V(2147483647, 0, 0, 1), L"2147483647.0.0.1"},
        {V(-5, 0, 0, 0), L"-5.0"},  // signed "%d"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(FormatVersion(c.version)), Narrow(c.text)) << Parts(c.version);
    }
}

TEST(FormatVersion, RoundTripsParsedTexts) {
    for (const wchar_t* text : {L"1.0", L"6.1.7601", L"10.0.19041.1", L"0.0.0.7"}) {
        EXPECT_EQ(Narrow(FormatVersion(ParseVersion(text))), Narrow(text));
    }
}

}  // namespace
