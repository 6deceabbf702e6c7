/*
 * Translates paths of the engine's dialect to Linux paths and back, and carries out the file
 * operations on the translated form. Methods taking an engine path go through HostPath first, so
 * an unmapped drive surfaces there as EPathError; some queries turn that into an ordinary "not
 * found" answer. Paths handed back to the engine, such as those of temporary files, pass through
 * FromHostPath. One shared instance serves the program through FileSystem(), and SetFileSystem
 * swaps it.
 */
#include "platform/FileSystem.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The part of a drive path after "X:" with its "." and ".." resolved, as Windows does: a
// ".." at the drive's root stays at the root. Separators become "/", a final one is kept.
std::string ResolveDriveRest(const std::string& rest) {
    // Traced on "\a\..\..\b\": "a" is pushed, the first ".." drops it, the second finds nothing to
    // drop, "b" is pushed, and the final separator gives "b/". The leading separator is lost,
    // which is right because the caller's root already ends in "/".
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        std::string part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string resolved;
    for (const auto& part : parts) resolved += (resolved.empty() ? "" : "/") + part;
    if (!resolved.empty() && !rest.empty() && IsSeparator(rest.back())) resolved += '/';
    return resolved;
}

} // namespace

// Only paths with a drive letter have "." and ".." resolved here; others keep them for the kernel.
// The result may be empty, for an empty path.
std::string TFileSystem::HostPath(const std::string& path) const {
    std::string rest = path;
    std::string root;
    if (rest.size() >= 2 && (rest[0] == '\\' || rest[0] == '/') &&
        (rest[1] == '\\' || rest[1] == '/'))
        throw EPathError("UNC paths are not supported on this system: " + path);
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
        // With the drive cut off, "C:x" and "C:\x" both end up directly below the drive's root.
        rest.erase(0, 2);
        if (drive == 'z') {
            root = "/";
        } else {
            std::string link =
                winePrefix_.empty() ? std::string() : winePrefix_ + "/dosdevices/" + drive + ":";
            char target[PATH_MAX];
            // readlink writes no terminating zero, so its count is the only measure of the text.
            // Without a prefix the call is skipped and the drive counts as unmapped.
            ssize_t n = link.empty() ? -1 : ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0)
                throw EPathError(std::string("Drive ") + static_cast<char>(std::toupper(drive)) +
                                 ": is not mapped on this system");
            // n is above zero here, so dir has a first and a last character to look at.
            std::string dir(target, static_cast<size_t>(n));
            // dosdevices links are relative to the dosdevices folder itself.
            if (dir[0] != '/') dir = winePrefix_ + "/dosdevices/" + dir;
            // With the prefix "/w" and a link "c:" to "../drive_c", "C:\Games\x" becomes
            // "/w/dosdevices/../drive_c/Games/x".
            root = dir.back() == '/' ? dir : dir + "/";
        }
        rest = ResolveDriveRest(rest);
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (root.empty()) return rest;
    return root + rest;
}

std::string TFileSystem::DisplayPath(const std::string& path) const {
    try {
        return HostPath(path);
    } catch (const EPathError&) { return path; }
}

std::string TFileSystem::FromHostPath(const std::string& hostPath) {
    // Extra leading slashes are dropped first: for "///x" the first other character is at 3, so
    // two characters go and "/x" is left. A path of slashes alone shrinks to "/".
    std::string result = hostPath;
    // "//x" is "/x" on Linux but would be a UNC path here.
    if (result.size() >= 2 && result[0] == '/')
        result.erase(1, std::min(result.find_first_not_of('/'), result.size()) - 1);
    for (char& c : result)
        if (c == '/') c = '\\';
    // A host name never means a drive, a share or the root: "C:pack.zip" and "\\x" in the
    // current folder are read from there.
    bool looksLikeDrive = result.size() >= 2 && result[1] == ':' &&
                          std::isalpha(static_cast<unsigned char>(result[0]));
    // Asked of hostPath and not of result, where a leading backslash may be either a converted "/"
    // or part of the name.
    bool absolute = !hostPath.empty() && hostPath[0] == '/';
    if (looksLikeDrive || (!absolute && !result.empty() && result[0] == '\\'))
        result = ".\\" + result;
    else if (absolute && result.size() >= 2 && result[1] == '\\')
        result = "\\.\\" + result.substr(1);
    return result;
}

