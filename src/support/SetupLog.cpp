#include "support/SetupLog.h"

#include "support/Text.h"

namespace setup {

bool LoggingEnabled = false;

namespace {

const wchar_t kBanner[] = L"\r\n<< Tarnwick (x86) Log >>\r\n";
const wchar_t kClosingText[] = L"=====================End of Log=====================\r\n";

}  // namespace

// Built first and released last of the process-wide objects, so that the
// closing line is written after everything else has ended.
SetupLog g_processLog __attribute__((init_priority(101)));

SetupLog& ProcessLog() { return g_processLog; }

SetupLog::SetupLog() : banner_(kBanner) { ZeroMemory(&lock_, sizeof(lock_)); }

SetupLog::~SetupLog() {
    if (LoggingEnabled) WriteLogLine(kClosingText);
    CloseLog();
}

void SetupLog::EnterLock() {
    // The first use is SetLogPath on the main thread before any worker exists.
    if (!lockCreated_) {
        ::InitializeCriticalSection(&lock_);
        lockCreated_ = true;
    }
    ::EnterCriticalSection(&lock_);
}

void SetupLog::SetLogPath(const std::wstring& path) {
    EnterLock();
    if (!file_) path_ = path;
    ::LeaveCriticalSection(&lock_);
}

void SetupLog::WriteLogLine(const std::wstring& message) {
    EnterLock();
    OpenLogFile();
    WriteLogPiece(FormatLogTimestamp());
    WriteLogPiece(L"-");
    WriteLogPiece(message);
    WriteLogPiece(L"\r\n");
    ::LeaveCriticalSection(&lock_);
}

void SetupLog::EnsureOpen() {
    EnterLock();
    OpenLogFile();
    ::LeaveCriticalSection(&lock_);
}

void SetupLog::CloseLog() {
    path_.clear();
    banner_.clear();
    file_.Reset();
    if (lockCreated_) {
        ::DeleteCriticalSection(&lock_);
        lockCreated_ = false;
    }
}

void SetupLog::OpenLogFile() {
    if (file_) return;
    HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD openError = ::GetLastError();
    ReplaceHandle(file_, handle);
    if (handle == INVALID_HANDLE_VALUE) {
        file_.Release();
        return;
    }
    if (openError == ERROR_ALREADY_EXISTS) {
        ::SetFilePointer(file_.Get(), 0, nullptr, FILE_END);
    } else if (openError == 0) {
        const unsigned char byteOrderMark[2] = {0xFF, 0xFE};
        WriteLogBytes(byteOrderMark, sizeof(byteOrderMark));
    } else {
        file_.Reset();
        return;
    }
    WriteLogPiece(banner_);
    WriteLogPiece(FormatOsVersionLine());
}

void SetupLog::WriteLogPiece(const std::wstring& text) {
    WriteLogBytes(text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

void SetupLog::WriteLogBytes(const void* data, DWORD size) {
    DWORD written = 0;
    ::WriteFile(file_.Get(), data, size, &written, nullptr);
    ::FlushFileBuffers(file_.Get());
}

std::wstring& AppendText(std::wstring& message, const wchar_t* text) {
    if (text) message += text;
    return message;
}

std::wstring& AppendText(std::wstring& message, const std::wstring& text) {
    message += text;
    return message;
}

std::wstring& AppendBool(std::wstring& message, bool value) {
    message += value ? L"true" : L"false";
    return message;
}

std::wstring& AppendUnsigned(std::wstring& message, uint32_t value) {
    message += UnsignedText(value);
    return message;
}

HANDLE ReplaceHandle(UniqueHandle& holder, HANDLE handle) {
    // Receive closes a real handle held before; the new value is stored as it
    // is, even an invalid one, which the caller then clears.
    if (handle != holder.Get()) *holder.Receive() = handle;
    return holder.Get();
}

std::wstring FormatLogTimestamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::wstring text = PaddedText(now.wYear, 4);
    text += L'-';
    text += PaddedText(now.wMonth, 2);
    text += L'-';
    text += PaddedText(now.wDay, 2);
    text += L" @";
    text += PaddedText(now.wHour, 2);
    text += L':';
    text += PaddedText(now.wMinute, 2);
    text += L':';
    text += PaddedText(now.wSecond, 2);
    return text;
}

namespace {

void AppendField(std::wstring& line, const wchar_t* label, uint32_t value) {
    line += label;
    line += UnsignedText(value);
    line += L';';
}

}  // namespace

std::wstring FormatOsVersionLine() {
    std::wstring line = L"<< OS Version: ";
    OSVERSIONINFOEXW extended;
    ZeroMemory(&extended, sizeof(extended));
    extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    bool haveExtended = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)) != FALSE;
    std::wstring servicePack;
    if (haveExtended) {
        servicePack = extended.szCSDVersion;
    } else {
        OSVERSIONINFOW basic;
        ZeroMemory(&basic, sizeof(basic));
        basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        ::GetVersionExW(&basic);
        extended.dwMajorVersion = basic.dwMajorVersion;
        extended.dwMinorVersion = basic.dwMinorVersion;
        extended.dwBuildNumber = basic.dwBuildNumber;
        extended.dwPlatformId = basic.dwPlatformId;
        basic.szCSDVersion[127] = 0;
        servicePack = basic.szCSDVersion;
    }
    AppendField(line, L" MajorVersion: ", extended.dwMajorVersion);
    AppendField(line, L" MinorVersion: ", extended.dwMinorVersion);
    AppendField(line, L" BuildNumber: ", extended.dwBuildNumber);
    AppendField(line, L" PlatformId: ", extended.dwPlatformId);
    line += L" CSDVersion: ";
    line += servicePack;
    line += L';';
    if (haveExtended) {
        AppendField(line, L" ServicePackMajor: ", extended.wServicePackMajor);
        AppendField(line, L" ServicePackMinor: ", extended.wServicePackMinor);
        AppendField(line, L" SuiteMask: ", extended.wSuiteMask);
        AppendField(line, L" ProductType: ", extended.wProductType);
    }
    line += L" >> \r\n\r\n";
    return line;
}

void LogText(const wchar_t* fixed, const std::wstring& value) {
    if (!LoggingEnabled) return;
    std::wstring message;
    AppendText(message, fixed);
    AppendText(message, value);
    ProcessLog().WriteLogLine(message);
}

}  // namespace setup
