// sysinfo.exe <out.json> [language list]: what the program knows about the
// running Windows, for tests that run it under several Windows versions and
// system languages (Wine takes both per program or from the environment).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "../helpers/JsonLines.h"
#include "detect/SystemInfo.h"
#include "support/Handles.h"
#include "support/SetupLog.h"
#include "support/Text.h"

using namespace setup;

namespace {

using setup::testing::JsonString;

// Returns std::string because the optional members below add a literal directly to the result, and
// two char pointers cannot be added.
std::string Bool(bool value) { return setup::testing::JsonBool(value); }

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 2) return 2;
    OSVERSIONINFOEXW info = {};
    // GetVersionExW tells the extended structure from the shorter one by this size; service pack
    // and product type exist only in the extended one.
    info.dwOSVersionInfoSize = sizeof(info);
    ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    // Text goes through JsonString, which adds the quotes and escapes; numbers and booleans stay
    // bare. {6, 1, 0, 0} is Windows 7's version, 6.1.
    std::string json = "{\"display_name\": " + JsonString(GetOsDisplayName()) +
                       ", \"kind\": " + std::to_string(GetOsKind()) +
                       ", \"major\": " + std::to_string(info.dwMajorVersion) +
                       ", \"minor\": " + std::to_string(info.dwMinorVersion) +
                       ", \"build\": " + std::to_string(info.dwBuildNumber) +
                       ", \"service_pack\": " + std::to_string(info.wServicePackMajor) +
                       ", \"product_type\": " + std::to_string(info.wProductType) +
                       ", \"csd\": " + JsonString(info.szCSDVersion) +
                       ", \"at_least_7\": " + Bool(OsVersionAtLeast({6, 1, 0, 0})) +
                       ", \"vista_or_later\": " + Bool(IsVistaOrLater()) +
                       ", \"language\": " + std::to_string(::GetSystemDefaultLangID()) +
                       ", \"language_text\": " + JsonString(LanguageDisplayText(::GetSystemDefaultLangID())) +
                       ", \"os_line\": " + JsonString(FormatOsVersionLine());
    if (argc >= 3) json += ", \"language_allowed\": " + Bool(LanguageAllowed(argv[2]));
    // The arguments are positional and fill OsAllowed from the last parameter backwards: with
    // "out.json L A B" argc is 5, A is passed third here and B second in the next call.
    if (argc >= 4) json += ", \"os_allowed_nt64\": " + Bool(OsAllowed(L"", L"", argv[3]));
    if (argc >= 5) json += ", \"os_allowed_nt\": " + Bool(OsAllowed(L"", argv[4], L""));
    json += "}";
    // argv[1] points into the block that LocalFree releases, so the write must come first.
    setup::testing::WriteWholeFile(argv[1], json);
    ::LocalFree(argv);
    return 0;
}
