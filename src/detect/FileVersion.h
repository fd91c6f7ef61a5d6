// Version resources of files, read through version.dll (bound at first use
// from the system folder).
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The fixed file version of path: its most and least significant 32 bits, into
// the outputs that are given (left as they were when the resource has none).
// Win32 result code, 0 on success.
uint32_t ReadFileVersion(const std::wstring& path, uint32_t* mostSignificant, uint32_t* leastSignificant);

// Binds version.dll now rather than at the first read; true when bound. A file
// search calls it before turning WOW64 file-system redirection off, because
// Windows loads no library from the system folder while the thread's
// redirection is off.
bool BindVersionFunctions();

// Replaces path by the ProductName of its version resource (first translation,
// else language 0409 and code page 04e2). False, path unchanged, without one.
bool GetProductNameFromVersionResource(std::wstring& path);

}  // namespace setup
