// Four-part version values as detection meets them: bounds of criteria, file
// versions, version texts from the registry and from Windows Installer, and
// registry key names that look like versions.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Major, minor, third and fourth part; parts a text does not supply are 0.
struct VersionNumber {
    int32_t Parts[4] = {0, 0, 0, 0};
};

// The runs of decimal digits in text, at most four, become the parts; anything
// between runs only separates them (no sign is ever read). Never fails: a text
// without digits, or with a run too large for a signed 32-bit part, gives the
// zero version.
VersionNumber ParseVersion(const std::wstring& text);

// All four parts 0.
bool IsZeroVersion(const VersionNumber& version);
// All four parts 0, or all four 65535 (the "no version" of version resources).
bool IsUnsetVersion(const VersionNumber& version);
// -1, 0 or 1 as a is lower than, equal to or higher than b, part by part.
int CompareVersions(const VersionNumber& a, const VersionNumber& b);
// The parts up to the last one that is neither 0 nor 65535, at least two,
// joined by "."; "0.0.0.0" when there is no such part.
std::wstring FormatVersion(const VersionNumber& version);

}  // namespace setup
