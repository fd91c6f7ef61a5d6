// detect.exe <out.json> <settings.ini> [redetect | criteria]: detects the
// prerequisites of a settings file the way the run does, then writes what it
// found as one JSON object.
//
// The settings are loaded as the program loads them; a LogFile in
// PREREQ_CHAINER turns the log on; the package context takes the driver's own
// path as its source and the extraction folder as its folder, and is attached
// to the configuration, so that detection commands name real files. The
// current folder becomes the driver's folder, as in the run. Then the
// detection task runs once.
//   redetect  every prerequisite is detected once more as the runner does
//             after its steps (DetectPrerequisite with redetect true);
//   criteria  afterwards every criterion is searched and judged on its own,
//             so that a test sees what each search produced.
//
// Output: {"extraction": ..., "prerequisites": [{"name": ..., "state": n,
// "redetected": n or null, "criteria": [{"type": t, "texts": [...],
// "found": b, "value": ..., "holds": b}, ...] (criteria mode only)}, ...]}.
#include <windows.h>

#include <string>

#include "detect/DetectionEngine.h"
#include "package/PackageContext.h"
#include "settings/SearchTask.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/SetupLog.h"
#include "../helpers/JsonLines.h"

using namespace setup;
using namespace setup::testing;

namespace {

std::string CriterionJson(const SearchCriterion& criterion, bool use64BitView, SetupConfiguration& configuration) {
    CriterionResult result;
    if (criterion.SearchType == kSearchCommand) {
        RunCommandSearch(criterion, configuration, result);
    } else {
        RunSearch(criterion, use64BitView, result);
    }
    std::string texts;
    for (const std::wstring& text : result.FoundTexts) texts += (texts.empty() ? "" : ", ") + JsonString(text);
    return "{\"type\": " + std::to_string(criterion.SearchType) + ", \"texts\": [" + texts +
           "], \"found\": " + JsonBool(result.Found) + ", \"value\": " + JsonString(result.ValueText) +
           ", \"holds\": " + JsonBool(JudgeSearchResult(criterion, result)) + "}";
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> arguments = ProgramArguments();
    if (arguments.size() < 3) return 2;
    const std::wstring& out = arguments[1];
    const std::wstring& settings = arguments[2];
    const std::wstring mode = arguments.size() > 3 ? arguments[3] : std::wstring();

    SettingsDocument document;
    LoadSettingsFile(settings, document, QueryFileSize(settings));
    SetupConfiguration configuration;
    LoadConfiguration(document, configuration);
    ChainerSettings chainer;
    if (ReadChainerSection(document, chainer) && !chainer.LogFile.empty()) {
        LoggingEnabled = true;
        ProcessLog().SetLogPath(chainer.LogFile);
    }

    PackageContext package;
    package.SetPackageSource(std::wstring());
    package.Prepare(GetExtractionFolder(configuration));
    configuration.Package = &package;
    ::SetCurrentDirectoryW(GetParentFolder(package.SourcePath()).c_str());

    SearchTask(configuration).Run();
    std::vector<int32_t> firstStates;
    for (const PrerequisiteRecord& prerequisite : configuration.Prerequisites) firstStates.push_back(prerequisite.State);
    if (mode == L"redetect") {
        for (size_t i = 0; i < configuration.Prerequisites.size(); ++i)
            DetectPrerequisite(configuration, static_cast<int>(i), true);
    }

    std::string items;
    for (size_t i = 0; i < configuration.Prerequisites.size(); ++i) {
        const PrerequisiteRecord& prerequisite = configuration.Prerequisites[i];
        std::string item = "{\"name\": " + JsonString(prerequisite.Name) +
                           ", \"state\": " + std::to_string(firstStates[i]) + ", \"redetected\": " +
                           (mode == L"redetect" ? std::to_string(prerequisite.State) : std::string("null"));
        if (mode == L"criteria") {
            const bool use64BitView = prerequisite.Options.find(L'x') != std::wstring::npos;
            std::string criteria;
            for (const SearchCriterion& criterion : prerequisite.Criteria)
                criteria += (criteria.empty() ? "" : ", ") + CriterionJson(criterion, use64BitView, configuration);
            item += ", \"criteria\": [" + criteria + "]";
        }
        items += (items.empty() ? "" : ", ") + item + "}";
    }
    const std::string json = "{\"extraction\": " + JsonString(package.OverrideFolder()) + ", \"prerequisites\": [" +
                             items + "]}\n";
    return WriteWholeFile(out, json) ? 0 : 3;
}
