// The configuration of one run: general options, launch conditions and the
// prerequisites in the order of their App<n> keys (an index into Prerequisites
// names a prerequisite everywhere), with what the run asks of it: the modes,
// the selection for install, the missing test and the two folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/DetectionEngine.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsRecords.h"

namespace setup {

class PackageContext;

class SetupConfiguration : public CriterionFileResolver {
public:
    SetupConfiguration() = default;
    ~SetupConfiguration() override = default;
    SetupConfiguration(const SetupConfiguration&) = delete;
    SetupConfiguration& operator=(const SetupConfiguration&) = delete;

    // The full path of the file that a search-type 10 criterion runs: its
    // SearchString resolved by the attached package context as an installer
    // file is. Empty text (the command cannot start, the criterion is never
    // found) without a context or a name.
    std::wstring ResolveCriterionFile(const SearchCriterion& criterion) override;

    std::vector<PrerequisiteRecord> Prerequisites;
    GeneralOptionsRecord GeneralOptions;
    LaunchConditionsRecord LaunchConditions;
    // Not owned; null unless someone attaches the run's context.
    PackageContext* Package = nullptr;
};

// Fills a freshly built configuration: the general options, the launch
// conditions, then prerequisites 1, 2, ... up to the first missing or rejected
// one. Never fails.
void LoadConfiguration(const SettingsDocument& document, SetupConfiguration& configuration);

// The log text of a state stored by detection (0 to 3); empty for others.
std::wstring StateText(int32_t state);

// Sets or clears Selected of the prerequisite at index, selecting its missing
// children (clearing its installed ones) and, when selecting, its missing
// parent. Nothing happens, and nothing is logged, when the flag already holds.
void SelectPrerequisite(SetupConfiguration& configuration, size_t index, bool selected);

// Options of GeneralOptions holds "q" / "b" (case-sensitive; both may hold).
bool IsSilentMode(const SetupConfiguration& configuration);
bool IsBasicUiMode(const SetupConfiguration& configuration);

// Some prerequisite is in state 1, 2 or 3.
bool AnyPrerequisiteMissing(const SetupConfiguration& configuration);

// The folders, resolved at the first request in the process (expanded,
// normalised, a final backslash; DefaultProductFolder when the setting is
// empty) and written back into GeneralOptions; later requests return the
// stored text unchanged.
std::wstring GetDownloadFolder(SetupConfiguration& configuration);
std::wstring GetExtractionFolder(SetupConfiguration& configuration);

// The temporary folder followed by DefaultProdCode and a backslash; neither
// created nor expanded.
std::wstring DefaultProductFolder(const SetupConfiguration& configuration);

}  // namespace setup
