// mutexholder.exe <name> <ready-file> <release-file> [abandon|synchronize]
// Creates (or opens) the named mutex and owns it, then writes ready-file.
// Waits until release-file exists, then releases the mutex and ends. With
// "abandon", a thread of its own takes the mutex and ends without releasing
// it (so waiters get WAIT_ABANDONED) while the process keeps its handle. With
// "synchronize", a new mutex grants others the right to wait on it only, not
// to release it.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <string>

namespace {

void Touch(const wchar_t* path) {
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

DWORD WINAPI TakeAndLeave(void* mutex) { return ::WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE); }

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 4) return 2;
    const bool abandon = argc >= 5 && std::wstring(argv[4]) == L"abandon";
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    // Everyone: SYNCHRONIZE alone.
    if (argc >= 5 && std::wstring(argv[4]) == L"synchronize" &&
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100000;;;WD)", SDDL_REVISION_1,
                                                                &attributes.lpSecurityDescriptor, nullptr))
        return 4;
    HANDLE mutex = ::CreateMutexW(&attributes, abandon ? FALSE : TRUE, argv[1]);
    if (attributes.lpSecurityDescriptor) ::LocalFree(attributes.lpSecurityDescriptor);
    if (!mutex) return 3;
    if (abandon) {
        HANDLE thread = ::CreateThread(nullptr, 0, TakeAndLeave, mutex, 0, nullptr);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
    Touch(argv[2]);
    while (::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
    if (!abandon) ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    return 0;
}
