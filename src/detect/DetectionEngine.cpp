/*
 * Decides whether a list of criteria holds. EvaluateCriteria takes them in order and
 * JudgeCriterion answers one, from the pass's memory if it can. Otherwise RunCommandSearch or
 * RunSearch fills a CriterionResult, and JudgeSearchResult turns that into yes or no. Types 0 to 4
 * collect version texts that are judged against the bounds afterwards, while the later types set
 * Found. Failures to open or read something are not reported as errors; they just leave the result
 * without a find.
 */
#include "detect/DetectionEngine.h"

#include <msi.h>

#include <algorithm>

#include "detect/CriterionAnswers.h"
#include "detect/FileVersion.h"
#include "detect/Properties.h"
#include "detect/RegistryValue.h"
#include "detect/SystemInfo.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/SystemLibrary.h"
#include "support/Text.h"

namespace setup {

namespace {

// Windows Installer, bound at first use from the system folder by ordinal.
// Without the library or an entry, installer criteria are simply not found.
using MsiEnumRelatedProductsFn = UINT(WINAPI*)(LPCWSTR, DWORD, DWORD, LPWSTR);
using MsiGetProductInfoFn = UINT(WINAPI*)(LPCWSTR, LPCWSTR, LPWSTR, LPDWORD);
using MsiLocateComponentFn = INSTALLSTATE(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD);

SystemLibrary& MsiLibrary() {
    // A function-local static, so the library is set up at the first installer criterion and
    // shared by the later ones.
    static SystemLibrary library(L"msi.dll");
    return library;
}

template <typename F>
F MsiFunction(int ordinal) {
    // The ordinal travels in the pointer argument where a name would otherwise stand.
    return MsiLibrary().Get<F>(MAKEINTRESOURCEA(ordinal));
}

// The "VersionString" of a product, appended to the found texts.
void AppendProductVersion(const std::wstring& productCode, CriterionResult& result) {
    auto getInfo = MsiFunction<MsiGetProductInfoFn>(70);
    if (!getInfo) return;
    wchar_t empty[1] = {0};
    DWORD length = 0;
    // The first call only asks for the length, which comes back without the terminating NUL. For
    // "1.2.3" it is 5: the buffer gets 6 characters, 6 is passed in, and the second call sets
    // length back to 5 for the resize.
    UINT answer = getInfo(productCode.c_str(), L"VersionString", empty, &length);
    if (answer == ERROR_MORE_DATA) {
        std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
        length += 1;
        answer = getInfo(productCode.c_str(), L"VersionString", &buffer[0], &length);
        if (answer == ERROR_SUCCESS) {
            buffer.resize(length);
            result.FoundTexts.push_back(buffer);
        }
        return;
    }
    // A product with an empty version is still recorded, so it counts as found when the criterion
    // sets no bounds.
    if (answer == ERROR_SUCCESS) result.FoundTexts.push_back(std::wstring());
}

void SearchUpgradeCode(const std::wstring& upgradeCode, CriterionResult& result) {
    auto enumRelated = MsiFunction<MsiEnumRelatedProductsFn>(205);
    if (!enumRelated) return;
    for (DWORD index = 0;; ++index) {
        // A product code is 38 characters with its braces, plus the NUL.
        wchar_t product[39] = {};
        // Any answer but success ends the list, the normal end included. The index has to rise by
        // one from 0 for the enumeration to be complete.
        if (enumRelated(upgradeCode.c_str(), 0, index, product) != ERROR_SUCCESS) break;
        AppendProductVersion(product, result);
    }
}

void SearchComponent(const std::wstring& componentCode, CriterionResult& result) {
    auto locate = MsiFunction<MsiLocateComponentFn>(90);
    if (!locate) return;
    wchar_t empty[1] = {0};
    DWORD length = 0;
    // Asks for the length first, as AppendProductVersion does. The path itself is not used; only
    // the state counts.
    INSTALLSTATE state = locate(componentCode.c_str(), empty, &length);
    if (state == INSTALLSTATE_MOREDATA) {
        std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
        length += 1;
        state = locate(componentCode.c_str(), &buffer[0], &length);
    }
    result.Found = state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE;
}

// "root\key\value" split at its last backslash; false without one.
bool SplitValuePath(const std::wstring& path, std::wstring& key, std::wstring& value) {
    // "root\Software\App\Version" gives the key "root\Software\App" and the value "Version". A
    // path ending in a backslash gives an empty value name, which means the key's default value.
    size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos) return false;
    key = path.substr(0, separator);
    value = path.substr(separator + 1);
    return true;
}

bool ValueExists(const std::wstring& path, bool use64BitView) {
    std::wstring keyPath, valueName;
    if (!SplitValuePath(path, keyPath, valueName)) return false;
    UniqueRegKey key = OpenRegistryKey(keyPath, use64BitView);
    if (!key) return false;
    // Neither type nor data is asked for, so a value of any type or size counts as present.
    return ::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// A sign, a dot or a space makes this false; an empty text passes.
bool DigitsOnly(const std::wstring& text) {
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
    }
    return true;
}

// Two digits-only texts by the numbers they write, whatever their length, so
// that a REG_DWORD above 2147483647 is not taken for a negative number: below
// 0, 0 or above 0 as a is smaller, equal or greater. Leading zeros do not
// count; then more digits make the greater number, and equal counts compare
// digit by digit. An empty text is 0.
int CompareDecimalTexts(const std::wstring& a, const std::wstring& b) {
    // A text of zeros only has no other character, and min turns that npos into the size, leaving
    // no digits. So "000" equals "0", and "007" against "10" is one digit against two, hence
    // smaller.
    const size_t aStart = std::min(a.find_first_not_of(L'0'), a.size());
    const size_t bStart = std::min(b.find_first_not_of(L'0'), b.size());
    const size_t aDigits = a.size() - aStart, bDigits = b.size() - bStart;
    if (aDigits != bDigits) return aDigits < bDigits ? -1 : 1;
    return a.compare(aStart, aDigits, b, bStart, bDigits);
}

}  // namespace

