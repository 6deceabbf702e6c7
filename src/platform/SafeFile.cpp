#include "platform/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseSystemError(const std::string& what, int error) {
    throw EInOutError(what + ": " + std::strerror(error), error);
}

// Six letters or digits. The kernel's random source seeds a generator once (the clock
// where it fails); O_EXCL, not secrecy, keeps the names apart.
std::string RandomSuffix() {
    // Atomic: files are made on several threads at once.
    static std::atomic<uint64_t> state = [] {
        uint64_t seed = 0;
        // GRND_NONBLOCK makes the call fail rather than wait while the kernel's random pool is not
        // ready. The process id in the fallback gives two processes that read the same clock value
        // different seeds.
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed))
            seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   static_cast<uint64_t>(::getpid());
        return seed;
    }();
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // splitmix64
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ULL) + 0x9E3779B97F4A7C15ULL;
    // The atomic add gave this call a counter value of its own. Each mixing step maps different
    // inputs to different outputs, so values can only coincide once the suffix keeps a part of
    // them.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    std::string suffix;
    // Each character uses up one byte of z, six of its eight. The size less one leaves out the
    // closing zero: of 62 characters, a byte of 200 picks index 200 % 62 = 14, the letter O.
    for (int i = 0; i < 6; ++i, z >>= 8) suffix += kAlphabet[(z & 0xFF) % (sizeof kAlphabet - 1)];
    return suffix;
}

// Long names are cut so that the hidden name still fits the name limit of the folder.
std::string TemporaryNameFor(const std::string& finalName) {
    // The longest result is 1 + 200 + 9 + 6 = 216 bytes, below the 255 that Linux file systems
    // commonly allow.
    constexpr size_t kKeep = 200;
    return "." + finalName.substr(0, kKeep) + ".partial-" + RandomSuffix();
}

} // namespace

namespace {

// Read once. The kernel shows it in the process status; setting it to read it back would
// let a file made meanwhile on another thread escape it.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        // After the six characters of the label strtoul skips the blank and reads octal, so "0022"
        // gives 022.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        // Reached only when the status could not be read or has no such line. The mask can then be
        // learned only by setting it, so it is put back at once.
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

} // namespace

mode_t DefaultFileMode() {
    // A umask of 022 turns 0666 into 0644.
    return 0666 & ~ProcessUmask();
}

mode_t LessUmask(mode_t mode) {
    return mode & 07777 & ~ProcessUmask();
}

ELinkInPath::ELinkInPath(const std::string& part)
    : EInOutError("Path part is a symbolic link or not a folder: " + part, ELOOP) {}

ENotAFolder::ENotAFolder(const std::string& path)
    : ELinkInPath("Path part is a file, not a folder: " + path, ENOTDIR), path_(path) {}

std::optional<TFileIdentity> IdentityOfDescriptor(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return TFileIdentity{st.st_dev, st.st_ino};
}

std::optional<TFileIdentity> IdentityOfPath(const std::string& hostPath) {
    struct stat st {};
    // stat follows links, so a link has the identity of its target here; TFolderHandle::IdentityOf
    // gives that of the link itself.
    if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0) return std::nullopt;
    return TFileIdentity{st.st_dev, st.st_ino};
}

TFolderHandle TFolderHandle::OpenTrusted(const std::string& hostPath) {
    const std::string path = hostPath.empty() ? "." : hostPath;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) RaiseSystemError("Cannot open folder \"" + path + "\"", errno);
    return TFolderHandle(fd);
}

std::optional<TFolderHandle> TFolderHandle::OpenBelow(const std::vector<std::string>& parts,
                                                      bool create) const {
    // The copy shares the descriptor, and the walk replaces only that copy, so this handle stays
    // on its own folder.
    return Descend(*this, parts, create);
}

