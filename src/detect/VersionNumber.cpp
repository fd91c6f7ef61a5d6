/*
 * Reads version texts into four signed integers, compares them and formats them back. Parsing
 * reports no error. Text it cannot use becomes all zeros, which both zero checks accept like a
 * genuine 0.0.0.0.
 */
#include "detect/VersionNumber.h"

#include "support/Text.h"

namespace setup {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

constexpr int32_t kUnsetPart = 65535;

}  // namespace

VersionNumber ParseVersion(const std::wstring& text) {
    VersionNumber version;
    size_t position = 0;
    // Text after the fourth run is ignored; "v1.2-beta3" gives 1, 2, 3, 0.
    for (int part = 0; part < 4; ++part) {
        while (position < text.size() && !IsDigit(text[position])) ++position;
        if (position == text.size()) break;
        int32_t value = 0;
        for (; position < text.size() && IsDigit(text[position]); ++position) {
            const int32_t digit = text[position] - L'0';
            // A run beyond 2147483647 fails the parse like any larger run:
            // letting it wrap would turn a huge version into a negative one
            // that compares lower than every real version.
            if (value > 214748364 || (value == 214748364 && digit > 7)) return VersionNumber();
            value = value * 10 + digit;
        }
        version.Parts[part] = value;
    }
    return version;
}

bool IsZeroVersion(const VersionNumber& version) {
    for (int32_t part : version.Parts) {
        if (part != 0) return false;
    }
    return true;
}

bool IsUnsetVersion(const VersionNumber& version) {
    if (IsZeroVersion(version)) return true;
    // Mixed values count as set: 65535.0.0.0 fails here at its second part.
    for (int32_t part : version.Parts) {
        if (part != kUnsetPart) return false;
    }
    return true;
}

int CompareVersions(const VersionNumber& a, const VersionNumber& b) {
    // The first differing part decides, as a number: 1.10 is above 1.9 because 10 > 9.
    for (int i = 0; i < 4; ++i) {
        if (a.Parts[i] < b.Parts[i]) return -1;
        if (a.Parts[i] > b.Parts[i]) return 1;
    }
    return 0;
}

std::wstring FormatVersion(const VersionNumber& version) {
    int last = 3;
    while (last >= 0 && (version.Parts[last] == 0 || version.Parts[last] == kUnsetPart)) --last;
    if (last < 0) return L"0.0.0.0";
    if (last < 1) last = 1;
    std::wstring text;
    for (int i = 0; i <= last; ++i) {
        if (i > 0) text += L'.';
        text += SignedText(version.Parts[i]);
    }
    return text;
}

}  // namespace setup
