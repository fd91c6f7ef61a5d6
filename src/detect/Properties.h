// Property references inside paths and command lines: a folder name in square
// brackets, an environment variable between percent signs, and a registry
// value (root, key and value name) between exclamation marks. Expanded once,
// never recursively.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

// The text with its references replaced. use64BitView reads registry
// references from the 64-bit view. Never fails: an unknown folder stays as
// written, an unset variable or unreadable value becomes empty text.
std::wstring ExpandProperties(const std::wstring& text, bool use64BitView);

// Replaces a folder name (SystemFolder, TempFolder, ProgramFilesFolder, ...)
// by its path ending with a backslash; false, name unchanged, when unknown.
// The shell's special folders (ProgramFilesFolder, AppDataFolder and the
// rest) are asked for once and the answer, found or not, is kept for every
// later reference until ForgetSpecialFolders.
bool ResolveFolder(std::wstring& name);

// Drops the kept special-folder answers, so that the next reference asks the
// shell again. Called after every installer the run started (or tried to):
// an installer may move a folder.
void ForgetSpecialFolders();

// The predefined root for the text before the first backslash (HKLM,
// HKEY_CURRENT_USER and so on, any case; anything else HKEY_USERS); null when
// the reference holds no backslash.
HKEY RegistryRootFromName(const std::wstring& reference);

// The value named by "root\key path\value name" as text; empty when it cannot
// be read.
std::wstring ReadRegistryReference(const std::wstring& reference, bool use64BitView);

}  // namespace setup
