/*
 * Writes a file's new content beside the target and puts it in place with one rename, so readers
 * find either the old file or the new one. The constructor opens an unnamed file in the target's
 * folder, or a hidden named one where that is not supported, and stream_ gives access to it.
 * Publish syncs the file, names it if needed and renames it; without Publish the target stays as
 * it was.
 */
#include "platform/ReplacementFile.h"

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    // A bare name lies in the current folder, and "/a.zip" in "/" rather than in an empty name.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string FileOf(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// The mode of the regular file at the target (a link there is not followed), else what
// a newly created file would get.
mode_t ModeFor(const std::string& hostTarget) {
    struct stat st {};
    if (::lstat(hostTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a new
    // file gets 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

[[noreturn]] void CreateFailed(const std::string& hostPath, int error) {
    throw EFCreateError("Cannot create file \"" + hostPath + "\". " + std::strerror(error));
}

} // namespace

template <typename Make> std::string TReplacementFile::HiddenName(Make make) {
    static std::mt19937_64 random{std::random_device{}()};
    const std::string prefix = FolderOf(hostTarget_) + "/." + FileOf(hostTarget_) + ".";
    // make must leave the reason in errno: EEXIST means the name is taken and another is tried,
    // anything else ends the search. For "/g/a.zip" a name looks like "/g/.a.zip.03f2c1.tmp".
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        std::string name = prefix + tag + ".tmp";
        if (make(name)) return name;
        if (errno != EEXIST) CreateFailed(name, errno);
    }
    CreateFailed(prefix + "*.tmp", EEXIST);
}

TReplacementFile::TReplacementFile(const std::string& target)
    : target_(target), hostTarget_(FileSystem().HostPath(target)) {
    const mode_t mode = ModeFor(hostTarget_);
    // The target's own folder is used because rename cannot cross file systems. Access stays with
    // the owner until the final mode is set below.
    int fd = ::open(FolderOf(hostTarget_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a hidden name, created exclusively (a link planted at it
        // makes the creation fail instead of being followed).
        hiddenPath_ = HiddenName([&fd](const std::string& name) {
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            return fd >= 0;
        });
    }
    if (fd < 0) CreateFailed(hostTarget_, errno);
    ::fchmod(fd, mode);
    stream_ = std::make_unique<TFileStream>(fd, hostTarget_);
}

TReplacementFile::~TReplacementFile() {
    stream_.reset();
    // An unnamed file needs no removal: it disappears with its last descriptor.
    if (!published_ && !hiddenPath_.empty()) ::unlink(hiddenPath_.c_str());
}

void TReplacementFile::Publish() {
    // Synced before the rename, so that after a crash the target's name does not lead to content
    // that never reached the disk. EINVAL means the file cannot be synced and is let pass.
    if (::fsync(stream_->Handle()) != 0 && errno != EINVAL) CreateFailed(hostTarget_, errno);
    if (hiddenPath_.empty()) {
        // The unnamed file gets a hidden name only for the moment of the rename.
        const std::string self = "/proc/self/fd/" + std::to_string(stream_->Handle());
        hiddenPath_ = HiddenName([&self](const std::string& name) {
            // Following the /proc link gives the open file itself a name. linkat does not replace
            // an existing name, so a taken one fails with EEXIST and HiddenName tries the next;
            // replacing the target takes the rename.
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                   0;
        });
    }
    if (::rename(hiddenPath_.c_str(), hostTarget_.c_str()) != 0) {
        // Saved first, since unlink may change errno.
        int error = errno;
        ::unlink(hiddenPath_.c_str());
        hiddenPath_.clear();
        CreateFailed(hostTarget_, error);
    }
    hiddenPath_.clear();
    published_ = true;
}