UniqueRegKey OpenRegistryKey(const std::wstring& path, bool use64BitView) {
    UniqueRegKey key;
    HKEY root = RegistryRootFromName(path);
    if (!root) return key;
    // A null root has already returned, so the part after the first backslash is the key path
    // below the root.
    const std::wstring keyPath = path.substr(path.find(L'\\') + 1);
    // The 64-bit flag is added only on a 64-bit system; otherwise the key opens in the process's
    // default view.
    REGSAM access = KEY_READ | ((use64BitView && GetOsKind() == kOsNt64) ? KEY_WOW64_64KEY : 0);
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, keyPath.c_str(), 0, access, &opened) == ERROR_SUCCESS) key.Reset(opened);
    return key;
}

bool QueryValueAsText(HKEY key, const std::wstring& name, std::wstring& text) {
    BYTE probe[1];
    DWORD size = 0;
    // The one-byte probe fetches the size. Success here means at most one byte of data, too little
    // for a UTF-16 character, so the text is empty.
    LONG answer = ::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, probe, &size);
    if (answer == ERROR_SUCCESS) {
        text.clear();
        return true;
    }
    if (answer != ERROR_MORE_DATA) return false;
    // The registry may hold a string without its NUL. The extra zeroed character ends it in any
    // case: "1.0" stored as 6 bytes gets a buffer of 8.
    std::vector<BYTE> data(static_cast<size_t>(size) + sizeof(wchar_t), 0);
    DWORD type = REG_NONE;
    DWORD read = size;
    // If the value has grown since the probe, this call fails and the value counts as unreadable.
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &read) != ERROR_SUCCESS) return false;
    // A version kept as a number (a build number, say) is read as its decimal
    // text; everything else as the text its data spells.
    if (!NumberValueText(type, data.data(), read, text)) text = DataAsText(data.data(), read);
    return true;
}

