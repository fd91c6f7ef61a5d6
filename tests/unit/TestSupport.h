// Shared fixtures of the unit tests: Windows paths of the build's files,
// throw-away folders, whole-file reads and writes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "detect/SearchCriterion.h"

namespace setup::test {

// The Windows path (Z:\...) of a Linux path.
std::wstring WindowsPath(const std::string& linuxPath);
// The build folder and a helper program built into it (helpers\name).
std::wstring BuildPath(const std::wstring& relative);
std::wstring HelperPath(const std::wstring& name);
std::wstring SetupExePath();

// A fresh, empty folder under the temporary folder, removed with everything in
// it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& hint = L"t");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void RemoveTree(const std::wstring& path);

bool WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

// Little-endian UTF-16 bytes of a text, without byte-order mark.
std::string Utf16Bytes(const std::wstring& text);
// The text of little-endian UTF-16 bytes, a byte-order mark included as it
// is; an odd last byte is left out.
std::wstring FromUtf16(const std::string& bytes);
// The text of a UTF-16LE file such as the log, after its byte-order mark
// (the tests that care check the mark themselves); empty when unreadable.
std::wstring ReadUtf16File(const std::wstring& path);
// Writes a settings file as the packager's tools do: BOM, UTF-16LE.
bool WriteUtf16File(const std::wstring& path, const std::wstring& text);

// A search criterion with the fields the tables of cases set.
SearchCriterion Criterion(int32_t type, const std::wstring& text, const std::wstring& verMin = L"",
                          const std::wstring& verMax = L"", const std::wstring& ref = L"",
                          const std::wstring& cmdLine = L"");

std::string Narrow(const std::wstring& text);  // UTF-8, for test messages

// One field of a JSON line such as probe.exe records: a string (unescaped, as
// UTF-8) or a number, as text; "<missing>" when the line has no such field.
std::string JsonField(const std::string& record, const std::string& name);

// The user's Favorites folder, moved the way an installer moves a shell
// folder (its value under "User Shell Folders", which the shell reads at every
// question) and put back when the object goes, with the program's kept folder
// answers forgotten. The test programs that move it or ask for it never run
// at the same time (a resource lock in UnitTests.cmake).
class MovedFavorites {
public:
    MovedFavorites();
    ~MovedFavorites();
    MovedFavorites(const MovedFavorites&) = delete;
    MovedFavorites& operator=(const MovedFavorites&) = delete;
    bool MoveTo(const std::wstring& folder);

private:
    DWORD type_ = 0;
    std::string value_;
    bool had_ = false;
};

}  // namespace setup::test
