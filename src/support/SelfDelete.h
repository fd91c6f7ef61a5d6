// Clean-up at exit: the listed files under the clean-up root and the settings
// file are deleted, and the program's own executable and the folders between
// its folder and the root are handed to self-deleting batch files, which retry
// until their target can be removed (a running program cannot delete itself)
// or about a minute has passed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace setup {

// One target of a self-deleting batch file.
struct SelfDeleteRecord {
    std::string ShortPath;  // 8.3 path in the thread's ANSI code page
    std::wstring LongPath;  // the path as given
    bool IsFolder = false;  // rd for a folder, del for a file
};

// What the clean-up at exit works on; filled once when the run starts.
struct CleanupLists {
    std::wstring CleanupRoot;
    std::vector<std::wstring> CleanupFileList;
    std::vector<std::unique_ptr<SelfDeleteRecord>> SelfDeleteRecords;
};

// Whether path lies under root: it begins with root and, unless root ends with
// a backslash, a backslash follows it (so C:\rootx\f is not under C:\root).
// Every path lies under an empty root.
bool LiesUnderRoot(const std::wstring& path, const std::wstring& root);

// Fills the lists from the PREREQ_CHAINER values: the existing listed files
// under the root (U+0001-separated, empty pieces skipped), the settings file,
// a record for the program, and records for its folder and each parent that
// lies under the root, up to but not including the root.
void FillCleanupLists(CleanupLists& lists, const std::wstring& cleanupFiles, const std::wstring& cleanupFolders,
                      const std::wstring& programPath, const std::wstring& settingsPath);

// Appends a record unless one with the same LongPath exists.
void AddSelfDeleteRecord(CleanupLists& lists, const std::wstring& path, bool isFolder);
// Sets both paths of a record; an empty path empties them; a path without a
// short form (one that does not exist) leaves the record unchanged.
void SetSelfDeletePath(SelfDeleteRecord& record, const std::wstring& path);

// Deletes the listed files and the folders they leave empty, then starts the
// batch files; a folder that still holds more than its pending entry is left
// alone, and so is every folder above one that was left alone.
void CleanupOnExit(CleanupLists& lists);

// The batch text for a record and a batch path (ANSI). A "%" in a path is
// doubled so that cmd does not take it for a variable.
std::string SelfDeleteBatchText(const SelfDeleteRecord& record, const std::string& batchPath);
// Writes the batch file into the temporary folder and starts it hidden.
void RunSelfDelete(const SelfDeleteRecord& record);

}  // namespace setup
