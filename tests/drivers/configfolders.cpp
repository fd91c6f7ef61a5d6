// configfolders.exe <settings.ini> <out.txt>: loads a configuration from the
// settings file and asks for its download and extraction folders, twice each
// and once more from a second configuration, so that a test can see the
// once-per-process resolution. Writes "name=value" lines as UTF-16LE.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "settings/SetupConfiguration.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Process.h"

using namespace setup;

// Exit codes: 2 when an argument is missing, 3 when the output file cannot be opened or fully
// written, otherwise 0.
int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    // Both arguments are copied because the block that argv points to is freed right after.
    const std::wstring settings = argv[1];
    const std::wstring out = argv[2];
    ::LocalFree(argv);

    SettingsDocument document;
    LoadSettingsFile(settings, document, QueryFileSize(settings));
    SetupConfiguration configuration;
    LoadConfiguration(document, configuration);

    // The text starts with the byte order mark; wchar_t has two bytes on Windows, so the string's
    // memory can be written out unchanged.
    std::wstring text = L"\xFEFF";
    auto add = [&text](const wchar_t* name, const std::wstring& value) { text += std::wstring(name) + L"=" + value + L"\n"; };
    add(L"temp", GetTempFolder());
    add(L"default", DefaultProductFolder(configuration));
    // Read before any folder getter gets the configuration, so it shows the loaded value; the
    // "_stored" lines show the fields after the calls.
    add(L"extraction_read", configuration.GeneralOptions.ExtractionFolder);
    add(L"download", GetDownloadFolder(configuration));
    add(L"download_stored", configuration.GeneralOptions.DownloadFolder);
    add(L"extraction", GetExtractionFolder(configuration));
    add(L"extraction_stored", configuration.GeneralOptions.ExtractionFolder);

    // Both fields change after the first answers, so "_again" lines that repeat those answers show
    // that the new values were not consulted.
    configuration.GeneralOptions.DownloadFolder = L"C:\\changed";
    configuration.GeneralOptions.ExtractionFolder = L"";
    add(L"download_again", GetDownloadFolder(configuration));
    add(L"extraction_again", GetExtractionFolder(configuration));

    // This one is not loaded from the file and has just a product code, so its lines show whether
    // the first answers carry over.
    SetupConfiguration second;
    second.GeneralOptions.DefaultProdCode = L"Second";
    add(L"download_second", GetDownloadFolder(second));
    add(L"extraction_second", GetExtractionFolder(second));

    UniqueHandle file(::CreateFileW(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 3;
    DWORD written = 0;
    // The count is in bytes without a terminator: 10 characters make 20.
    const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    return ::WriteFile(file.Get(), text.data(), bytes, &written, nullptr) && written == bytes ? 0 : 3;
}
