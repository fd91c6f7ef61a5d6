// One detection criterion, as a prerequisite's section of the settings gives
// it and as the detection engine evaluates it.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Its fields mean what its search type makes of them.
struct SearchCriterion {
    int32_t SearchType = 0;
    std::wstring SearchString;
    std::wstring VerMin;
    std::wstring VerMax;
    std::wstring RefContent;
    std::wstring SearchCmdLine;
};

}  // namespace setup
