#include "support/SetupLog.h"

#include "support/Text.h"

namespace setup {

bool LoggingEnabled = false;

namespace {

const wchar_t kBanner[] = L"\r\n<< Tarnwick (x86) Log >>\r\n";
const wchar_t kClosingText[] = L"=====================End of Log=====================\r\n";

// Several processes may write one log (two setups started together). Each
// holds this one byte, far past any data so that readers are never blocked,
// while it writes a line at the end of the file: no line overwrites or cuts
// into another process's. A file system without locks gets the writes
// unlocked rather than none.
class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file) {
        OVERLAPPED at = Position();
        locked_ = ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
        ::SetFilePointer(file_, 0, nullptr, FILE_END);
    }
    ~AppendLock() {
        OVERLAPPED at = Position();
        if (locked_) ::UnlockFileEx(file_, 0, 1, 0, &at);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    static OVERLAPPED Position() {
        OVERLAPPED at;
        ZeroMemory(&at, sizeof(at));
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }

    HANDLE file_;
    bool locked_ = false;
};

// A process that finds a new log still held by its creator tries again this
// often, a few milliseconds apart.
const int kOpenAttempts = 100;
const DWORD kOpenRetryMilliseconds = 10;

const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};

// At most the byte-order mark: a log that its creator may still hold alone.
bool HoldsAtMostTheMark(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
           data.nFileSizeLow <= sizeof(kByteOrderMark);
}

void WriteAndFlush(HANDLE file, const void* data, DWORD size) {
    DWORD written = 0;
    ::WriteFile(file, data, size, &written, nullptr);
    ::FlushFileBuffers(file);
}

// Opens the log, creating it when it does not exist. A new file begins with
// the byte-order mark, written while the new file admits no other writer: a
// process that opens it for appending meanwhile is refused (sharing
// violation) and tries again, so nothing lands before the mark and no second
// mark is written. The mark is not flushed in that moment, to keep it short:
// the flush of the banner that follows at once takes it along. An existing
// file, empty or not, is opened as it is.
HANDLE OpenLogHandle(const std::wstring& path) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            UniqueHandle created(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
            if (created) {
                DWORD written = 0;
                ::WriteFile(created.Get(), kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
                continue;  // opened again, shared, on the next turn
            }
            error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS) continue;  // another process made it just now
            return INVALID_HANDLE_VALUE;
        }
        // Refused by a file that holds no more than the mark: its creator is
        // writing it. Any other refusal (a missing folder, no access, a
        // program holding a written log) loses the line.
        if (error != ERROR_SHARING_VIOLATION || !HoldsAtMostTheMark(path)) return INVALID_HANDLE_VALUE;
        ::Sleep(kOpenRetryMilliseconds);
    }
    return INVALID_HANDLE_VALUE;
}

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
    if (file_) {
        // One write and one flush for the whole line: a process killed while
        // it logs leaves its last line whole or not at all, never a time
        // stamp without its text or a line without its end, on which the
        // next run's banner would run on.
        std::wstring line = FormatLogTimestamp();
        line.reserve(line.size() + 1 + message.size() + 2);
        line += L'-';
        line += message;
        line += L"\r\n";
        AppendLock hold(file_.Get());
        WriteLogPiece(line);
    }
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
    HANDLE handle = OpenLogHandle(path_);
    if (handle == INVALID_HANDLE_VALUE) return;
    file_.Reset(handle);
    // Banner and version line go together, in one write, at the end of
    // whatever other processes have written by now.
    const std::wstring head = banner_ + FormatOsVersionLine();
    AppendLock hold(file_.Get());
    WriteLogPiece(head);
}

void SetupLog::WriteLogPiece(const std::wstring& text) {
    WriteAndFlush(file_.Get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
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
