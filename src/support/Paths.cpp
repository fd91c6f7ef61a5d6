#include "support/Paths.h"

#include <windows.h>

#include "support/Handles.h"
#include "support/Text.h"

namespace setup {

void AddTrailingBackslash(std::wstring& path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
}

std::wstring GetParentFolder(const std::wstring& path) {
    size_t separator = path.rfind(L'\\');
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

namespace {

// The text a call fills into a buffer of the size it is given (returning the
// length written, the size needed when it does not fit, or 0 on failure),
// grown once when the usual 260 characters are too few; empty on failure.
template <typename Fill>
std::wstring FilledText(Fill fill) {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = fill(static_cast<DWORD>(buffer.size()), &buffer[0]);
    if (length > buffer.size()) {
        buffer.assign(length, L'\0');
        length = fill(static_cast<DWORD>(buffer.size()), &buffer[0]);
        if (length >= buffer.size()) return std::wstring();
    }
    buffer.resize(length);
    return buffer;
}

std::wstring TempPath() {
    return FilledText([](DWORD size, wchar_t* buffer) { return ::GetTempPathW(size, buffer); });
}

// GetFullPathNameW; the text itself when it cannot be resolved.
std::wstring FullPath(const std::wstring& path) {
    if (path.empty()) return path;
    std::wstring full = FilledText(
        [&path](DWORD size, wchar_t* buffer) { return ::GetFullPathNameW(path.c_str(), size, buffer, nullptr); });
    return full.empty() ? path : full;
}

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) {
    std::wstring left = FullPath(a), right = FullPath(b);
    if (left.size() != right.size()) return false;
    if (!left.empty()) {
        ::CharUpperBuffW(&left[0], static_cast<DWORD>(left.size()));
        ::CharUpperBuffW(&right[0], static_cast<DWORD>(right.size()));
    }
    return left == right;
}

std::wstring GetTempFolder() {
    std::wstring folder = TempPath();
    AddTrailingBackslash(folder);
    return folder;
}

bool MakeTempFilePath(const std::wstring& prefix, std::wstring& path) {
    std::wstring folder = TempPath();
    if (folder.empty()) return false;
    wchar_t name[MAX_PATH];
    // The 0 lets the system choose the number and create the file, which is how it proves that the
    // name is free.
    if (::GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, name) == 0) return false;
    ::DeleteFileW(name);
    path = name;
    return true;
}

void ReplaceExtension(std::wstring& path, const std::wstring& ending) {
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return;
    // The dot goes too, so ending must bring its own: C:\a\x.exe with .ini gives C:\a\x.ini.
    path.erase(dot);
    path += ending;
}

void ReplaceInvalidNameChars(std::wstring& name) {
    for (wchar_t& c : name) {
        switch (c) {
            case L'<': case L'>': case L':': case L'"': case L'/': case L'\\': case L'|': case L'?': case L'*':
                c = L'_';
                break;
            default:
                break;
        }
    }
}

bool IsUncPath(const std::wstring& path) {
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?';
}

bool HasLongPathPrefix(const std::wstring& path) { return StartsWith(path, L"\\\\?\\"); }

bool IsAbsolutePath(const std::wstring& path) {
    if (path.size() < 2) return false;
    return (path[0] == L'\\' && path[1] == L'\\') || path[1] == L':';
}

bool PathExists(const std::wstring& path) {
    if (path.empty()) return false;
    if (path[0] != L'\\' && !ContainsChar(path, L':')) return false;
    WIN32_FIND_DATAW entry;
    // FindFirstFileW fails on a path that ends in a backslash, so a folder must be passed without
    // one.
    UniqueFind search(::FindFirstFileW(path.c_str(), &entry));
    return search.Valid();
}

int CountFolderEntries(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search) return 0;
    int count = 0;
    do {
        ++count;
    } while (::FindNextFileW(search.Get(), &entry));
    return count - 2;
}

