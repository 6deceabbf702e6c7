// Files made from untrusted names below a trusted folder. The folder is opened once (it
// may itself be reached through links: players keep game data on other disks); every
// step below it is taken relative to its descriptor without following a link, and a new
// file is written under a private hidden name and renamed over its final name only when
// it is complete, so that a failure or a kill never leaves a partial file under that name.
#pragma once

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A path part below the trusted folder is a symbolic link (or not a folder at all).
class ELinkInPath : public EInOutError {
  public:
    explicit ELinkInPath(const std::string& part);
};

// Device and inode: what tells two names of one file apart from two files.
struct TFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};
std::optional<TFileIdentity> IdentityOfDescriptor(int fd);
std::optional<TFileIdentity> IdentityOfPath(const std::string& hostPath);

// What a name in a folder is, looked at without following a link.
enum class TNameKind { Missing, File, Folder, Link, Other };

// An open folder, owned.
class TFolderHandle {
  public:
    // The trusted folder itself: links on the way to it are followed. Empty is ".".
    static TFolderHandle OpenTrusted(const std::string& hostPath);
    // The folder parts below this one, each opened without following a link; missing
    // parts are created when create is set, else the result is empty. Raises ELinkInPath
    // for a part that is a link or not a folder.
    std::optional<TFolderHandle> OpenBelow(const std::vector<std::string>& parts,
                                           bool create) const;

    TNameKind KindOf(const std::string& name) const;
    std::optional<TFileIdentity> IdentityOf(const std::string& name) const;
    int Descriptor() const { return fd_; }

    TFolderHandle(TFolderHandle&& other) noexcept;
    TFolderHandle& operator=(TFolderHandle&& other) noexcept;
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    ~TFolderHandle();

  private:
    explicit TFolderHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A new file that takes its final name only on Commit; until then it lives under a hidden
// name of its own (".NAME.partial-XXXXXX", made with O_EXCL), removed when the object goes
// without a commit. The final name is replaced, never followed, when it is a link.
class TPendingFile : public TStream {
  public:
    TPendingFile(const TFolderHandle& folder, const std::string& finalName);
    ~TPendingFile() override;
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t Size() override;

    // Set on the open file, before it gets its final name.
    void SetModificationTime(std::time_t when);
    void SetMode(mode_t mode);
    // Renames the file over its final name; the object then no longer owns a name.
    void Commit();

    const std::string& TemporaryName() const { return temporaryName_; }

  private:
    void Discard() noexcept;

    int folder_ = -1;
    int fd_ = -1;
    std::string finalName_;
    std::string temporaryName_;
    bool committed_ = false;
};
