// The program's log file: UTF-16LE lines with a local time stamp, opened at the
// first line, each line (and the banner with the version line) written in one
// piece and flushed at once, closed at process exit after a closing line.
// Every line goes to the current end of the file, also when other processes
// write the same log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "support/Handles.h"

namespace setup {

// Whether the settings named a log file. Every writer tests it before it
// composes a message; WriteLogLine itself does not.
extern bool LoggingEnabled;

class SetupLog {
public:
    SetupLog();
    // Writes the closing line when logging is on, then closes the file.
    ~SetupLog();
    SetupLog(const SetupLog&) = delete;
    SetupLog& operator=(const SetupLog&) = delete;

    // Stores the path while the log is closed; once it is open nothing changes.
    void SetLogPath(const std::wstring& path);
    // One time-stamped line; opens (or creates) the file first when needed.
    void WriteLogLine(const std::wstring& message);
    // Empties path and banner, closes the file, deletes the lock. Takes no lock.
    void CloseLog();
    // Opens (or creates) the file now, as the first line would, without
    // writing a line: so that the file is there before the clean-up at exit
    // decides which folders are empty.
    void EnsureOpen();

private:
    void EnterLock();
    void OpenLogFile();
    void WriteLogPiece(const std::wstring& text);

    CRITICAL_SECTION lock_;
    bool lockCreated_ = false;
    std::wstring path_;
    std::wstring banner_;
    UniqueHandle file_;
};

// The process-wide log, built before every other process-wide object and
// released after them.
SetupLog& ProcessLog();

// Message builders; each returns the message so that calls chain.
std::wstring& AppendText(std::wstring& message, const wchar_t* text);
std::wstring& AppendText(std::wstring& message, const std::wstring& text);
std::wstring& AppendBool(std::wstring& message, bool value);
std::wstring& AppendUnsigned(std::wstring& message, uint32_t value);

// The local time as "%04d-%02d-%02d @%02d:%02d:%02d".
std::wstring FormatLogTimestamp();
// "<< OS Version: " and the version record's fields, then " >> \r\n\r\n".
std::wstring FormatOsVersionLine();

// Writes "fixed" immediately followed by value as one line, when logging is on.
void LogText(const wchar_t* fixed, const std::wstring& value = std::wstring());

}  // namespace setup
