/*
 * Gets a verdict on one file from two WinVerifyTrust calls that share one WINTRUST_DATA, the first
 * to verify and the second to free its state.
 */
#include "net/Authenticode.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include "support/SystemLibrary.h"

namespace setup {

namespace {

using WinVerifyTrustFn = LONG(WINAPI*)(HWND, GUID*, LPVOID);

}  // namespace

uint32_t VerifyFileSignature(const std::wstring& path) {
    static SystemLibrary library(L"wintrust.dll");
    auto verify = library.Get<WinVerifyTrustFn>("WinVerifyTrust");
    if (!verify) return ERROR_PROC_NOT_FOUND;

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // URL retrieval is limited to the local cache, so the check does not wait on the network.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The verification state must be released whatever the answer.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    // Needs the same data, which holds the state handle from the first call; its own answer is
    // dropped so the verdict stays.
    verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return static_cast<uint32_t>(result);
}

}  // namespace setup