void ListFixedDrives(std::vector<std::wstring>& drives) {
    drives.clear();
    std::wstring buffer(100, L'\0');
    DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), &buffer[0]);
    if (length > buffer.size()) {  // more drives than fit: ask again with room for all
        buffer.assign(length + 1, L'\0');
        length = ::GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), &buffer[0]);
        if (length >= buffer.size()) return;
    }
    for (size_t i = 0; i < length && buffer[i] != 0;) {
        std::wstring root(&buffer[i]);
        if (::GetDriveTypeW(root.c_str()) == DRIVE_FIXED) drives.push_back(root);
        i += root.size() + 1;
    }
}

void SplitPath(const std::wstring& path, std::vector<std::wstring>& components) {
    components.clear();
    std::wstring head;
    std::wstring rest = path;
    if (HasLongPathPrefix(path)) {
        head = L"\\\\?\\";
        rest = path.substr(4);
    }
    // The search skips the two leading backslashes of a UNC path, so \\server\share\x gives
    // \\server, share and x. After a long-path prefix the drive joins the head: \\?\C:\a gives
    // \\?\C: and a.
    size_t separator = rest.find(L'\\', IsUncPath(rest) ? 2 : 0);
    if (separator == std::wstring::npos) {
        head += rest;
        rest.clear();
    } else {
        head += rest.substr(0, separator);
        rest = rest.substr(separator + 1);
    }
    if (!head.empty()) components.push_back(head);
    for (std::wstring& piece : SplitText(rest, L"\\")) components.push_back(std::move(piece));
}

std::wstring NormalizePath(const std::wstring& path) {
    std::vector<std::wstring> components;
    SplitPath(path, components);
    std::wstring result;
    for (std::wstring& component : components) {
        // A component made up only of spaces and dots shrinks to nothing, yet leaves no doubled
        // backslash, because none is added after an existing one.
        if (!result.empty() && result.back() != L']') AddTrailingBackslash(result);
        size_t end = component.size();
        while (end > 0 && (component[end - 1] == L' ' || component[end - 1] == L'.')) --end;
        result.append(component, 0, end);
    }
    return result;
}

unsigned long CreateFolderTree(const std::wstring& path) {
    if (PathExists(path)) return 0;
    const bool unc = IsUncPath(path);
    std::vector<std::wstring> components;
    SplitPath(path, components);
    if (components.empty()) return ERROR_INVALID_NAME;  // no caller passes such a path

    std::wstring current = components[0];
    DWORD error = 0;
    // Starts below the drive or server and stops before the file name: C:\a\b\f.txt makes C:\a,
    // then C:\a\b. With only two components there is nothing to make.
    for (size_t i = 1; i + 1 < components.size(); ++i) {
        std::wstring next = current + L"\\" + components[i];
        if (!::CreateDirectoryW(next.c_str(), nullptr)) {
            error = ::GetLastError();
            // A level that exists is normal. On a UNC path other errors do not stop the walk
            // either, since the share at i = 1 cannot be made as a folder.
            if (error != ERROR_ALREADY_EXISTS && !unc) {
                // Undo the one level made just above the failing folder, when
                // it is not the first component's own child.
                if (i >= 2) ::RemoveDirectoryW(current.c_str());
                break;
            }
        }
        current = next;
    }
    return error == ERROR_ALREADY_EXISTS ? 0 : error;
}

void RemoveEmptyFolders(const std::wstring& folder, const std::wstring& root) {
    std::wstring effectiveRoot = root;
    if (!effectiveRoot.empty() && effectiveRoot.back() == L'\\') effectiveRoot.pop_back();
    std::wstring current = folder;
    while (current.size() > effectiveRoot.size()) {
        std::wstring parent = GetParentFolder(current);
        // A bare drive such as C: has no parent, which ends the climb even when root is empty.
        if (parent.empty()) break;
        ::RemoveDirectoryW(current.c_str());
        current = parent;
    }
}

}  // namespace setup
