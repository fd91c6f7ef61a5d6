/*
 * Reads the version number and the product name from a file's version resource. LoadVersionBlock
 * copies the whole resource into a block of memory, and the two readers query it. The pointers
 * they get lie inside that block and are valid only while it lives. The library is bound on the
 * first use of Api; BindVersionFunctions lets a caller do that early, before file-system
 * redirection goes off.
 */
#include "detect/FileVersion.h"

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "support/SystemLibrary.h"

namespace setup {

namespace {

using GetFileVersionInfoSizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

struct VersionApi {
    GetFileVersionInfoSizeFn size = nullptr;
    GetFileVersionInfoFn info = nullptr;
    VerQueryValueFn query = nullptr;
    bool Bound() const { return size && info && query; }
};

VersionApi& Api() {
    static SystemLibrary library(L"version.dll");
    static VersionApi api;
    // Binding is tried again on later calls until all three functions are there.
    if (!api.Bound()) {
        api.size = library.Get<GetFileVersionInfoSizeFn>("GetFileVersionInfoSizeW");
        api.info = library.Get<GetFileVersionInfoFn>("GetFileVersionInfoW");
        api.query = library.Get<VerQueryValueFn>("VerQueryValueW");
    }
    return api;
}

using Block = std::unique_ptr<void, decltype(&std::free)>;

// The whole version resource of path, or a Win32 error.
uint32_t LoadVersionBlock(const std::wstring& path, Block& block) {
    VersionApi& api = Api();
    if (!api.Bound()) return ERROR_PROC_NOT_FOUND;
    DWORD handle = 0;
    DWORD size = api.size(path.c_str(), &handle);
    // A size of 0 is the failure answer, as for a file without a version resource.
    if (size == 0) return ::GetLastError();
    block.reset(std::malloc(size));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    if (!api.info(path.c_str(), 0, size, block.get())) return ::GetLastError();
    return 0;
}

}  // namespace

bool BindVersionFunctions() { return Api().Bound(); }

// Returns 0 also when the resource has no fixed block, and then leaves the outputs untouched, as
// on an error. Callers should set them beforehand.
uint32_t ReadFileVersion(const std::wstring& path, uint32_t* mostSignificant, uint32_t* leastSignificant) {
    Block block(nullptr, &std::free);
    if (uint32_t error = LoadVersionBlock(path, block)) return error;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (Api().query(block.get(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length != 0 && fixed) {
        if (mostSignificant) *mostSignificant = fixed->dwFileVersionMS;
        if (leastSignificant) *leastSignificant = fixed->dwFileVersionLS;
    }
    return 0;
}

// path is both input and output: the product name replaces it on success, and it stays unchanged
// on failure.
bool GetProductNameFromVersionResource(std::wstring& path) {
    Block block(nullptr, &std::free);
    if (LoadVersionBlock(path, block) != 0) return false;
    // Used when the resource lists no translation; otherwise the first pair listed is taken.
    WORD language = 0x0409, codePage = 0x04E2;
    WORD* translation = nullptr;
    UINT length = 0;
    if (Api().query(block.get(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        length != 0 && translation) {
        language = translation[0];
        codePage = translation[1];
    }
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring query = L"\\StringFileInfo\\";
    for (WORD value : {language, codePage}) {
        // Writes four hex digits per value, highest first: 0x0409 and 0x04E2 become "040904e2".
        for (int shift = 12; shift >= 0; shift -= 4) query += digits[(value >> shift) & 0xF];
    }
    query += L"\\ProductName";
    wchar_t* name = nullptr;
    if (Api().query(block.get(), query.c_str(), reinterpret_cast<void**>(&name), &length) && length != 0 && name) {
        // Copies the text, since name points into the block freed on return.
        path = name;
        return true;
    }
    return false;
}

}  // namespace setup