std::optional<TFolderHandle> TFolderHandle::Descend(TFolderHandle walk,
                                                    const std::vector<std::string>& parts,
                                                    bool create) {
    std::string walked;
    for (const auto& part : parts) {
        if (part.empty() || part == ".") continue;
        walked += (walked.empty() ? "" : "/") + part;
        if (part == "..") throw ELinkInPath(part);
        auto open = [&] {
            return ::openat(walk.Descriptor(), part.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        };
        // Folders mostly exist already: make one only when it is missing.
        int next = open();
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(walk.Descriptor(), part.c_str(), 0777) != 0 && errno != EEXIST)
                RaiseSystemError("Cannot create folder \"" + part + "\"", errno);
            next = open();
        }
        if (next < 0) {
            if (errno == ENOENT) return std::nullopt;
            if (errno == ELOOP || errno == ENOTDIR) {
                // A file where a folder should be is told apart from a link: it is no
                // attempt to leave the folder.
                const TNameKind kind = walk.KindOf(part);
                if (kind == TNameKind::File || kind == TNameKind::Other) throw ENotAFolder(walked);
                throw ELinkInPath(part);
            }
            RaiseSystemError("Cannot open folder \"" + part + "\"", errno);
        }
        walk = TFolderHandle(next);
    }
    return walk;
}

