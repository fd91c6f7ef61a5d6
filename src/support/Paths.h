// Path and file-system functions shared by every component. Paths are Windows
// paths with the backslash as the only separator; the slash is an ordinary
// character. Nothing here logs or shows anything.
#pragma once

#include <string>
#include <vector>

namespace setup {

// Appends one backslash unless the path is empty or already ends with one.
void AddTrailingBackslash(std::wstring& path);
// The text before the last backslash; empty when there is none (C: gives "").
std::wstring GetParentFolder(const std::wstring& path);
// The temporary folder with a final backslash; empty when it cannot be had.
std::wstring GetTempFolder();
// A unique name in the temporary folder (GetTempFileNameW with prefix; the
// empty file it makes is deleted at once). False, path unchanged, on failure.
bool MakeTempFilePath(const std::wstring& prefix, std::wstring& path);
// Cuts the path at its last dot (anywhere, folders included) and appends the
// new ending; a path without a dot stays as it is.
void ReplaceExtension(std::wstring& path, const std::wstring& ending);
// Each of < > : " / \ | ? * becomes "_".
void ReplaceInvalidNameChars(std::wstring& name);
// At least three characters, two backslashes, and a third that is not "?".
bool IsUncPath(const std::wstring& path);
// Begins with "\\?\".
bool HasLongPathPrefix(const std::wstring& path);
// At least two characters, and two leading backslashes or a colon second.
bool IsAbsolutePath(const std::wstring& path);
// Whether two paths name one file as the file system resolves them: each is
// made full (GetFullPathNameW: ".", ".." and repeated or forward separators
// resolved, a relative path taken against the current folder), and the two
// are compared without regard to case. A path that cannot be made full is
// compared as written.
bool SamePath(const std::wstring& a, const std::wstring& b);
// Whether FindFirstFileW finds anything; relative paths (neither a leading
// backslash nor a colon anywhere) never exist here.
bool PathExists(const std::wstring& path);
// Entries listed in the folder, minus two for "." and ".."; 0 when nothing can
// be listed. A drive root lists no "." and "..", so it gives two less.
int CountFolderEntries(const std::wstring& folder);
// The roots (C:\ and the like) of the fixed drives, in the system's order.
void ListFixedDrives(std::vector<std::wstring>& drives);

// Components of a path, the drive, server or "\\?\" part being the first one;
// a leading single backslash is lost. See the examples in the tests.
void SplitPath(const std::wstring& path, std::vector<std::wstring>& components);
// Rejoins the components with single backslashes, without one after a "]"
// (an expanded folder reference ends with its own), each component losing its
// trailing spaces and dots.
std::wstring NormalizePath(const std::wstring& path);
// Creates the folders of a file's path (its last component is the file).
// Win32 error code: 0 when they exist or were made.
unsigned long CreateFolderTree(const std::wstring& path);
// Removes folder and then its parents, each only when empty, for as long as
// they are longer than root (without one trailing backslash).
void RemoveEmptyFolders(const std::wstring& folder, const std::wstring& root);

}  // namespace setup
