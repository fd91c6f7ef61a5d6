// Where the installer files named by the settings lie: an absolute SetupFile
// path is taken as it is; a relative one lies under the extraction folder, or
// beside the program itself when no extraction folder is set.
#pragma once

#include <string>

namespace setup {

// SetPackageSource could not read the program's own path.
const int kPackageSourceUnreadable = 4;

class PackageContext {
public:
    PackageContext() = default;
    virtual ~PackageContext() = default;
    PackageContext(const PackageContext&) = delete;
    PackageContext& operator=(const PackageContext&) = delete;

    // A non-empty path becomes the source path as it is. An empty one means
    // the program's own module path; kPackageSourceUnreadable, source path
    // unchanged, when that cannot be read. 0 otherwise.
    virtual int SetPackageSource(const std::wstring& path);

    // The full path of the file a SetupFile value names. Nothing is expanded,
    // normalised or looked for on disk.
    virtual std::wstring ResolvePackageFile(const std::wstring& name) const;

    // The folder under which relative names lie (the extraction folder exactly
    // as the configuration gives it; empty means the program's own folder),
    // stored once the settings have been read; marks the context prepared.
    void Prepare(const std::wstring& overrideFolder);

    const std::wstring& SourcePath() const { return sourcePath_; }
    const std::wstring& OverrideFolder() const { return overrideFolder_; }
    bool Prepared() const { return prepared_; }

private:
    std::wstring sourcePath_;
    std::wstring overrideFolder_;
    bool prepared_ = false;
};

}  // namespace setup