// Kind and identity come from a single call and so describe the same file; KindOf followed by
// IdentityOf could see two different ones. A look that fails for whatever reason counts as
// Missing.
TNameLook TFolderHandle::Look(const std::string& name) const {
    struct stat st {};
    if (::fstatat(Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    TNameKind kind = S_ISLNK(st.st_mode)   ? TNameKind::Link
                     : S_ISDIR(st.st_mode) ? TNameKind::Folder
                     : S_ISREG(st.st_mode) ? TNameKind::File
                                           : TNameKind::Other;
    return TNameLook{kind, TFileIdentity{st.st_dev, st.st_ino}};
}

TNameKind TFolderHandle::KindOf(const std::string& name) const {
    struct stat st {};
    if (::fstatat(Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return TNameKind::Missing;
    if (S_ISLNK(st.st_mode)) return TNameKind::Link;
    if (S_ISDIR(st.st_mode)) return TNameKind::Folder;
    if (S_ISREG(st.st_mode)) return TNameKind::File;
    return TNameKind::Other;
}

mode_t TFolderHandle::ModeToReplace(const std::string& name) const {
    struct stat st {};
    // The mask 07777 keeps the set-ID and sticky bits too. A link is not followed, so it gets the
    // default mode and not that of its target.
    if (::fstatat(Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return DefaultFileMode();
}

std::optional<TFileIdentity> TFolderHandle::IdentityOf(const std::string& name) const {
    struct stat st {};
    if (::fstatat(Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return TFileIdentity{st.st_dev, st.st_ino};
}

void TFolderHandle::SetModificationTime(std::time_t when, long nanoseconds) const {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    ::futimens(Descriptor(), times);
}

void TFolderHandle::SetMode(mode_t mode) const {
    ::fchmod(Descriptor(), mode & 07777);
}

void TFolderHandle::MakeLink(const std::string& name, const std::string& target) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = TemporaryNameFor(name);
        if (::symlinkat(target.c_str(), Descriptor(), hidden.c_str()) != 0) {
            if (errno == EEXIST) continue;
            RaiseSystemError("Cannot create link \"" + name + "\"", errno);
        }
        if (::renameat(Descriptor(), hidden.c_str(), Descriptor(), name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(Descriptor(), hidden.c_str(), 0);
            RaiseSystemError("Cannot create link \"" + name + "\"", error);
        }
        return;
    }
    RaiseSystemError("Cannot create link \"" + name + "\"", EEXIST);
}

void TFolderHandle::SetLinkTime(const std::string& name, std::time_t when, long nanoseconds) const {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    ::utimensat(Descriptor(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TFolderHandle::TOpenFolder::~TOpenFolder() {
    if (fd >= 0) ::close(fd);
}

TPendingFile::TOpened TPendingFile::Open(const TFolderHandle& folder,
                                         const std::string& finalName, TNaming naming,
                                         mode_t mode) {
    const int at = folder.Descriptor();
    TOpened opened{-1, ""};
    // O_TMPFILE takes the folder itself and makes a file without a directory entry. A failure
    // leaves File at -1, which sends control into the loop below.
    if (naming == Unnamed) opened.File = ::openat(at, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // Folders whose file system has no unnamed files get a hidden name instead.
    for (int attempt = 0; attempt < 100 && opened.File < 0; ++attempt) {
        opened.TemporaryName = TemporaryNameFor(finalName);
        opened.File = ::openat(at, opened.TemporaryName.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name already taken is worth another draw; other errors would just repeat.
        if (opened.File < 0 && errno != EEXIST) break;
    }
    if (opened.File < 0)
        throw EFCreateError("Cannot create file \"" + finalName + "\". " + std::strerror(errno));
    // TemporaryName is empty if the unnamed open succeeded, and Close later goes by that.
    return opened;
}

TPendingFile::TPendingFile(const TFolderHandle& folder, const std::string& finalName,
                           TNaming naming, mode_t mode)
    : TPendingFile(folder, Open(folder, finalName, naming, mode & 07777), finalName, mode) {}

// The file is new, so the base gets a known size of 0. mode_ records what the kernel really set:
// 0666 under a umask of 022 becomes 0644, and SetMode(0644) then returns at once.
TPendingFile::TPendingFile(const TFolderHandle& folder, TOpened opened,
                           const std::string& finalName, mode_t mode)
    : TFileStream(opened.File, finalName, 0), folder_(folder), finalName_(finalName),
      temporaryName_(std::move(opened.TemporaryName)), mode_(mode & 07777 & ~ProcessUmask()) {}

void TPendingFile::NameUnnamed() {
    // Following this entry links the open file itself into the folder. linkat does not replace an
    // existing name, so the file takes a hidden one first and leaves the replacing to the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(Handle());
    for (int attempt = 0; attempt < 100 && temporaryName_.empty(); ++attempt) {
        std::string name = TemporaryNameFor(finalName_);
        if (::linkat(AT_FDCWD, self.c_str(), folder_.Descriptor(), name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            temporaryName_ = name;
        else if (errno != EEXIST)
            RaiseSystemError("Cannot create file \"" + finalName_ + "\"", errno);
    }
    if (temporaryName_.empty()) RaiseSystemError("Cannot create file \"" + finalName_ + "\"", EEXIST);
}

TPendingFile::~TPendingFile() {
    Discard();
}

void TPendingFile::Discard() noexcept {
    // This leaves the base with no descriptor and no gathered output, so its destructor neither
    // writes nor closes again. After Close the result is -1 and only the name is left to remove.
    int fd = AbandonHandle();
    if (fd >= 0) ::close(fd);
    if (!committed_ && !temporaryName_.empty())
        ::unlinkat(folder_.Descriptor(), temporaryName_.c_str(), 0);
}

void TPendingFile::SetModificationTime(std::time_t when, long nanoseconds) {
    // A write after the time would move it again.
    Flush();
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    ::futimens(Handle(), times);
}

void TPendingFile::SetMode(mode_t mode) {
    if (mode == mode_) return;
    // On Linux a write can clear set-ID bits, so gathered output goes out before the mode is set.
    Flush();
    // fchmod does not apply the umask. mode_ changes only on success, so a failed change is tried
    // again by the next call.
    if (::fchmod(Handle(), mode) == 0) mode_ = mode;
}

void TPendingFile::Close() {
    if (closed_) return;
    // Output not yet written either reaches the file now or keeps it from its name.
    Flush();
    // An unnamed file can be linked only through its open descriptor and would vanish with it, so
    // it is named before the close.
    if (temporaryName_.empty()) NameUnnamed();
    closed_ = true;
    // A close that fails may have lost written data: the file must not take the name.
    if (::close(ReleaseHandle()) != 0) RaiseSystemError("Cannot write file \"" + finalName_ + "\"", errno);
}

void TPendingFile::Commit(bool durable) {
    if (!closed_) {
        Flush();
        // fsync covers only what the kernel already has, hence the flush before it, and it needs
        // the descriptor that Close gives up. EINVAL, for a file that does not support
        // synchronising, is let pass.
        if (durable && ::fsync(Handle()) != 0 && errno != EINVAL)
            RaiseSystemError("Cannot write file \"" + finalName_ + "\"", errno);
        Close();
    }
    const int at = folder_.Descriptor();
    // Both names are in one folder, so the file is not copied and an old file is replaced in one
    // step. On failure committed_ stays false and the destructor removes the hidden name.
    if (::renameat(at, temporaryName_.c_str(), at, finalName_.c_str()) != 0)
        RaiseSystemError("Cannot create file \"" + finalName_ + "\"", errno);
    committed_ = true;
}

bool TPendingFile::CommitIfFree() {
    if (!closed_ || committed_ || temporaryName_.empty()) return false;
    const int at = folder_.Descriptor();
    if (::renameat2(at, temporaryName_.c_str(), at, finalName_.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    committed_ = true;
    return true;
}
