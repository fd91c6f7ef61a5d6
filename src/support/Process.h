// Starting files through the shell, and file sizes.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Starts file with the verb "open" through the shell, without the shell's error
// dialogs. The working folder is the file's own folder; a "\\?\" prefix is
// dropped from both. With exitCode given, waits without time limit for the
// process and stores its exit code (left as the caller set it when the shell
// returned no process). False when the shell could not start the file; the
// last error then tells why.
bool ShellRun(const std::wstring& file, const std::wstring& parameters, uint32_t* exitCode, bool hide);

// The low 32 bits of the file's size; 0 when it cannot be opened (no sharing is
// granted, so a file held open elsewhere counts as unopenable).
uint32_t QueryFileSize(const std::wstring& path);

}  // namespace setup
