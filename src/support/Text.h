// Text helpers shared by every component: splitting, decimal parsing and
// printing, "%s" templates from the string table, and narrow conversion.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace setup {

// Cuts text at every occurrence of separator (never empty). A separator at the
// start or two in a row give empty pieces; one at the very end gives none; an
// empty text gives no piece at all.
std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator);

// Leading blanks (U+0020 only), an optional "-", then an optional "+", then
// decimal digits up to the first other character. Wraps on overflow; no digits
// give 0.
int32_t ParseInt(const std::wstring& text);

std::wstring SignedText(int64_t value);      // "%d" / "%lld"
std::wstring UnsignedText(uint32_t value);   // "%lu"
std::wstring Unsigned64Text(uint64_t value); // "%llu"
// Decimal digits with leading zeros up to width ("%02d").
std::wstring PaddedText(uint32_t value, int width);

// Fills a string-table template: each "%s" takes the next argument (an empty
// text when they run out), "%%" gives "%", anything else is copied. Arguments
// are never scanned again.
std::wstring FormatTemplate(const std::wstring& pattern, std::initializer_list<std::wstring> args);

// Wide to narrow and back in the calling thread's ANSI code page.
std::string ToAnsi(const std::wstring& text);
std::wstring FromAnsi(const std::string& text);

// Case-insensitive comparison of two whole texts (lstrcmpiW).
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);

inline bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
inline bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
inline bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}
inline bool ContainsChar(const std::wstring& text, wchar_t c) {
    return text.find(c) != std::wstring::npos;
}

}  // namespace setup
