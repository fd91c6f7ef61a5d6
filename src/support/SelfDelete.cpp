#include "support/SelfDelete.h"

#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "support/ComAndControls.h"
#include "support/Handles.h"
#include "support/Paths.h"
#include "support/Text.h"

namespace setup {

namespace {

std::string EscapePercent(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

std::wstring WithoutTrailingBackslash(const std::wstring& path) {
    return !path.empty() && path.back() == L'\\' ? path.substr(0, path.size() - 1) : path;
}

}  // namespace

bool LiesUnderRoot(const std::wstring& path, const std::wstring& root) {
    if (root.empty()) return true;
    if (!StartsWith(path, root)) return false;
    return root.back() == L'\\' || (path.size() > root.size() && path[root.size()] == L'\\');
}

void SetSelfDeletePath(SelfDeleteRecord& record, const std::wstring& path) {
    if (path.empty()) {
        record.ShortPath.clear();
        record.LongPath.clear();
        return;
    }
    DWORD length = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length == 0) return;
    std::wstring shortPath(length, L'\0');
    DWORD written = ::GetShortPathNameW(path.c_str(), &shortPath[0], length);
    if (written == 0 || written >= length) return;
    shortPath.resize(written);
    record.ShortPath = ToAnsi(shortPath);
    record.LongPath = path;
}

void AddSelfDeleteRecord(CleanupLists& lists, const std::wstring& path, bool isFolder) {
    for (const auto& record : lists.SelfDeleteRecords) {
        if (record->LongPath == path) return;
    }
    auto record = std::make_unique<SelfDeleteRecord>();
    record->IsFolder = isFolder;
    SetSelfDeletePath(*record, path);
    lists.SelfDeleteRecords.push_back(std::move(record));
}

void FillCleanupLists(CleanupLists& lists, const std::wstring& cleanupFiles, const std::wstring& cleanupFolders,
                      const std::wstring& programPath, const std::wstring& settingsPath) {
    lists.CleanupRoot = cleanupFolders;
    for (const std::wstring& path : SplitText(cleanupFiles, L"\x01")) {
        if (path.empty()) continue;  // runs of separators count as one
        if (PathExists(path) && LiesUnderRoot(path, lists.CleanupRoot)) lists.CleanupFileList.push_back(path);
    }
    lists.CleanupFileList.push_back(settingsPath);
    AddSelfDeleteRecord(lists, programPath, false);
    if (!LiesUnderRoot(programPath, lists.CleanupRoot)) return;
    // A drive itself ("C:") is never a target: it cannot be removed, and its
    // short path would name the drive's current folder instead.
    const size_t rootLength = WithoutTrailingBackslash(lists.CleanupRoot).size();
    for (std::wstring folder = GetParentFolder(programPath);
         folder.size() > rootLength && !GetParentFolder(folder).empty(); folder = GetParentFolder(folder)) {
        AddSelfDeleteRecord(lists, folder, true);
    }
}

void CleanupOnExit(CleanupLists& lists) {
    for (const std::wstring& path : lists.CleanupFileList) {
        ::DeleteFileW(path.c_str());
        RemoveEmptyFolders(GetParentFolder(path), lists.CleanupRoot);
    }
    // Records run from the program outwards. Once a folder is left alone, the
    // folders above it can never become empty, so their batch files (which
    // would only retry in vain) are not made either.
    bool folderLeftAlone = false;
    for (auto& record : lists.SelfDeleteRecords) {
        if (record->IsFolder && folderLeftAlone) {
            SetSelfDeletePath(*record, L"");
        } else {
            const int allowed = ::PathIsDirectoryW(record->LongPath.c_str()) ? 1 : 0;
            if (!record->LongPath.empty() && CountFolderEntries(record->LongPath) > allowed) {
                SetSelfDeletePath(*record, L"");
                if (record->IsFolder) folderLeftAlone = true;
            }
        }
        RunSelfDelete(*record);
        record.reset();
    }
    lists.SelfDeleteRecords.clear();
}

std::string SelfDeleteBatchText(const SelfDeleteRecord& record, const std::string& batchPath) {
    const std::string target = "\"" + EscapePercent(record.ShortPath) + "\"";
    const std::string batch = "\"" + EscapePercent(batchPath) + "\"";
    // A target that never goes (read-only media, a share without delete
    // rights, a file another program keeps open) must not keep a hidden cmd
    // spinning until logoff: about a second between attempts, and after 60
    // of them the batch gives up and deletes itself. ping is the pause
    // because timeout does not wait in a batch without a console.
    return "@echo off \r\n"
           "ATTRIB -r " + target + " \r\n"
           "set /a tries=0 \r\n"
           ":try \r\n"
           "if %tries% GTR 0 ping -n 2 127.0.0.1 >nul \r\n"
           "set /a tries+=1 \r\n" +
           std::string(record.IsFolder ? "rd " : "del ") + target + " \r\n"
           "if exist " + target + " if %tries% LSS 60 goto try\r\n"
           "ATTRIB -r " + batch + " \r\n"
           "del " + batch + " | cls";
}

void RunSelfDelete(const SelfDeleteRecord& record) {
    if (record.ShortPath.empty()) return;
    std::wstring batchPath;
    // Without a unique temporary name there is no safe place for the batch.
    if (!MakeTempFilePath(L"EXE", batchPath)) return;
    batchPath += L".bat";
    UniqueHandle file(::CreateFileW(batchPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string text = SelfDeleteBatchText(record, ToAnsi(batchPath));
    DWORD written = 0;
    ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    file.Reset();
    const std::wstring folder = GetParentFolder(record.LongPath);
    StartComAndControls();
    ::ShellExecuteW(nullptr, L"open", batchPath.c_str(), nullptr, folder.c_str(), SW_HIDE);
}

}  // namespace setup
