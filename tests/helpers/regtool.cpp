// regtool.exe <out.json> <command> <view 32|64> <key> [...]
//   query  <view> <ROOT\key>                      values (type, hex data) and subkeys
//   set    <view> <ROOT\key> <name|@> <kind> <data>  kind: sz expand multi(|-separated)
//                                                 dword qword binary(hex)
//   delete <view> <ROOT\key>                      the key and everything below it
//   deletevalue <view> <ROOT\key> <name|@>
// Writes a JSON object to out.json; exit code 0 unless the arguments are wrong.
// The tests read the registry through this tool to see exact types and bytes
// in both registry views.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

using setup::testing::JsonString;
using setup::testing::WriteWholeFile;

namespace {

// Each byte becomes two lowercase digits, high half first, so 0x1F gives "1f". A size of 0 gives
// an empty string without touching data.
std::string Hex(const BYTE* data, DWORD size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (DWORD i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Cuts at the first backslash only: "HKLM\Software\X" gives HKEY_LOCAL_MACHINE and "Software\X".
// Without a backslash sub is empty, which names the root itself. Root names match in any case. On
// false, root has not been set, so the caller must not use it.
bool SplitKey(const std::wstring& path, HKEY& root, std::wstring& sub) {
    size_t slash = path.find(L'\\');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(0, slash);
    sub = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
    if (!_wcsicmp(name.c_str(), L"HKLM") || !_wcsicmp(name.c_str(), L"HKEY_LOCAL_MACHINE")) root = HKEY_LOCAL_MACHINE;
    else if (!_wcsicmp(name.c_str(), L"HKCU") || !_wcsicmp(name.c_str(), L"HKEY_CURRENT_USER")) root = HKEY_CURRENT_USER;
    else if (!_wcsicmp(name.c_str(), L"HKCR") || !_wcsicmp(name.c_str(), L"HKEY_CLASSES_ROOT")) root = HKEY_CLASSES_ROOT;
    else if (!_wcsicmp(name.c_str(), L"HKU") || !_wcsicmp(name.c_str(), L"HKEY_USERS")) root = HKEY_USERS;
    else if (!_wcsicmp(name.c_str(), L"HKCC") || !_wcsicmp(name.c_str(), L"HKEY_CURRENT_CONFIG")) root = HKEY_CURRENT_CONFIG;
    else return false;
    return true;
}

// The reverse of Hex: each pair of digits makes one byte, with no separators between pairs. An odd
// digit at the end is dropped, so "0aff1" gives 0A FF.
std::vector<BYTE> FromHex(const std::wstring& hex) {
    std::vector<BYTE> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<BYTE>(wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    // Every command needs at least output file, command, view and key. Those that take more test
    // argc themselves and otherwise fall through to the last return.
    if (argc < 5) return 2;
    std::wstring out = argv[1], command = argv[2];
    // Only the exact text "32" selects the 32-bit view. The flag must go into every open, create
    // and delete below, or the call could reach the other view's copy of the key.
    REGSAM view = wcscmp(argv[3], L"32") == 0 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    HKEY root;
    std::wstring sub;
    if (!SplitKey(argv[4], root, sub)) return 2;

    if (command == L"query") {
        HKEY key;
        LONG rc = ::RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ | view, &key);
        // A key that does not open is an answer to the query, not a failure of the tool, hence
        // exit code 0. The error number tells a missing key from, say, a denied one.
        if (rc != ERROR_SUCCESS) {
            WriteWholeFile(out, "{\"exists\": false, \"error\": " + std::to_string(rc) + "}");
            return 0;
        }
        std::string json = "{\"exists\": true, \"values\": [";
        for (DWORD i = 0;; ++i) {
            wchar_t name[16384];
            // nameLength goes in as the capacity of the buffer and comes out as the length of the
            // name, so it must be set afresh before each call.
            DWORD nameLength = 16384, type = 0, size = 0;
            // The first call passes no data buffer and only learns the size; the second one
            // fetches the bytes.
            if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
            // The spare byte gives an empty value a real buffer too. It is never reported, because
            // dataSize starts at size and Hex uses what the call returns.
            std::vector<BYTE> data(size + 1);
            nameLength = 16384;
            DWORD dataSize = size;
            ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &dataSize);
            json += std::string(i ? ", " : "") + "{\"name\": " + JsonString(std::wstring(name, nameLength)) +
                    ", \"type\": " + std::to_string(type) + ", \"data\": \"" + Hex(data.data(), dataSize) + "\"}";
        }
        json += "], \"subkeys\": [";
        // Key names have at most 255 characters, so 256 leaves room for the terminator.
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameLength = 256;
            if (::RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            json += std::string(i ? ", " : "") + JsonString(name);
        }
        json += "]}";
        ::RegCloseKey(key);
        WriteWholeFile(out, json);
        return 0;
    }
    if (command == L"set" && argc >= 8) {
        // The registry knows a key's default value by the empty name; "@" stands for it on the
        // command line.
        std::wstring name = wcscmp(argv[5], L"@") == 0 ? L"" : argv[5];
        std::wstring kind = argv[6], data = argv[7];
        HKEY key;
        // Opens the key if it exists, else creates it along with missing parents. A failure skips
        // the write and ends up as the result.
        LONG rc = ::RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
        if (rc == ERROR_SUCCESS) {
            std::vector<BYTE> bytes;
            DWORD type = REG_SZ;
            if (kind == L"sz" || kind == L"expand") {
                type = kind == L"sz" ? REG_SZ : REG_EXPAND_SZ;
                // The + 1 stores the terminator with the text, and the size counts bytes: "ab"
                // becomes 6 bytes.
                bytes.assign(reinterpret_cast<const BYTE*>(data.c_str()),
                             reinterpret_cast<const BYTE*>(data.c_str() + data.size() + 1));
            } else if (kind == L"multi") {
                type = REG_MULTI_SZ;
                std::wstring multi = data;
                // Each bar becomes a terminator. "a|b" turns into a, 0, b; the pushed 0 ends the
                // last string, and the + 1 below takes in the string's own terminator, which ends
                // the list: 5 characters, 10 bytes.
                for (auto& c : multi) if (c == L'|') c = 0;
                multi.push_back(0);
                bytes.assign(reinterpret_cast<const BYTE*>(multi.c_str()),
                             reinterpret_cast<const BYTE*>(multi.c_str() + multi.size() + 1));
            } else if (kind == L"dword") {
                type = REG_DWORD;
                // Base 0 takes decimal, 0x hex and octal with a leading 0. The bytes are stored as
                // they lie in memory, low byte first, so 1 reads back through query as "01000000".
                DWORD v = static_cast<DWORD>(wcstoul(data.c_str(), nullptr, 0));
                bytes.assign(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
            } else if (kind == L"qword") {
                type = REG_QWORD;
                unsigned long long v = wcstoull(data.c_str(), nullptr, 0);
                bytes.assign(reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 8);
            } else if (kind == L"binary") {
                type = REG_BINARY;
                bytes = FromHex(data);
            }
            rc = ::RegSetValueExW(key, name.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
            ::RegCloseKey(key);
        }
        WriteWholeFile(out, "{\"result\": " + std::to_string(rc) + "}");
        return 0;
    }
    if (command == L"delete") {
        // This answer stands when the key cannot be opened.
        LONG rc = ERROR_FILE_NOT_FOUND;
        HKEY key;
        if (::RegOpenKeyExW(root, sub.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
            ::RegDeleteTreeW(key, nullptr);
            ::RegCloseKey(key);
            // RegDeleteTreeW with a null subkey empties the open key but leaves the key itself. It
            // has to run first, since RegDeleteKeyExW refuses a key that still has subkeys.
            rc = ::RegDeleteKeyExW(root, sub.c_str(), view, 0);
        }
        WriteWholeFile(out, "{\"result\": " + std::to_string(rc) + "}");
        return 0;
    }
    if (command == L"deletevalue" && argc >= 6) {
        std::wstring name = wcscmp(argv[5], L"@") == 0 ? L"" : argv[5];
        LONG rc = ERROR_FILE_NOT_FOUND;
        HKEY key;
        if (::RegOpenKeyExW(root, sub.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
            rc = ::RegDeleteValueW(key, name.c_str());
            ::RegCloseKey(key);
        }
        WriteWholeFile(out, "{\"result\": " + std::to_string(rc) + "}");
        return 0;
    }
    // Reached by an unknown command or one with too few arguments; out.json is not written then.
    return 2;
}
