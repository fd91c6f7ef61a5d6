#include "app/SetupApplication.h"

#include <windows.h>

#include "settings/SettingsDocument.h"
#include "settings/SettingsRecords.h"
#include "support/Handles.h"
#include "support/SetupLog.h"

namespace setup {

namespace {

std::wstring FolderOf(const std::wstring& path) {
    size_t separator = path.rfind(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::wstring BaseNameOf(const std::wstring& path) {
    size_t separator = path.rfind(L'\\');
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

}  // namespace

SetupApplication::SetupApplication() = default;

SetupApplication::~SetupApplication() = default;

void SetupApplication::OnPrerequisitesSelected(const std::wstring&) {}

std::wstring GetModulePath() {
    // Grows past MAX_PATH so that a program in a deep folder still finds its
    // settings file.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::wstring();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= 32768) return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring GetProgramBaseName() { return BaseNameOf(GetModulePath()); }

std::wstring SettingsPathFor(const std::wstring& programPath) {
    std::wstring path = FolderOf(programPath);
    if (path.empty() || path.back() != L'\\') path += L'\\';
    path += BaseNameOf(programPath);
    path += L".ini";
    return path;
}

int SetupApplication::Run() {
    ProgramPath = GetModulePath();
    ProgramFolder = FolderOf(ProgramPath);
    SettingsPath = SettingsPathFor(ProgramPath);

    WIN32_FIND_DATAW entry;
    UniqueFind search(::FindFirstFileW(SettingsPath.c_str(), &entry));
    if (!search) return 0;  // no settings file: nothing is shown, logged or cleaned up
    search.Reset();

    SettingsDocument document;
    LoadSettingsFile(SettingsPath, document, entry.nFileSizeLow);
    RunSequence(document);
    return 0;
}

int ReadLogSetting(const SettingsDocument& document) {
    ChainerSettings chainer;
    if (ReadChainerSection(document, chainer) && !chainer.LogFile.empty()) {
        LoggingEnabled = true;
        ProcessLog().SetLogPath(chainer.LogFile);
    }
    return 0;
}

void SetupApplication::RunSequence(SettingsDocument& document) {
    ReadLogSetting(document);
    // Relative paths of the settings (the log among them) mean the program's folder.
    ::SetCurrentDirectoryW(ProgramFolder.c_str());
}

}  // namespace setup
