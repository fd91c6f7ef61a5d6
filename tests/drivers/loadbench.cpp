// loadbench.exe <out.txt> <rounds> <fresh|kept> <settings.ini>...: times, over
// the text of each settings file, parsing it into a document and loading a
// configuration from that document. A round does both for every file in turn,
// so that a busy moment of the machine falls on all of them alike. "fresh"
// starts every load with the special-folder answers forgotten, as a new run of
// the program does; "kept" lets them live from round to round. Writes
// "name=value" lines, the names ending with the file's number (0, 1, ...).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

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

std::wstring Microseconds(double seconds) { return SignedText(static_cast<int64_t>(seconds * 1e6)); }

class Clock {
public:
    Clock() { ::QueryPerformanceFrequency(&frequency_); }
    LARGE_INTEGER Now() const {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        return now;
    }
    double Since(const LARGE_INTEGER& start) const {
        return static_cast<double>(Now().QuadPart - start.QuadPart) / static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_;
};

struct Measured {
    std::wstring text;
    SettingsDocument document;
    size_t loaded = 0;
    double parse = 0;
    double load = 0;
};

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 5) return 2;
    const std::wstring out = argv[1];
    const int rounds = ParseInt(argv[2]) > 0 ? ParseInt(argv[2]) : 1;
    const bool fresh = std::wstring(argv[3]) == L"fresh";
    std::vector<Measured> files(static_cast<size_t>(argc - 4));
    for (size_t i = 0; i < files.size(); ++i) {
        if (!ReadText(argv[4 + i], files[i].text)) return 3;
    }
    ::LocalFree(argv);

    const Clock clock;
    for (int round = 0; round < rounds; ++round) {
        for (Measured& file : files) {
            LARGE_INTEGER start = clock.Now();
            ParseSettingsText(file.document, file.text);
            file.parse += clock.Since(start);

            start = clock.Now();
            if (fresh) ForgetSpecialFolders();
            SetupConfiguration configuration;
            LoadConfiguration(file.document, configuration);
            file.loaded = configuration.Prerequisites.size();
            file.load += clock.Since(start);
        }
    }

    std::wstring report = L"rounds=" + SignedText(rounds) + L"\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const Measured& file = files[i];
        const std::wstring n = SignedText(static_cast<int64_t>(i));
        report += L"sections" + n + L"=" + SignedText(static_cast<int64_t>(file.document.Sections.size())) + L"\n" +
                  L"prerequisites" + n + L"=" + SignedText(static_cast<int64_t>(file.loaded)) + L"\n" +
                  L"parse_us" + n + L"=" + Microseconds(file.parse) + L"\n" +
                  L"load_us" + n + L"=" + Microseconds(file.load) + L"\n";
    }
    std::string narrow = ToAnsi(report);
    UniqueHandle file(::CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 3;
    DWORD written = 0;
    return ::WriteFile(file.Get(), narrow.data(), static_cast<DWORD>(narrow.size()), &written, nullptr) ? 0 : 3;
}