bool VersionInRange(const VersionNumber& version, const VersionRange& range) {
    const bool noLower = IsUnsetVersion(range.Lower), noUpper = IsUnsetVersion(range.Upper);
    if (noLower && noUpper) return true;
    if (!noLower && CompareVersions(range.Lower, version) > 0) return false;
    if (!noUpper && CompareVersions(range.Upper, version) < 0) return false;
    return true;
}

// Looks in the folder itself first, then goes down into its subfolders, and stops at the first
// file in range. Depth 0 searches this folder only, depth 1 its direct subfolders too. Files out
// of range still leave their version in FoundTexts, and the search goes on.
bool SearchFolderTree(std::wstring folder, int32_t depth, const std::wstring& fileName, const VersionRange& range,
                      CriterionResult& result) {
    AddTrailingBackslash(folder);
    const std::wstring candidate = folder + fileName;
    WIN32_FIND_DATAW entry;
    UniqueFind match(::FindFirstFileW(candidate.c_str(), &entry));
    if (match) {
        match.Reset();
        uint32_t mostSignificant = 0, leastSignificant = 0;
        ReadFileVersion(candidate, &mostSignificant, &leastSignificant);
        const std::wstring printed = SignedText(HIWORD(mostSignificant)) + L"." + SignedText(LOWORD(mostSignificant)) +
                                     L"." + SignedText(HIWORD(leastSignificant)) + L"." +
                                     SignedText(LOWORD(leastSignificant));
        const VersionNumber version = ParseVersion(printed);
        result.FoundTexts.push_back(FormatVersion(version));
        if (VersionInRange(version, range)) return true;
    }
    if (depth < 1) return false;
    UniqueFind listing(::FindFirstFileW((folder + L"*").c_str(), &entry));
    if (!listing) return false;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::wstring name = entry.cFileName;
        // Following these would search the same folder again or climb out of it.
        if (name == L"." || name == L"..") continue;
        if (SearchFolderTree(folder + name, depth - 1, fileName, range, result)) return true;
    } while (::FindNextFileW(listing.Get(), &entry));
    return false;
}

bool SearchFiles(const SearchCriterion& criterion, const VersionRange& range, bool use64BitView,
                 CriterionResult& result) {
    const std::wstring& text = criterion.SearchString;
    size_t question = text.find(L'?');
    std::wstring pathPart = text, depthPart;
    // The depth part keeps its question mark, so that it can be put back behind the name for each
    // drive and split off again below.
    if (question != std::wstring::npos && question != 0) {
        pathPart = text.substr(0, question);
        depthPart = text.substr(question);
    }

    std::vector<std::wstring> candidates;
    // A backslash, or a character that property references use, marks a path to be taken as
    // written.
    if (pathPart.find_first_of(L"\\]%!") != std::wstring::npos) {
        candidates.push_back(text);
    } else {
        // A bare file name: sought from the root of every fixed drive.
        std::vector<std::wstring> drives;
        ListFixedDrives(drives);
        for (const std::wstring& drive : drives) candidates.push_back(drive + pathPart + depthPart);
    }

    // version.dll must be in place before redirection goes off: with it off,
    // the system folder's libraries cannot be loaded on Windows.
    if (use64BitView) BindVersionFunctions();
    // The guard has to live through the whole loop, as the expansion, the folder search and the
    // version reading all happen there.
    ScopedFsRedirectionOff redirection(use64BitView);
    for (const std::wstring& candidate : candidates) {
        // "C:\Tools\app.exe?2" gives depth 2, folder "C:\Tools\" and name "app.exe"; without a
        // mark the depth is 0. The depth is cut off before the expansion, so a question mark in a
        // property's value is not taken for one.
        size_t mark = candidate.find(L'?');
        const int32_t depth = mark == std::wstring::npos ? 0 : ParseInt(candidate.substr(mark + 1));
        const std::wstring path = ExpandProperties(candidate.substr(0, mark), use64BitView);
        size_t separator = path.rfind(L'\\');
        const std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
        const std::wstring fileName = separator == std::wstring::npos ? path : path.substr(separator + 1);
        if (SearchFolderTree(folder, depth, fileName, range, result)) return true;
    }
    return false;
}

