// detectbench.exe <out.txt> <fixture.dll> <rounds> <prerequisites>: times the
// detection of prerequisites with three criteria each (a registry value as a
// version, a registry value compared, a file version in a range) against a
// plain loop of the same Win32 calls over the same keys and files, in the same
// process. Writes "name=value" lines; the times are microseconds, one per
// round, separated by commas.
//
// Each prerequisite n has its own key HKCU\Software\SetupDetectBench<pid>\P<n>
// (Version = "2.5.<n>", Installed = 1) and its own copy of the fixture DLL in
// a folder under the temporary folder; both are removed at the end.
#include <windows.h>

#include <string>

#include "settings/SearchTask.h"
#include "settings/SettingsRecords.h"
#include "settings/SetupConfiguration.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Text.h"
#include "../helpers/JsonLines.h"

using namespace setup;
using namespace setup::testing;

namespace {

using GetFileVersionInfoSizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

struct Item {
    std::wstring key;   // below HKEY_CURRENT_USER
    std::wstring file;  // full path
};

std::wstring Microseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end, const LARGE_INTEGER& frequency) {
    return SignedText((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
}

// The kinds of criteria of one measurement.
enum Kind { kVersionValue = 1, kComparedValue = 2, kFileVersion = 4, kAllKinds = 7 };

struct VersionApi {
    GetFileVersionInfoSizeFn size;
    GetFileVersionInfoFn info;
    VerQueryValueFn query;
};

// What the criteria of the kinds ask of Windows, without anything around it.
// Returns how many of them found what they look for.
int PlainCalls(const std::vector<Item>& items, int kinds, const VersionApi& api) {
    int found = 0;
    std::vector<BYTE> block;
    for (const Item& item : items) {
        // Registry value as a version: size first, then the data.
        HKEY key = nullptr;
        if ((kinds & kVersionValue) && ::RegOpenKeyExW(HKEY_CURRENT_USER, item.key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            BYTE probe[1];
            DWORD length = 0;
            if (::RegQueryValueExW(key, L"Version", nullptr, nullptr, probe, &length) == ERROR_MORE_DATA) {
                std::vector<BYTE> data(length + 2);
                if (::RegQueryValueExW(key, L"Version", nullptr, nullptr, data.data(), &length) == ERROR_SUCCESS)
                    ++found;
            }
            ::RegCloseKey(key);
        }
        // Registry value compared: one read into a small buffer.
        if ((kinds & kComparedValue) && ::RegOpenKeyExW(HKEY_CURRENT_USER, item.key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            BYTE data[200];
            DWORD length = sizeof(data), type = 0;
            if (::RegQueryValueExW(key, L"Installed", nullptr, &type, data, &length) == ERROR_SUCCESS) ++found;
            ::RegCloseKey(key);
        }
        // File version: the file is there, then its fixed version.
        if (!(kinds & kFileVersion)) continue;
        WIN32_FIND_DATAW entry;
        HANDLE search = ::FindFirstFileW(item.file.c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            ::FindClose(search);
            DWORD handle = 0;
            DWORD bytes = api.size(item.file.c_str(), &handle);
            block.resize(bytes);
            VS_FIXEDFILEINFO* fixed = nullptr;
            UINT fixedLength = 0;
            if (bytes && api.info(item.file.c_str(), 0, bytes, block.data()) &&
                api.query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) && fixedLength)
                ++found;
        }
    }
    return found;
}

// Prerequisites whose criteria are those of the kinds, in the same order as
// the plain calls make them.
void BuildConfiguration(const std::vector<Item>& items, int kinds, SetupConfiguration& configuration) {
    configuration.Prerequisites.clear();
    for (size_t n = 0; n < items.size(); ++n) {
        const Item& item = items[n];
        PrerequisiteRecord record;
        record.Name = L"Prerequisite " + std::to_wstring(n);
        if (kinds & kVersionValue) {
            SearchCriterion criterion;
            criterion.SearchType = 2;
            criterion.SearchString = L"HKCU\\" + item.key + L"\\Version";
            criterion.VerMin = L"2.0";
            criterion.VerMax = L"3.0";
            record.Criteria.push_back(criterion);
        }
        if (kinds & kComparedValue) {
            SearchCriterion criterion;
            criterion.SearchType = 9;
            criterion.SearchString = L"HKCU\\" + item.key + L"\\Installed";
            criterion.RefContent = L"M1";
            record.Criteria.push_back(criterion);
        }
        if (kinds & kFileVersion) {
            SearchCriterion criterion;
            criterion.SearchType = 0;
            criterion.SearchString = item.file;
            criterion.VerMin = L"1.0";
            record.Criteria.push_back(criterion);
        }
        configuration.Prerequisites.push_back(record);
    }
}

}  // namespace

int wmain() {
    const std::vector<std::wstring> arguments = ProgramArguments();
    if (arguments.size() < 5) return 2;
    const std::wstring& out = arguments[1];
    const std::wstring& fixture = arguments[2];
    const int rounds = ParseInt(arguments[3]) > 0 ? ParseInt(arguments[3]) : 1;
    const int count = ParseInt(arguments[4]) > 0 ? ParseInt(arguments[4]) : 200;

    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    const std::wstring root = L"Software\\SetupDetectBench" + pid;
    const std::wstring folder = GetTempFolder() + L"SetupDetectBench" + pid;
    if (!::CreateDirectoryW(folder.c_str(), nullptr)) return 3;

    std::vector<Item> items;
    bool prepared = true;
    for (int n = 0; n < count && prepared; ++n) {
        Item item{root + L"\\P" + std::to_wstring(n), folder + L"\\f" + std::to_wstring(n) + L".dll"};
        UniqueRegKey key;
        prepared = ::RegCreateKeyExW(HKEY_CURRENT_USER, item.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     key.Receive(), nullptr) == ERROR_SUCCESS &&
                   ::CopyFileW(fixture.c_str(), item.file.c_str(), FALSE);
        const std::wstring version = L"2.5." + std::to_wstring(n);
        DWORD one = 1;
        ::RegSetValueExW(key.Get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                         static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
        ::RegSetValueExW(key.Get(), L"Installed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        items.push_back(item);
    }

    UniqueLibrary version(::LoadLibraryW(L"version.dll"));
    VersionApi api{
        reinterpret_cast<GetFileVersionInfoSizeFn>(
            reinterpret_cast<void*>(::GetProcAddress(version.Get(), "GetFileVersionInfoSizeW"))),
        reinterpret_cast<GetFileVersionInfoFn>(
            reinterpret_cast<void*>(::GetProcAddress(version.Get(), "GetFileVersionInfoW"))),
        reinterpret_cast<VerQueryValueFn>(reinterpret_cast<void*>(::GetProcAddress(version.Get(), "VerQueryValueW")))};
    prepared = prepared && api.size && api.info && api.query;

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    std::wstring report = L"rounds=" + SignedText(rounds) + L"\nprerequisites=" + SignedText(count) + L"\n";
    struct Measurement {
        const wchar_t* name;
        int kinds;
        int perPrerequisite;
    } measurements[] = {{L"all", kAllKinds, 3},
                        {L"version_value", kVersionValue, 1},
                        {L"compared_value", kComparedValue, 1},
                        {L"file_version", kFileVersion, 1}};
    for (const Measurement& m : measurements) {
        if (!prepared) break;
        SetupConfiguration configuration;
        BuildConfiguration(items, m.kinds, configuration);
        // One untimed round of each: libraries bound, caches filled. Then the
        // rounds alternate, so that neither side gains from running later.
        SearchTask(configuration).Run();
        int plainFound = PlainCalls(items, m.kinds, api);
        std::wstring detectTimes, plainTimes;
        for (int round = 0; round < rounds; ++round) {
            ::QueryPerformanceCounter(&start);
            SearchTask(configuration).Run();
            ::QueryPerformanceCounter(&end);
            detectTimes += (round ? L"," : L"") + Microseconds(start, end, frequency);
            ::QueryPerformanceCounter(&start);
            plainFound = PlainCalls(items, m.kinds, api);
            ::QueryPerformanceCounter(&end);
            plainTimes += (round ? L"," : L"") + Microseconds(start, end, frequency);
        }
        int installed = 0;
        for (const PrerequisiteRecord& record : configuration.Prerequisites) installed += record.State == kStateInstalled;
        const std::wstring name = m.name;
        report += name + L"_criteria=" + SignedText(count * m.perPrerequisite) + L"\n" + name + L"_installed=" +
                  SignedText(installed) + L"\n" + name + L"_plain_found=" + SignedText(plainFound) + L"\n" + name +
                  L"_detect_us=" + detectTimes + L"\n" + name + L"_plain_us=" + plainTimes + L"\n";
    }

    for (const Item& item : items) ::DeleteFileW(item.file.c_str());
    ::RemoveDirectoryW(folder.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
    if (!prepared) return 3;

    return WriteWholeFile(out, ToAnsi(report)) ? 0 : 3;
}
