// certtool.exe <out.txt> addroot <ca.der>
//
// Adds a DER certificate to the current user's "Root" system store (the
// trusted roots), so that a test can make one private prefix trust its own
// test CA. Appends "ok" or "error=<code>" to out.txt; exit code 0 on success.
// crypt32 is bound at run time; the helpers link only the base libraries.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "JsonLines.h"

namespace {

using setup::testing::AppendLine;

bool ReadAll(const wchar_t* path, std::vector<BYTE>& data) {
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD size = ::GetFileSize(file, nullptr), read = 0;
    data.resize(size);
    const bool ok = size && ::ReadFile(file, data.data(), size, &read, nullptr) && read == size;
    ::CloseHandle(file);
    return ok;
}

using OpenStoreFn = HCERTSTORE(WINAPI*)(HCRYPTPROV_LEGACY, LPCWSTR);
using AddFn = BOOL(WINAPI*)(HCERTSTORE, DWORD, const BYTE*, DWORD, DWORD, PCCERT_CONTEXT*);
using CloseFn = BOOL(WINAPI*)(HCERTSTORE, DWORD);

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4 || wcscmp(argv[2], L"addroot") != 0) return 2;
    std::vector<BYTE> der;
    if (!ReadAll(argv[3], der)) {
        AppendLine(argv[1], "error=" + std::to_string(::GetLastError()));
        return 1;
    }
    HMODULE crypt32 = ::LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    auto open = reinterpret_cast<OpenStoreFn>(reinterpret_cast<void*>(::GetProcAddress(crypt32, "CertOpenSystemStoreW")));
    auto add = reinterpret_cast<AddFn>(reinterpret_cast<void*>(::GetProcAddress(crypt32, "CertAddEncodedCertificateToStore")));
    auto close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(::GetProcAddress(crypt32, "CertCloseStore")));
    if (!open || !add || !close) {
        AppendLine(argv[1], "error=127");
        return 1;
    }
    HCERTSTORE store = open(0, L"ROOT");
    if (!store) {
        AppendLine(argv[1], "error=" + std::to_string(::GetLastError()));
        return 1;
    }
    const BOOL added = add(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = added ? 0 : ::GetLastError();
    close(store, 0);
    AppendLine(argv[1], added ? "ok" : "error=" + std::to_string(error));
    return added ? 0 : 1;
}
