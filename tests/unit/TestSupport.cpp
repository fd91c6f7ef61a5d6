#include "TestSupport.h"

#include <shellapi.h>

#include <cstdlib>
#include <regex>

#include "detect/Properties.h"
#include "support/Handles.h"

namespace setup::test {

std::wstring WindowsPath(const std::string& linuxPath) {
    std::wstring result = L"Z:";
    // Going through unsigned char keeps bytes above 127 from being sign-extended. Each byte
    // becomes one character, without UTF-8 decoding: "/a/b" gives "Z:\a\b".
    for (char c : linuxPath) result += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return result;
}

std::wstring BuildPath(const std::wstring& relative) { return WindowsPath(SETUP_BUILD_DIR) + L"\\" + relative; }
std::wstring HelperPath(const std::wstring& name) { return BuildPath(L"helpers\\" + name); }
std::wstring SetupExePath() { return BuildPath(L"setup.exe"); }

TempFolder::TempFolder(const std::wstring& hint) {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // Shared by all folders of the process and raised atomically, so two threads never get the
    // same number. The process id separates programs that run at once.
    static LONG counter = 0;
    for (;;) {
        path_ = std::wstring(temp) + L"ut-" + hint + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::InterlockedIncrement(&counter)) + L"-" + std::to_wstring(::GetTickCount());
        if (::CreateDirectoryW(path_.c_str(), nullptr)) break;
        // Only a name already taken is worth another try. Any other error would repeat without
        // end, so the loop stops and path_ names a folder that was not created.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    UniqueFind search(::FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (search) {
        do {
            std::wstring name = entry.cFileName;
            // Following ".." would carry the deletion out of the folder. In a do loop, continue
            // still evaluates the condition, so the search moves on.
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Uses the attributes found by the search; those on disk have just been reset, because
            // DeleteFileW refuses read-only files.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(search.Get(), &entry));
    }
    // The search handle keeps the folder in use, so it has to be closed before the folder can be
    // removed.
    search.Reset();
    ::RemoveDirectoryW(path.c_str());
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!file) return false;
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked for counts as a failure.
    return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string ReadBytes(const std::wstring& path) {
    // Sharing for writing lets a file be read while another handle still has it open for writing.
    // A missing file and an empty one give the same result.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::string();
    std::string bytes;
    char buffer[65536];
    // At the end of a file ReadFile succeeds with zero bytes, so the loop has to check the count
    // as well as the result.
    DWORD read = 0;
    while (::ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    return bytes;
}

// True for folders as well as files.
bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Utf16Bytes(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t c : text) {
        // Low byte first: U+FEFF becomes FF FE.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

std::wstring FromUtf16(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size() / 2);
    // Testing i + 1 drops an unpaired last byte, so five bytes give two characters.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::wstring ReadUtf16File(const std::wstring& path) {
    const std::string bytes = ReadBytes(path);
    // compare shortens its range to the string's length, so an empty or one-byte file is simply
    // unmarked and substr(2) is not reached.
    const bool marked = bytes.compare(0, 2, "\xFF\xFE", 2) == 0;
    return FromUtf16(marked ? bytes.substr(2) : bytes);
}

bool WriteUtf16File(const std::wstring& path, const std::wstring& text) {
    return WriteBytes(path, std::string("\xFF\xFE", 2) + Utf16Bytes(text));
}

std::string Narrow(const std::wstring& text) {
    // WideCharToMultiByte treats a length of zero as an error, so empty text is handled here.
    if (text.empty()) return std::string();
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length, nullptr,
                          nullptr);
    return result;
}

std::string JsonField(const std::string& record, const std::string& name) {
    std::smatch match;
    // The name goes into the pattern unescaped, so it must not contain characters special to
    // regular expressions. Group 1 is the whole value; group 2 is the inside of a string and stays
    // unmatched for a number.
    std::regex pattern("\"" + name + "\": (\"((?:[^\"\\\\]|\\\\.)*)\"|-?\\d+)");
    if (!std::regex_search(record, match, pattern)) return "<missing>";
    if (!match[2].matched) return match[1].str();
    // The helpers write every character outside printable ASCII as a
    // backslash-u escape of its UTF-16 unit.
    const std::string value = match[2].str();
    // Collected as UTF-16 first, so that two escapes forming a surrogate pair become one character
    // when Narrow converts them.
    std::wstring text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 >= value.size()) {
            text += static_cast<wchar_t>(static_cast<unsigned char>(value[i]));
        } else if (value[++i] == 'u' && i + 4 < value.size()) {
            text += static_cast<wchar_t>(std::strtoul(value.substr(i + 1, 4).c_str(), nullptr, 16));
            // Moves to the last of the four digits; the loop's own increment then goes beyond it.
            i += 4;
        } else {
            text += static_cast<wchar_t>(value[i]);
        }
    }
    return Narrow(text);
}

namespace {

const wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

}  // namespace

MovedFavorites::MovedFavorites() {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return;
    char data[2 * MAX_PATH + 2];
    DWORD size = sizeof(data);
    // The type and raw bytes are kept as they are, terminator included, so the destructor can
    // write back exactly the same value.
    had_ = ::RegQueryValueExW(key.Get(), L"Favorites", nullptr, &type_, reinterpret_cast<BYTE*>(data), &size) ==
           ERROR_SUCCESS;
    if (had_) value_.assign(data, size);
}

MovedFavorites::~MovedFavorites() {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
        // Without a saved value the entry is deleted, since leaving it would keep the moved folder
        // in force after the test.
        if (had_) {
            ::RegSetValueExW(key.Get(), L"Favorites", 0, type_, reinterpret_cast<const BYTE*>(value_.data()),
                             static_cast<DWORD>(value_.size()));
        } else {
            ::RegDeleteValueW(key.Get(), L"Favorites");
        }
    }
    // Folder answers remembered during the move would otherwise still point to the test's folder.
    ForgetSpecialFolders();
}

bool MovedFavorites::MoveTo(const std::wstring& folder) {
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, KEY_SET_VALUE, key.Receive()) != ERROR_SUCCESS)
        return false;
    // The registry counts bytes and expects the terminating zero to be included, hence the added
    // character and the multiplication.
    return ::RegSetValueExW(key.Get(), L"Favorites", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                            static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

SearchCriterion Criterion(int32_t type, const std::wstring& text, const std::wstring& verMin,
                          const std::wstring& verMax, const std::wstring& ref, const std::wstring& cmdLine) {
    SearchCriterion criterion;
    criterion.SearchType = type;
    criterion.SearchString = text;
    criterion.VerMin = verMin;
    criterion.VerMax = verMax;
    criterion.RefContent = ref;
    criterion.SearchCmdLine = cmdLine;
    return criterion;
}

}  // namespace setup::test
