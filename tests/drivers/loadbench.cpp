// loadbench.exe <settings.ini> <out.txt> <rounds>: times, over the same
// settings text, parsing it into a document and loading a configuration from
// that document, each repeated rounds times. Writes "name=value" lines.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "detect/Properties.h"
#include "settings/SetupConfiguration.h"
#include "support/Handles.h"
#include "support/Text.h"

using namespace setup;

namespace {

// The file's text after its byte-order mark, as the program reads it.
bool ReadText(const std::wstring& path, std::wstring& text) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD size = ::GetFileSize(file.Get(), nullptr);
    if (size == INVALID_FILE_SIZE || size <= 2) return false;
    std::string bytes(size, '\0');
    DWORD read = 0;
    if (!::ReadFile(file.Get(), &bytes[0], size, &read, nullptr) || read != size) return false;
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (size - 2) / 2);
    return true;
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end, const LARGE_INTEGER& frequency) {
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::wstring Microseconds(double seconds) { return SignedText(static_cast<int64_t>(seconds * 1e6)); }

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 4) return 2;
    const std::wstring settings = argv[1];
    const std::wstring out = argv[2];
    const int rounds = ParseInt(argv[3]) > 0 ? ParseInt(argv[3]) : 1;
    ::LocalFree(argv);

    std::wstring text;
    if (!ReadText(settings, text)) return 3;

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);

    SettingsDocument document;
    ::QueryPerformanceCounter(&start);
    for (int round = 0; round < rounds; ++round) ParseSettingsText(document, text);
    ::QueryPerformanceCounter(&end);
    const double parse = Seconds(start, end, frequency);

    size_t loaded = 0;
    ::QueryPerformanceCounter(&start);
    for (int round = 0; round < rounds; ++round) {
        // Each round loads as a fresh run would: its first folder reference asks the shell.
        ForgetSpecialFolders();
        SetupConfiguration configuration;
        LoadConfiguration(document, configuration);
        loaded = configuration.Prerequisites.size();
    }
    ::QueryPerformanceCounter(&end);
    const double load = Seconds(start, end, frequency);

    std::wstring report = L"rounds=" + SignedText(rounds) + L"\nsections=" +
                          SignedText(static_cast<int64_t>(document.Sections.size())) + L"\nprerequisites=" +
                          SignedText(static_cast<int64_t>(loaded)) + L"\nparse_us=" + Microseconds(parse) +
                          L"\nload_us=" + Microseconds(load) + L"\n";
    std::string narrow = ToAnsi(report);
    UniqueHandle file(::CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 3;
    DWORD written = 0;
    return ::WriteFile(file.Get(), narrow.data(), static_cast<DWORD>(narrow.size()), &written, nullptr) ? 0 : 3;
}
