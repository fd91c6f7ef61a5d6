// queue.exe <out.json> <plan file>: builds an InstallQueue from a plan and
// launches its items the way the install step does (in order, stopping at the
// first failed start or restart), then writes what happened.
//
// The plan is UTF-8 text, one "name=value" per line:
//   store=<key below HKEY_CURRENT_USER>   (default InterbootContext)
//   quiet=1|0                             (1: no question, restart at once)
//   research=1|0                          (the researcher's answer for mode 2)
//   log=<log file>                        (optional: logging on)
//   item=<installer>\t<arguments>\t<name>\t<reboot mode>\t<index>\t<return-value name>
//
// out.json gets one JSON line per launch as soon as it is known
// ({"launch": i, "result": r, ...}) and a last line {"end": true, ...}, so
// that a run cut short by a restart still shows how far it came. Before the
// end line the driver waits for the processes it started that still run:
// Wine carries out a restart request in a wineboot.exe process of its own,
// started without waiting, so only then is the request sure to be complete.
// The exit code is 77 when the driver reached its own end.
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "chain/InstallQueue.h"
#include "chain/RegistryStore.h"
#include "support/Handles.h"
#include "support/SetupLog.h"
#include "support/Text.h"
#include "../helpers/JsonLines.h"

using namespace setup;
using namespace setup::testing;

namespace {

std::wstring ReadUtf8File(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return std::wstring();
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    if (bytes.empty()) return std::wstring();
    int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return text;
}

class PlannedResearcher : public PrerequisiteResearcher {
public:
    bool answer = false;
    std::vector<int32_t> asked;
    bool ResearchOne(int32_t index) override {
        asked.push_back(index);
        return answer;
    }
};

// Waits (at most 30 s each) for the processes whose parent is this one still
// running, so that what they write is complete once this driver has ended.
// A child that has already ended is not seen, so the count is not reported.
void WaitForChildren() {
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    const DWORD self = ::GetCurrentProcessId();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ParentProcessID != self || entry.th32ProcessID == self) continue;
        UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!child) continue;
        ::WaitForSingleObject(child.Get(), 30000);
    }
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> arguments = ProgramArguments();
    if (arguments.size() < 3) return 2;
    const std::wstring& out = arguments[1];

    std::string keyName = "InterbootContext";
    bool quiet = true;
    PlannedResearcher researcher;
    std::vector<std::vector<std::wstring>> items;
    for (std::wstring line : SplitText(ReadUtf8File(arguments[2]), L"\n")) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) continue;
        const std::wstring name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == L"store") keyName = ToAnsi(value);
        if (name == L"quiet") quiet = value == L"1";
        if (name == L"research") researcher.answer = value == L"1";
        if (name == L"log") {
            LoggingEnabled = true;
            ProcessLog().SetLogPath(value);
        }
        if (name == L"item") {
            std::vector<std::wstring> fields = SplitText(value, L"\t");
            fields.resize(6);
            items.push_back(fields);
        }
    }

    RegistryStore store(keyName);
    InstallQueue queue(&store, &researcher);
    for (const auto& f : items) queue.AddInstallItem(f[0], f[1], f[2], ParseInt(f[3]), ParseInt(f[4]), f[5]);

    std::string results;
    for (size_t i = 0; i < queue.Count(); ++i) {
        int result = queue.LaunchAndReboot(i, quiet);
        AppendLine(out, "{\"launch\": " + std::to_string(i) + ", \"result\": " + std::to_string(result) +
                        ", \"restartRequired\": " + JsonBool(queue.RestartRequired()) +
                        ", \"restartRefused\": " + JsonBool(queue.RestartRefused()) + "}\n");
        results += (results.empty() ? "" : ", ") + std::to_string(result);
        if (result != kLaunchDone) break;
    }
    WaitForChildren();
    std::string asked;
    for (int32_t index : researcher.asked) asked += (asked.empty() ? "" : ", ") + std::to_string(index);
    AppendLine(out, "{\"end\": true, \"results\": [" + results + "], \"restartRequired\": " +
                    JsonBool(queue.RestartRequired()) + ", \"restartRefused\": " + JsonBool(queue.RestartRefused()) +
                    ", \"researched\": [" + asked + "], \"store\": " + JsonString(FromAnsi(keyName)) + "}\n");
    return 77;
}
