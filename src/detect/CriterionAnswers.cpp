/*
 * Keeps verdicts in a list that is scanned from the start. Find and Keep build the same hash and
 * look up through EntryFor, which compares the fields too, so two criteria with one hash cannot
 * share an answer. The view belongs to the key because a search may end differently in each view.
 */
#include "detect/CriterionAnswers.h"

#include "detect/DetectionEngine.h"

namespace setup {

namespace {

// FNV-1a over the code units of a text, and a separator after it.
uint32_t Mix(uint32_t hash, const std::wstring& text) {
    for (wchar_t c : text) hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    // Without the separator, "ab" then "c" would hash like "a" then "bc".
    return (hash ^ 0xFFFFu) * 16777619u;
}

// Has to cover the same criterion fields as HashOf, or equal criteria would miss each other.
bool SameSearch(const SearchCriterion& a, const SearchCriterion& b) {
    return a.SearchType == b.SearchType && a.SearchString == b.SearchString && a.VerMin == b.VerMin &&
           a.VerMax == b.VerMax && a.RefContent == b.RefContent;
}

}  // namespace

uint32_t CriterionAnswers::HashOf(const SearchCriterion& criterion, bool use64BitView) {
    // 0x100 lies above the search types 0 to 11, so type and view do not overlap.
    uint32_t hash = (2166136261u ^ static_cast<uint32_t>(criterion.SearchType) ^ (use64BitView ? 0x100u : 0u)) *
                    16777619u;
    for (const std::wstring* text : {&criterion.SearchString, &criterion.VerMin, &criterion.VerMax,
                                     &criterion.RefContent})
        hash = Mix(hash, *text);
    return hash;
}

const CriterionAnswers::Entry* CriterionAnswers::EntryFor(const SearchCriterion& criterion, bool use64BitView,
                                                          uint32_t hash) const {
    for (const Entry& entry : answers_) {
        if (entry.Hash == hash && entry.Use64BitView == use64BitView && SameSearch(entry.Criterion, criterion))
            return &entry;
    }
    return nullptr;
}

bool CriterionAnswers::Find(const SearchCriterion& criterion, bool use64BitView, bool& answer) const {
    const Entry* kept = EntryFor(criterion, use64BitView, HashOf(criterion, use64BitView));
    if (!kept) return false;
    answer = kept->Answer;
    return true;
}

void CriterionAnswers::Keep(const SearchCriterion& criterion, bool use64BitView, bool answer) {
    if (criterion.SearchType == kSearchCommand) return;
    const uint32_t hash = HashOf(criterion, use64BitView);
    if (EntryFor(criterion, use64BitView, hash)) return;  // judged alike already
    Entry entry{hash, criterion, use64BitView, answer};
    // Lookups ignore the command line, so the copy need not carry it.
    entry.Criterion.SearchCmdLine.clear();
    answers_.push_back(std::move(entry));
}

}  // namespace setup
