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
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A path part below the trusted folder is a symbolic link (or not a folder at all).
class ELinkInPath : public EInOutError {
  public:
    explicit ELinkInPath(const std::string& part);

  protected:
    ELinkInPath(const std::string& message, int error) : EInOutError(message, error) {}
};

// A path part below the trusted folder is a file (or a device, ...), neither a folder nor
// a link. Path: the parts up to it, joined by "/".
class ENotAFolder : public ELinkInPath {
  public:
    explicit ENotAFolder(const std::string& path);
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Device and inode: what tells two names of one file apart from two files.
struct TFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};
std::optional<TFileIdentity> IdentityOfDescriptor(int fd);
std::optional<TFileIdentity> IdentityOfPath(const std::string& hostPath);

// The mode a new file gets: read and write for all, less the process's umask (read once).
mode_t DefaultFileMode();
// The permission bits of mode less the process's umask.
mode_t LessUmask(mode_t mode);

// What a name in a folder is, looked at without following a link.
enum class TNameKind { Missing, File, Folder, Link, Other };

// What a name is and which file it names, from one look.
struct TNameLook {
    TNameKind kind = TNameKind::Missing;
    std::optional<TFileIdentity> identity;
};

// An open folder. Copies share it; it is closed with the last of them.
class TFolderHandle {
  public:
    // The trusted folder itself: links on the way to it are followed. Empty is ".".
    static TFolderHandle OpenTrusted(const std::string& hostPath);
    // The folder parts below this one, each opened without following a link; missing
    // parts are created when create is set, else the result is empty. Raises ELinkInPath
    // for a part that is a link or not a folder.
    std::optional<TFolderHandle> OpenBelow(const std::vector<std::string>& parts,
                                           bool create) const;
    // The same from start itself, which is used up on the way (no copy of its descriptor).
    static std::optional<TFolderHandle> Descend(TFolderHandle start,
                                                const std::vector<std::string>& parts,
                                                bool create);

    TNameKind KindOf(const std::string& name) const;
    // The permission bits of the regular file called name, else DefaultFileMode().
    mode_t ModeToReplace(const std::string& name) const;
    std::optional<TFileIdentity> IdentityOf(const std::string& name) const;
    TNameLook Look(const std::string& name) const;
    std::optional<TFileIdentity> Identity() const { return IdentityOfDescriptor(Descriptor()); }
    // The folder's own modification time and permission bits; failures are ignored, as
    // for a file's.
    void SetModificationTime(std::time_t when, long nanoseconds = 0) const;
    void SetMode(mode_t mode) const;
    // A symbolic link called name holding target, made under a hidden name and renamed
    // over name: a file or link there is replaced, never followed. Raises EInOutError.
    void MakeLink(const std::string& name, const std::string& target) const;
    // The time of the link called name itself, not of what it points to.
    void SetLinkTime(const std::string& name, std::time_t when, long nanoseconds = 0) const;
    // -1 for a handle moved from.
    int Descriptor() const { return open_ ? open_->fd : -1; }

  private:
    struct TOpenFolder {
        int fd;
        explicit TOpenFolder(int descriptor) : fd(descriptor) {}
        TOpenFolder(const TOpenFolder&) = delete;
        TOpenFolder& operator=(const TOpenFolder&) = delete;
        ~TOpenFolder();
    };
    explicit TFolderHandle(int fd) : open_(std::make_shared<const TOpenFolder>(fd)) {}
    std::shared_ptr<const TOpenFolder> open_;
};

// A new file that takes its final name only on Commit; until then it lives under a hidden
// name of its own (".NAME.partial-XXXXXX", made with O_EXCL), removed when the object goes
// without a commit. An unnamed one has no name at all until Commit, where the folder
// allows it, so that not even a killed process leaves it behind. The final name is
// replaced, never followed, when it is a link.
class TPendingFile : public TFileStream {
  public:
    enum TNaming { Hidden, Unnamed };
    // The file is made with mode (less the umask) from the start, so that a mode set
    // later to the same value costs nothing.
    TPendingFile(const TFolderHandle& folder, const std::string& finalName,
                 TNaming naming = Hidden, mode_t mode = 0600);
    ~TPendingFile() override;
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    bool UnseenUntilDone() const override { return !committed_; }

    // Set on the open file, before it gets its final name.
    void SetModificationTime(std::time_t when, long nanoseconds = 0);
    void SetMode(mode_t mode);
    // Writes out what is gathered and closes the file, which keeps its hidden name until
    // Commit; nothing more can be written. Raises what the writes or the close raise.
    void Close();
    // Renames the file over its final name; the object then no longer owns a name.
    // Durable: the content reaches the disk before the name does.
    void Commit(bool durable = false);
    // Commit of a closed file, only when nothing has the final name: one call that does
    // the look and the rename at once. False, the file still pending, when something has
    // the name or the file system cannot rename that way.
    bool CommitIfFree();

    // Empty while the file has no name.
    const std::string& TemporaryName() const { return temporaryName_; }

  private:
    struct TOpened {
        int File;
        std::string TemporaryName; // empty for an unnamed file
    };
    static TOpened Open(const TFolderHandle& folder, const std::string& finalName,
                        TNaming naming, mode_t mode);
    TPendingFile(const TFolderHandle& folder, TOpened opened, const std::string& finalName,
                 mode_t mode);
    // Gives an unnamed file its hidden name.
    void NameUnnamed();
    void Discard() noexcept;

    TFolderHandle folder_;
    std::string finalName_;
    std::string temporaryName_;
    // The permission bits the file has now.
    mode_t mode_;
    bool closed_ = false;
    bool committed_ = false;
};
