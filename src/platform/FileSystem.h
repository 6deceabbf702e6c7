// The host's file system, reached with paths of the engine's dialect: backslash is the
// separator and a colon ends a drive name. HostPath() maps such a path to a Linux path:
// backslashes become "/", drive Z: is "/", other drives come from a Wine prefix's
// dosdevices links, a rooted path without drive lies on "/", a relative one stays
// relative. An unmapped drive or a UNC path raises EPathError.
//
// Tests replace the file system (SetFileSystem) to play removable disks.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// DOS attribute bits as stored in a zip entry's external attributes.
enum : uint32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
};

class TFileSystem {
  public:
    virtual ~TFileSystem() = default;

    virtual std::string HostPath(const std::string& path) const;
    // The host form of path for messages; path as it stands when it has none.
    std::string DisplayPath(const std::string& path) const;
    // The engine-dialect form of a host path (for paths the user gives).
    static std::string FromHostPath(const std::string& hostPath);
    // hostPath made absolute against the current folder, without "." and ".." parts.
    virtual std::string AbsoluteHostPath(const std::string& hostPath) const;
    // Wine prefix whose dosdevices map drive letters; empty for none.
    void SetWinePrefix(const std::string& prefix) { winePrefix_ = prefix; }
    const std::string& WinePrefix() const { return winePrefix_; }

    virtual bool FileExists(const std::string& path);
    // Attributes of a file or folder, or -1 when the query fails.
    virtual int64_t GetAttributes(const std::string& path);
    // Creates one folder; returns 0 or the system's error number.
    virtual int CreateDirectory(const std::string& path);
    virtual bool DeleteFile(const std::string& path);
    virtual std::unique_ptr<TStream> OpenFile(const std::string& path, uint16_t mode);
    // Drive queries; a host without drives answers false / 0.
    virtual bool IsRemovableDrive(const std::string& path);
    virtual int64_t DriveFreeBytes(const std::string& path);
    // Bytes a file in folder (a host path) may still take; -1 when the host cannot tell.
    virtual int64_t FreeBytesIn(const std::string& hostFolder);
    virtual int SetVolumeLabel(const std::string& label, char drive);
    virtual std::string TempFolder();
    // The names in a folder (without "." and ".."); empty when it cannot be read.
    virtual std::vector<std::string> ListFolder(const std::string& path);
    // Creates a new, empty file of a unique name starting with prefix (a path), readable
    // and writable by the owner only, never through a planted link; returns its path.
    // Raises EInOutError on failure.
    virtual std::string CreateUniqueFile(const std::string& prefix);
    // Creates such a file, open for reading and writing, without a name in its folder (or
    // with one removed at once, where the file system has no unnamed files): it goes with
    // the process, even a killed one. name receives a name for messages.
    virtual std::unique_ptr<TStream> CreateUnlinkedFile(const std::string& prefix,
                                                        std::string& name);
    // The canonical form of a host path (links, "." and ".." resolved), or empty when it
    // does not exist: the one name of a folder reached under several names.
    virtual std::string RealPath(const std::string& hostPath) const;

  private:
    std::string winePrefix_;
};

TFileSystem& FileSystem();
void SetFileSystem(std::shared_ptr<TFileSystem> fileSystem);

// A host path cut at its last "/": the folder with its final "/" ("." when there is no
// "/"), and the name after it.
struct THostPathParts {
    std::string folder;
    std::string name;
};
THostPathParts SplitHostPath(const std::string& hostPath);
