/*
 * Decides for each prerequisite whether it applies, is installed, or has to be fetched or
 * installed, and records that in its State. Run takes them in order with one shared answer memory;
 * later single detections call DetectPrerequisite directly with redetect set.
 */
#include "settings/SearchTask.h"

#include "detect/CriterionAnswers.h"
#include "detect/DetectionEngine.h"
#include "detect/SystemInfo.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/SetupLog.h"
#include "support/Text.h"

namespace setup {

bool DetectPrerequisite(SetupConfiguration& configuration, int index, bool redetect, CriterionAnswers* answers) {
    PrerequisiteRecord& prerequisite = configuration.Prerequisites[static_cast<size_t>(index)];
    if (prerequisite.State == kStateNotApplicable) return true;  // never detected again
    // Tested before the skip rule below, so an excluded prerequisite is never marked installed by
    // a later detection.
    if (!OsAllowed(prerequisite.Win9xVersions, prerequisite.WinNTVersions, prerequisite.WinNT64Versions) ||
        !LanguageAllowed(prerequisite.LanguageList)) {
        LogText(L"Wrong OS or Os language for:", prerequisite.Name);
        prerequisite.State = kStateNotApplicable;
        return true;
    }
    const bool use64BitView = Is64BitViews(prerequisite);
    LogText(L"Searching for:", prerequisite.Name);
    if (redetect && prerequisite.SkipDetection) {
        // A prerequisite whose detection is skipped counts as installed later on.
        prerequisite.State = kStateInstalled;
        return true;
    }
    // A skipped detection never evaluates its criteria and counts as not found, so the first pass
    // gives it one of the fetch or install states below.
    const bool found = !prerequisite.SkipDetection &&
                       EvaluateCriteria(prerequisite.Criteria, prerequisite.Operator, use64BitView, configuration,
                                        answers);
    if (found) {
        prerequisite.State = kStateInstalled;
    } else if (prerequisite.SourceKind == kSourceUrl) {
        prerequisite.State = kStateMustDownload;
    } else if (prerequisite.SourceKind == kSourceOpenSite) {
        prerequisite.State = kStateDownloadFromSite;
    } else {
        prerequisite.State = kStateInstallFromFile;
    }
    LogText(L"Search result:", StateText(prerequisite.State));
    return true;
}

int SearchTask::Run() {
    const size_t count = configuration_.Prerequisites.size();
    // Lives only for this run, so no answer carries over into a later detection.
    CriterionAnswers answers;
    for (size_t i = 0; i < count; ++i) DetectPrerequisite(configuration_, static_cast<int>(i), false, &answers);
    return 0;
}

}  // namespace setup
