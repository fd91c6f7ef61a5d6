/*
 * Splits, parses, prints and converts text without keeping any state between calls. The number
 * printers all end in Unsigned64Text, which produces the digits; the signed and padded forms only
 * add a sign or zeros around them. The ANSI conversions measure first and fill a string of exactly
 * that size, and a failed measurement gives an empty text.
 */
#include "support/Text.h"

#include <windows.h>

namespace setup {

std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> pieces;
    // An empty separator would be found at every position without moving forward, so the loop
    // would never end; the text comes back as one piece instead.
    if (text.empty() || separator.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }
    size_t position = 0;
    while (position < text.size()) {
        size_t found = text.find(separator, position);
        if (found == std::wstring::npos) {
            pieces.push_back(text.substr(position));
            break;
        }
        pieces.push_back(text.substr(position, found - position));
        // For "a;;b;" cut at ";" the pieces are "a", "" and "b": after the last separator position
        // is 5, the text's size, and the loop ends without a further piece.
        position = found + separator.size();
    }
    return pieces;
}

int32_t ParseInt(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == L' ') ++i;
    bool negative = false;
    if (i < text.size() && text[i] == L'-') {
        negative = true;
        ++i;
    }
    if (i < text.size() && text[i] == L'+') ++i;
    uint32_t value = 0;  // unsigned arithmetic wraps without undefined behaviour
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        value = value * 10u + static_cast<uint32_t>(text[i] - L'0');
        ++i;
    }
    // "-2147483648" gives 2147483648 here, and its unsigned negation has the same bits, which
    // convert to the smallest int32_t.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

std::wstring Unsigned64Text(uint64_t value) {
    // The largest 64-bit value has 20 digits, so digits and terminator fit.
    wchar_t buffer[24];
    int pos = 23;
    buffer[pos] = 0;
    // The digits come lowest first, so the buffer is filled from its end; testing after the first
    // pass makes 0 print as "0".
    do {
        buffer[--pos] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::wstring(buffer + pos);
}

std::wstring SignedText(int64_t value) {
    if (value >= 0) return Unsigned64Text(static_cast<uint64_t>(value));
    // Negating after the cast also works for the smallest int64_t, whose positive counterpart does
    // not fit the signed type.
    return L"-" + Unsigned64Text(0ull - static_cast<uint64_t>(value));
}

std::wstring UnsignedText(uint32_t value) { return Unsigned64Text(value); }

std::wstring PaddedText(uint32_t value, int width) {
    std::wstring digits = UnsignedText(value);
    // A longer number is never cut: with width 2, 7 gives "07" and 123 stays "123".
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), L'0');
    return digits;
}

std::wstring FormatTemplate(const std::wstring& pattern, std::initializer_list<std::wstring> args) {
    std::wstring result;
    result.reserve(pattern.size() + 64);
    auto next = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        wchar_t c = pattern[i];
        // A "%" at the very end, or before any other character, falls through and is copied as it
        // stands.
        if (c == L'%' && i + 1 < pattern.size()) {
            wchar_t spec = pattern[i + 1];
            if (spec == L's') {
                if (next != args.end()) result += *next++;
                ++i;
                continue;
            }
            if (spec == L'%') {
                result += L'%';
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return std::string();
    int length = ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string result(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], length,
                          nullptr, nullptr);
    return result;
}

std::wstring FromAnsi(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
    return result;
}

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
    return ::lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

}  // namespace setup