// Links are followed, and anything that is not a folder counts, devices included. An unmapped
// drive raises here, whereas GetAttributes answers -1.
bool TFileSystem::FileExists(const std::string& path) {
    struct stat st;
    return ::stat(HostPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int64_t TFileSystem::GetAttributes(const std::string& path) {
    std::string host;
    try {
        host = HostPath(path);
    } catch (const EPathError&) { return -1; }
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return -1;
    uint32_t attributes = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    // Only a refusal by permissions sets the bit; access failing for another reason, such as a
    // read-only mount, leaves it clear.
    if (::access(host.c_str(), W_OK) != 0 && errno == EACCES) attributes |= faReadOnly;
    return attributes;
}

int TFileSystem::CreateDirectory(const std::string& path) {
    // A folder that is already there gives EEXIST, which the caller has to tell from real
    // failures.
    return ::mkdir(HostPath(path).c_str(), 0777) == 0 ? 0 : errno;
}

bool TFileSystem::DeleteFile(const std::string& path) {
    return ::unlink(HostPath(path).c_str()) == 0;
}

std::unique_ptr<TStream> TFileSystem::OpenFile(const std::string& path, uint16_t mode) {
    return std::make_unique<TFileStream>(HostPath(path), mode);
}

bool TFileSystem::IsRemovableDrive(const std::string&) {
    return false;
}
int64_t TFileSystem::DriveFreeBytes(const std::string&) {
    return 0;
}
int64_t TFileSystem::FreeBytesIn(const std::string& hostFolder) {
    struct statvfs st;
    if (::statvfs(hostFolder.c_str(), &st) != 0) return -1;
    // Blocks open to ordinary users, counted in f_frsize units: 1000 blocks of 4096 give 4096000.
    // Both factors are widened before the product is formed.
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

std::string TFileSystem::AbsoluteHostPath(const std::string& hostPath) const {
    std::error_code error;
    // Works on the text alone, so the path need not exist and links are not resolved: ".." after a
    // link removes the link's name. RealPath is the one that asks the disk.
    std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
    return (error ? std::filesystem::path(hostPath) : absolute).lexically_normal().string();
}

int TFileSystem::SetVolumeLabel(const std::string&, char) {
    return 0;
}

std::string TFileSystem::TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string host = dir && *dir ? dir : "/tmp";
    // The final separator lets callers append a file name or prefix directly. An empty TMPDIR
    // counts as unset.
    return FromHostPath(host.back() == '/' ? host : host + "/");
}

// Names come in the order the host gives them, unsorted. An empty path means the current folder.
std::vector<std::string> TFileSystem::ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::string host;
    try {
        host = HostPath(path.empty() ? "." : path);
    } catch (const EPathError&) { return names; }
    if (DIR* d = ::opendir(host.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string found = e->d_name;
            if (found != "." && found != "..") names.push_back(found);
        }
        ::closedir(d);
    }
    return names;
}

namespace {
// Creates a new file of a unique host path starting with hostPrefix, exclusively and with
// owner-only permissions (mkstemp); returns its descriptor and sets hostPath.
int MakeUniqueFile(const std::string& hostPrefix, std::string& hostPath) {
    const std::string name = hostPrefix + "XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable copy, final zero included.
    std::vector<char> pattern(name.c_str(), name.c_str() + name.size() + 1);
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw EInOutError(std::strerror(errno), errno);
    hostPath = pattern.data();
    return fd;
}
} // namespace

// The file is left on disk, closed and empty; the caller opens it by the returned path and has to
// remove it.
std::string TFileSystem::CreateUniqueFile(const std::string& prefix) {
    std::string host;
    ::close(MakeUniqueFile(HostPath(prefix), host));
    return FromHostPath(host);
}

namespace {
// A file stream over a new empty file this file system opened itself. Its user pages it
// in and out on its own, so reads need no second cache.
class TOpenedFileStream : public TFileStream {
  public:
    TOpenedFileStream(int descriptor, const std::string& hostPath)
        : TFileStream(descriptor, hostPath, 0) {
        ReadUnbuffered();
    }
};
} // namespace

std::unique_ptr<TStream> TFileSystem::CreateUnlinkedFile(const std::string& prefix,
                                                        std::string& name) {
    const std::string hostPrefix = HostPath(prefix);
    // A file that never has a name: a process killed at any moment leaves nothing. File
    // systems without unnamed files get a named one, unlinked at once.
    const std::string folder = SplitHostPath(hostPrefix).folder;
    // O_TMPFILE takes the folder, not a file name. Any failure, not just lack of support, leads on
    // to the named file below.
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        // No file has this name; it is the bare prefix, good for messages only.
        name = FromHostPath(hostPrefix);
        return std::make_unique<TOpenedFileStream>(unnamed, hostPrefix);
    }
    std::string host;
    const int fd = MakeUniqueFile(hostPrefix, host);
    auto stream = std::make_unique<TOpenedFileStream>(fd, host);
    name = FromHostPath(host);
    // The data of an unlinked file stays until its last descriptor is closed, so the stream goes
    // on working.
    if (::unlink(host.c_str()) != 0) throw EInOutError(std::strerror(errno), errno);
    return stream;
}

namespace {
// A local static is built on first use, so initialisers of other globals may already call
// FileSystem().
std::shared_ptr<TFileSystem>& Current() {
    static std::shared_ptr<TFileSystem> current = std::make_shared<TFileSystem>();
    return current;
}
} // namespace

// The reference does not keep the object alive: after SetFileSystem it may dangle, so fetch it
// again rather than store it.
TFileSystem& FileSystem() {
    return *Current();
}

void SetFileSystem(std::shared_ptr<TFileSystem> fileSystem) {
    // Null brings back a fresh default, without any Wine prefix set on the one before.
    Current() = fileSystem ? std::move(fileSystem) : std::make_shared<TFileSystem>();
}

std::string TFileSystem::RealPath(const std::string& hostPath) const {
    if (hostPath.empty()) return "";
    char resolved[PATH_MAX];
    return ::realpath(hostPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

// "/a/b.zip" gives "/a/" and "b.zip"; plain "b.zip" gives "." and "b.zip", so joining the two
// strings does not always rebuild the path.
THostPathParts SplitHostPath(const std::string& hostPath) {
    const size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return {".", hostPath};
    return {hostPath.substr(0, slash + 1), hostPath.substr(slash + 1)};
}
