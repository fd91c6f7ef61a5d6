/*
 * Remembers a source path and an override folder and turns relative file names into paths under
 * one of them.
 */
#include "package/PackageContext.h"

#include <windows.h>

#include "support/Paths.h"

namespace setup {

int PackageContext::SetPackageSource(const std::wstring& path) {
    if (!path.empty()) {
        sourcePath_ = path;
        return 0;
    }
    wchar_t buffer[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0) return kPackageSourceUnreadable;
    sourcePath_.assign(buffer, length);
    return 0;
}

std::wstring PackageContext::ResolvePackageFile(const std::wstring& name) const {
    if (IsAbsolutePath(name)) return name;
    // Chosen anew at each call, so a relative name resolved before Prepare lies beside
    // sourcePath_, which SetPackageSource must have set by then.
    std::wstring path = overrideFolder_.empty() ? GetParentFolder(sourcePath_) : overrideFolder_;
    AddTrailingBackslash(path);
    path += name;
    return path;
}

void PackageContext::Prepare(const std::wstring& overrideFolder) {
    overrideFolder_ = overrideFolder;
    prepared_ = true;
}

}  // namespace setup
