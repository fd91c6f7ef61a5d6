// The answers of the criteria judged in one detection pass, so that a
// criterion that several prerequisites share is searched once. Packages often
// test one registry key or file for many prerequisites, and every search is a
// round of system calls, each costly under some systems.
//
// A pass only reads the machine, and nothing between its criteria changes
// what they find, with one exception: a command criterion runs a program,
// which may change anything. Commands are therefore never kept, and running
// one forgets every answer kept so far. A pass ends before anything else may
// change the machine (an installer, a download): its owner makes a new one
// for the next detection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/SearchCriterion.h"

namespace setup {

class CriterionAnswers {
public:
    // The answer kept for criterion judged in that registry and file-system
    // view; false, answer untouched, when none is kept.
    bool Find(const SearchCriterion& criterion, bool use64BitView, bool& answer) const;
    // Keeps answer; a command criterion is never kept.
    void Keep(const SearchCriterion& criterion, bool use64BitView, bool answer);
    void ForgetAll() { answers_.clear(); }
    size_t Count() const { return answers_.size(); }

private:
    // Everything a search and its judgement read, but the command line that
    // only commands use; the hash makes most comparisons one of numbers.
    struct Entry {
        uint32_t Hash;
        SearchCriterion Criterion;
        bool Use64BitView;
        bool Answer;
    };
    static uint32_t HashOf(const SearchCriterion& criterion, bool use64BitView);
    const Entry* EntryFor(const SearchCriterion& criterion, bool use64BitView, uint32_t hash) const;

    std::vector<Entry> answers_;
};

}  // namespace setup
