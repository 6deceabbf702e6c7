/*
 * Works on files by name relative to an open folder descriptor, so that renaming or replacing the
 * folder's path meanwhile does not redirect an operation. Opens are made without following a link
 * or waiting on a pipe, and the type is then checked on the descriptor itself. Failures mostly
 * become exceptions carrying the system's error number, while expected outcomes such as a missing
 * file come back as values. Beside these stand an advisory folder lock, a flag set by cancel
 * signals, a line reader and a few helpers that take plain host paths.
 */
#include "platform/FolderFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void Raise(const std::string& what, int error) {
    throw EInOutError(what + ": " + std::strerror(error), error);
}

// A read stream over a descriptor this file opened.
class TOpenedFile : public TFileStream {
  public:
    TOpenedFile(int fd, const std::string& name, int64_t size) : TFileStream(fd, name, size) {}
};

// Set by the handler, read by any thread (an install's cancel watch): an atomic, which a
// handler may use when it is lock-free.
std::atomic<int> gCancelSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteCancelSignal(int signal) {
    int none = 0;
    // Swaps only while the value is 0, so the first signal is kept: SIGINT followed by SIGTERM
    // still reads as SIGINT.
    gCancelSignal.compare_exchange_strong(none, signal);
}

} // namespace

// Describes a link itself, not its target. Every failure of the query, not only a missing name,
// gives default facts.
TFileFacts FactsOf(const TFolderHandle& folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    TFileFacts facts;
    facts.kind = S_ISLNK(st.st_mode)   ? TNameKind::Link
                 : S_ISDIR(st.st_mode) ? TNameKind::Folder
                 : S_ISREG(st.st_mode) ? TNameKind::File
                                       : TNameKind::Other;
    // Drops the file type bits and keeps permissions with setuid, setgid and sticky: 0100644
    // becomes 0644.
    facts.mode = st.st_mode & 07777;
    facts.seconds = st.st_mtim.tv_sec;
    facts.nanoseconds = st.st_mtim.tv_nsec;
    facts.size = st.st_size;
    return facts;
}

std::unique_ptr<TStream> OpenFileIn(const TFolderHandle& folder, const std::string& name) {
    // O_NOFOLLOW makes a link fail with ELOOP, O_NONBLOCK keeps a pipe without a writer from
    // blocking the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::openat(folder.Descriptor(), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) throw ENotRegularFile(name);
        throw EFOpenError("Cannot open file \"" + name + "\". " + std::strerror(errno));
    }
    struct stat st {};
    // Checked on the open descriptor: a check by name could be outdated by the time of the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ENotRegularFile(name);
    }
    // Reads of a regular file never wait: the flag only kept the open from it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<TOpenedFile>(fd, name, st.st_size);
}

