// The detection engine: whether an acceptable version of a prerequisite is on
// the machine, from its criteria (files, registry keys and values, Windows
// Installer products, upgrade codes and components, commands) combined with
// its criteria operator.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "detect/SearchCriterion.h"
#include "detect/VersionNumber.h"
#include "support/Handles.h"

namespace setup {

// Gives the file that a command criterion (type 10) runs. The engine knows
// criteria only; where their files lie is the caller's knowledge (the run's
// configuration answers from the package).
class CriterionFileResolver {
public:
    virtual ~CriterionFileResolver() = default;
    // The full path of the file to start; empty text when there is none, and
    // the criterion is then not found.
    virtual std::wstring ResolveCriterionFile(const SearchCriterion& criterion) = 0;
};

// Search types of a criterion.
enum SearchType : int32_t {
    kSearchFile = 0,
    kSearchRegistrySubkeys = 1,
    kSearchRegistryVersion = 2,
    kSearchProduct = 3,
    kSearchUpgradeCode = 4,
    kSearchKeyPresent = 5,
    kSearchKeyAbsent = 6,
    kSearchValuePresent = 7,
    kSearchValueAbsent = 8,
    kSearchValueCompared = 9,
    kSearchCommand = 10,
    kSearchComponent = 11,
};

// What one criterion's search produced.
struct CriterionResult {
    std::vector<std::wstring> FoundTexts;  // versions found by types 0 to 4, in order
    std::wstring ValueText;                // the value read by type 9
    bool Found = false;                    // types 5 to 11
};

// The parsed bounds of a criterion; a zero (or unset) bound means none.
struct VersionRange {
    VersionNumber Lower;
    VersionNumber Upper;
};

class CriterionAnswers;

// Operator 0 combines with AND, 1 with OR, anything else finds nothing (and
// still runs every criterion); evaluation stops once the answer is decided.
// With answers (the detection pass's memory), a criterion judged before in
// the pass is not searched again, and every answer found is kept there.
bool EvaluateCriteria(const std::vector<SearchCriterion>& criteria, int32_t criteriaOperator, bool use64BitView,
                      CriterionFileResolver& resolver, CriterionAnswers* answers = nullptr);

void RunSearch(const SearchCriterion& criterion, bool use64BitView, CriterionResult& result);
void RunCommandSearch(const SearchCriterion& criterion, CriterionFileResolver& resolver, CriterionResult& result);
bool JudgeSearchResult(const SearchCriterion& criterion, const CriterionResult& result);

bool AnyVersionInRange(const SearchCriterion& criterion, const CriterionResult& result);
// Both bounds inclusive; an unset bound (all 0 or all 65535) is no bound.
bool VersionInRange(const VersionNumber& version, const VersionRange& range);
// C contains, D differs, E ends with, G/L greater/less (digits only), M equals,
// S starts with, X does not contain; anything else never holds.
bool CompareByOperator(const std::wstring& value, const std::wstring& reference, wchar_t letter);

// Type 0: a path with an optional "?depth", or a bare name sought on every
// fixed drive. Returns true when a file with a version in range was found.
bool SearchFiles(const SearchCriterion& criterion, const VersionRange& range, bool use64BitView,
                 CriterionResult& result);
bool SearchFolderTree(std::wstring folder, int32_t depth, const std::wstring& fileName, const VersionRange& range,
                      CriterionResult& result);

// The key named by "root\key path" with KEY_READ, in the 64-bit view when asked
// and the system is 64-bit; empty when it does not open (a text without a
// backslash names no root and opens nothing).
UniqueRegKey OpenRegistryKey(const std::wstring& path, bool use64BitView);
// A REG_DWORD or REG_QWORD value as unsigned decimal; any other value's data
// as UTF-16 text up to its first NUL, whatever its type.
bool QueryValueAsText(HKEY key, const std::wstring& name, std::wstring& text);

}  // namespace setup