// Fills result without judging it; the caller passes it to JudgeSearchResult. An unknown type
// leaves result as it was.
void RunSearch(const SearchCriterion& criterion, bool use64BitView, CriterionResult& result) {
    VersionRange range{ParseVersion(criterion.VerMin), ParseVersion(criterion.VerMax)};
    switch (criterion.SearchType) {
        case kSearchFile:
            // The return value is not needed: the versions gathered in FoundTexts are judged again
            // later.
            SearchFiles(criterion, range, use64BitView, result);
            break;
        case kSearchRegistrySubkeys: {
            UniqueRegKey key = OpenRegistryKey(criterion.SearchString, use64BitView);
            if (!key) break;
            for (DWORD index = 0;; ++index) {
                wchar_t name[260];
                // The call overwrites length with that of the name it returns, so it must be set
                // anew for each subkey. Key names have at most 255 characters. The names
                // themselves are what is judged as versions.
                DWORD length = 260;
                if (::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
                result.FoundTexts.emplace_back(name, length);
            }
            break;
        }
        case kSearchRegistryVersion: {
            std::wstring keyPath, valueName, text;
            if (!SplitValuePath(criterion.SearchString, keyPath, valueName)) break;
            UniqueRegKey key = OpenRegistryKey(keyPath, use64BitView);
            if (key && QueryValueAsText(key.Get(), valueName, text)) result.FoundTexts.push_back(text);
            break;
        }
        case kSearchProduct:
            AppendProductVersion(criterion.SearchString, result);
            break;
        case kSearchUpgradeCode:
            SearchUpgradeCode(criterion.SearchString, result);
            break;
        case kSearchKeyPresent:
        case kSearchKeyAbsent: {
            UniqueRegKey key = OpenRegistryKey(criterion.SearchString, use64BitView);
            // Absent means that the key did not open, whatever the reason.
            result.Found = criterion.SearchType == kSearchKeyPresent ? key.Valid() : !key.Valid();
            break;
        }
        case kSearchValuePresent:
            result.Found = ValueExists(criterion.SearchString, use64BitView);
            break;
        case kSearchValueAbsent:
            // Also true when the key does not open or the path has no backslash.
            result.Found = !ValueExists(criterion.SearchString, use64BitView);
            break;
        case kSearchValueCompared: {
            std::wstring keyPath, valueName;
            if (!SplitValuePath(criterion.SearchString, keyPath, valueName)) break;
            UniqueRegKey key = OpenRegistryKey(keyPath, use64BitView);
            // Found stays false without the key, so even the "differs" and "does not contain"
            // operators fail on a missing value.
            if (key) result.Found = ReadValueText(key.Get(), valueName, result.ValueText);
            break;
        }
        case kSearchComponent:
            SearchComponent(criterion.SearchString, result);
            break;
        default:
            break;
    }
}

void RunCommandSearch(const SearchCriterion& criterion, CriterionFileResolver& resolver, CriterionResult& result) {
    const std::wstring file = resolver.ResolveCriterionFile(criterion);
    // An empty name would make the shell open the current folder: no command.
    if (file.empty()) return;
    const std::wstring parameters = ExpandProperties(criterion.SearchCmdLine, false);
    uint32_t exitCode = 1;  // a start without a process to wait for gives no exit code 0
    // For a command, RefContent is no reference value but says whether the window is hidden. Only
    // exit code 0 counts as found.
    const bool started = ShellRun(file, parameters, &exitCode, criterion.RefContent == L"WND_HIDE");
    result.Found = started && exitCode == 0;
}

bool CompareByOperator(const std::wstring& value, const std::wstring& reference, wchar_t letter) {
    switch (letter) {
        case L'C': return Contains(value, reference);
        case L'D': return value != reference;
        case L'E': return EndsWith(value, reference);
        // Both sides must be plain digits, so "1.5" is neither greater nor less than anything.
        // "10" is greater than "9" here, though it sorts before it as text.
        case L'G': return DigitsOnly(value) && DigitsOnly(reference) && CompareDecimalTexts(value, reference) > 0;
        case L'L': return DigitsOnly(value) && DigitsOnly(reference) && CompareDecimalTexts(value, reference) < 0;
        case L'M': return value == reference;
        case L'S': return StartsWith(value, reference);
        case L'X': return !Contains(value, reference);
        default: return false;
    }
}

bool AnyVersionInRange(const SearchCriterion& criterion, const CriterionResult& result) {
    if (result.FoundTexts.empty()) return false;
    const VersionNumber lower = ParseVersion(criterion.VerMin), upper = ParseVersion(criterion.VerMax);
    // Without bounds any found text is enough, even one that is no version.
    if (IsZeroVersion(lower) && IsZeroVersion(upper)) return true;
    for (const std::wstring& text : result.FoundTexts) {
        const VersionNumber version = ParseVersion(text);
        // With a bound set, a zero version never matches, not even below an upper bound alone.
        // With a lower bound of 2.0 and the texts "1.5" and "2.1", the first is skipped and the
        // second decides.
        if (IsZeroVersion(version)) continue;
        if (!IsZeroVersion(lower) && CompareVersions(version, lower) < 0) continue;
        if (!IsZeroVersion(upper) && CompareVersions(version, upper) > 0) continue;
        return true;
    }
    return false;
}

bool JudgeSearchResult(const SearchCriterion& criterion, const CriterionResult& result) {
    const int32_t type = criterion.SearchType;
    if (type < 0 || type > kSearchComponent) return true;  // no search ran
    // This test and the range test above rely on the order of the SearchType values; a new type
    // must be fitted in with care.
    if (type <= kSearchUpgradeCode) return AnyVersionInRange(criterion, result);
    if (type == kSearchValueCompared) {
        // The first character of RefContent is the operator and the rest the reference: "G10" asks
        // for a value above 10. The test for an empty text protects both the index and substr(1),
        // which would throw.
        if (!result.Found || criterion.RefContent.empty()) return false;
        return CompareByOperator(result.ValueText, criterion.RefContent.substr(1), criterion.RefContent[0]);
    }
    return result.Found;
}

namespace {

bool JudgeCriterion(const SearchCriterion& criterion, bool use64BitView, CriterionFileResolver& resolver,
                    CriterionAnswers* answers) {
    bool answer = false;
    // Commands are not kept, so they never match here and run each time they are reached.
    if (answers && answers->Find(criterion, use64BitView, answer)) return answer;
    CriterionResult result;
    if (criterion.SearchType == kSearchCommand) {
        RunCommandSearch(criterion, resolver, result);
        // The program it ran may have changed what the others would find.
        if (answers) answers->ForgetAll();
    } else {
        RunSearch(criterion, use64BitView, result);
    }
    answer = JudgeSearchResult(criterion, result);
    // Comes after the forgetting above, so a pass's memory is empty right after a command.
    if (answers) answers->Keep(criterion, use64BitView, answer);
    return answer;
}

}  // namespace

bool EvaluateCriteria(const std::vector<SearchCriterion>& criteria, int32_t criteriaOperator, bool use64BitView,
                      CriterionFileResolver& resolver, CriterionAnswers* answers) {
    // An empty list therefore holds under AND and fails under OR.
    bool verdict = criteriaOperator == 0;
    for (const SearchCriterion& criterion : criteria) {
        const bool answer = JudgeCriterion(criterion, use64BitView, resolver, answers);
        if (criteriaOperator == 0) {
            verdict = verdict && answer;
            // Stopping here also means that later commands are not run, so the order of the
            // criteria matters.
            if (!verdict) break;
        } else if (criteriaOperator == 1) {
            verdict = verdict || answer;
            if (verdict) break;
        }
        // Any other operator runs every criterion and finds nothing.
    }
    return verdict;
}

}  // namespace setup