std::string ReadFileIn(const TFolderHandle& folder, const std::string& name, size_t limit) {
    std::unique_ptr<TStream> in = OpenFileIn(folder, name);
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (in->Size() > static_cast<int64_t>(limit))
        throw EInOutError(name + ": larger than " + std::to_string(limit) + " bytes", EFBIG);
    std::string text(static_cast<size_t>(in->Size()), '\0');
    size_t got = 0;
    // The size was taken at the open. If the file has shrunk since, the read ends early and the
    // text is cut to what arrived; bytes added later are not read. Requests stay at 1 MiB or less,
    // which fits the int32_t count.
    while (got < text.size()) {
        const int32_t n = in->Read(text.data() + got, static_cast<int32_t>(
                                                          std::min<size_t>(text.size() - got, 1 << 20)));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return text;
}

// False means there was nothing to remove. A folder under that name raises, since unlinkat without
// AT_REMOVEDIR refuses folders.
bool RemoveFileIn(const TFolderHandle& folder, const std::string& name) {
    if (::unlinkat(folder.Descriptor(), name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    Raise("Cannot remove \"" + name + "\"", errno);
}

bool RemoveEmptyFolderIn(const TFolderHandle& folder, const std::string& name) {
    // The system refuses a folder with entries, so no listing is needed first. False covers every
    // failure, a missing folder included.
    return ::unlinkat(folder.Descriptor(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool MakeFolderIn(const TFolderHandle& folder, const std::string& name) {
    if (::mkdirat(folder.Descriptor(), name.c_str(), 0777) == 0) return true;
    // Something of that name exists, but it may be a file or a link: false does not prove there is
    // a folder.
    if (errno == EEXIST) return false;
    Raise("Cannot create folder \"" + name + "\"", errno);
}

std::vector<std::string> NamesIn(const TFolderHandle& folder) {
    std::vector<std::string> names;
    // fdopendir takes over its descriptor and closedir closes it, so the handle's own must not be
    // given. Opening "." also starts with a read position of its own, which a duplicate would
    // share.
    const int fd = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) Raise("Cannot list a folder", errno);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        Raise("Cannot list a folder", errno);
    }
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void SetFactsOf(const TFolderHandle& folder, const std::string& name, mode_t mode,
                int64_t seconds, int64_t nanoseconds) {
    // Reading is enough: changing mode and time depends on owning the file, not on a descriptor
    // open for writing.
    const int fd = ::openat(folder.Descriptor(), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) Raise("Cannot open \"" + name + "\"", errno);
    struct stat st {};
    int error = 0;
    // From here the first error is kept and later steps are skipped, so the descriptor is closed
    // on every path before anything is raised.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) error = EPERM;
    if (!error && ::fchmod(fd, mode & 07777) != 0) error = errno;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    if (!error && ::futimens(fd, times) != 0) error = errno;
    ::close(fd);
    if (error) Raise("Cannot set the mode and time of \"" + name + "\"", error);
}

// An existing file called to is replaced in one step, so another process sees either the old file
// or the new one.
void RenameIn(const TFolderHandle& folder, const std::string& from, const std::string& to) {
    if (::renameat(folder.Descriptor(), from.c_str(), folder.Descriptor(), to.c_str()) != 0)
        Raise("Cannot rename \"" + from + "\"", errno);
}

// Flushes the folder's entries, such as a rename just made; syncing a file does not cover its
// name. The result is not reported.
void SyncFolder(const TFolderHandle& folder) {
    ::fsync(folder.Descriptor());
}

// Existing content is kept and O_APPEND puts each write at the current end. The mode applies only
// when the file is created here.
TAppendFile::TAppendFile(const TFolderHandle& folder, const std::string& name)
    : fd_(::openat(folder.Descriptor(), name.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644)),
      name_(name) {
    if (fd_ < 0) Raise("Cannot create file \"" + name + "\"", errno);
    struct stat st {};
    // The destructor does not run when a constructor throws, so the descriptor has to be closed
    // here.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw ENotRegularFile(name);
    }
}

TAppendFile::~TAppendFile() {
    ::close(fd_);
}

void TAppendFile::Append(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part: if 4 of 10 bytes go out, the next round sends the 6 from
        // offset 4.
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno; treating it as a full disk keeps the loop from
        // spinning.
        if (n <= 0) Raise("Cannot write file \"" + name_ + "\"", n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
}

// Append only hands the bytes to the kernel; after this returns they have been flushed to the
// device.
void TAppendFile::Sync() {
    if (::fsync(fd_) != 0) Raise("Cannot write file \"" + name_ + "\"", errno);
}

// The lock is advisory and binds only those who also take it. Shared holders coexist, an exclusive
// one stands alone. A free lock is taken without asking cancelled, which is consulted only after a
// failed try.
TFolderLock::TFolderLock(const TFolderHandle& folder, bool exclusive,
                         const std::function<void()>& waiting,
                         const std::function<bool()>& cancelled)
    : folder_(folder) {
    const int how = exclusive ? LOCK_EX : LOCK_SH;
    // The steady clock is not moved by changes to the system time, so the one-second wait before
    // the notice holds.
    const auto start = std::chrono::steady_clock::now();
    bool told = false;
    // Polled rather than blocked on, so that a cancel while waiting is seen at once.
    while (::flock(folder_.Descriptor(), how | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) Raise("Cannot lock the game's Data folder", errno);
        if (cancelled && cancelled()) throw ECancelledWait();
        if (!told && std::chrono::steady_clock::now() - start >= std::chrono::seconds(1)) {
            // Set before the call, so waiting runs at most once per lock.
            told = true;
            if (waiting) waiting();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Released explicitly, without relying on the folder's descriptor being closed.
TFolderLock::~TFolderLock() {
    ::flock(folder_.Descriptor(), LOCK_UN);
}

// After this the three signals no longer end the process by themselves; long work has to poll
// CancelSignal and stop.
void CatchCancelSignals() {
    struct sigaction action {};
    action.sa_handler = NoteCancelSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of the terminal returns, and the echo is put back.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// 0 until a signal arrives, then its number; nothing here sets it back.
int CancelSignal() {
    return gCancelSignal.load();
}

// Null means the file or a folder on its way is missing, which callers may treat as no content;
// other failures raise. Links are followed here, unlike in OpenFileIn.
std::unique_ptr<TLineFile> TLineFile::Open(const std::string& hostPath, size_t maxLine) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return nullptr;
        Raise("Cannot open \"" + hostPath + "\"", errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError(hostPath + " is not a regular file", EINVAL);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::unique_ptr<TLineFile>(new TLineFile(fd, hostPath, maxLine));
}

TLineFile::TLineFile(int fd, std::string path, size_t maxLine)
    : fd_(fd), path_(std::move(path)), maxLine_(maxLine), buffer_(64 * 1024) {}

TLineFile::~TLineFile() {
    ::close(fd_);
}

// On "ab\ncd" the calls give "ab", then "cd" although no newline ends it, then false. A newline at
// the very end adds no empty line. A line longer than the buffer is gathered over several reads.
bool TLineFile::Next(std::string& line) {
    line.clear();
    for (;;) {
        const char* from = buffer_.data() + start_;
        const char* stop = buffer_.data() + end_;
        const char* newline = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(stop - from)));
        const char* until = newline ? newline : stop;
        // Tested before appending, so line never outgrows maxLine_. The newline is not counted,
        // and a line of exactly maxLine_ bytes passes.
        if (line.size() + static_cast<size_t>(until - from) > maxLine_)
            throw EInOutError(path_ + ": a line is longer than " + std::to_string(maxLine_) +
                                  " bytes",
                              EFBIG);
        line.append(from, until);
        if (newline) {
            start_ = static_cast<size_t>(newline + 1 - buffer_.data());
            return true;
        }
        // All buffered bytes have been copied to line, so the next read may overwrite the buffer
        // from its start.
        start_ = end_ = 0;
        if (atEnd_) return !line.empty();
        ssize_t n;
        do n = ::read(fd_, buffer_.data(), buffer_.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) Raise("Cannot read \"" + path_ + "\"", errno);
        if (n == 0) {
            atEnd_ = true;
            return !line.empty();
        }
        end_ = static_cast<size_t>(n);
    }
}

// The engine would take a backslash in a host name for a separator, so such a file is opened and
// reached through its descriptor number. That path works only while this object lives. If the open
// fails, path_ stays the name as given.
TEngineNameable::TEngineNameable(const std::string& hostPath) : path_(hostPath) {
    if (hostPath.find('\\') == std::string::npos) return;
    fd_ = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ >= 0) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

TEngineNameable::~TEngineNameable() {
    if (fd_ >= 0) ::close(fd_);
}

// A link to a folder counts as one, since stat follows it.
bool IsHostFolder(const std::string& hostPath) {
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeHostFolders(const std::string& hostPath) {
    if (hostPath.empty() || IsHostFolder(hostPath)) return;
    const size_t slash = hostPath.find_last_of('/');
    // Parents come first: for "/a/b/c" with only "/a" present, "/a/b" is made and then "/a/b/c".
    // The test slash > 0 ends the recursion below the root.
    if (slash != std::string::npos && slash > 0) MakeHostFolders(hostPath.substr(0, slash));
    // Another process may have made the folder since the check above, so EEXIST is no failure.
    if (::mkdir(hostPath.c_str(), 0777) != 0 && errno != EEXIST)
        Raise("Cannot create folder \"" + hostPath + "\"", errno);
}

// rmdir itself refuses a folder that has entries, so content cannot be lost; false covers that and
// every other failure.
bool RemoveEmptyHostFolder(const std::string& hostPath) {
    return ::rmdir(hostPath.c_str()) == 0;
}
