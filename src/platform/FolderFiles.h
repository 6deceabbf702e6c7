// Files reached from an open folder (SafeFile.h) by one name, never through a link: what
// the install's store reads, removes, lists and appends to inside the game's Data folder,
// the lock that keeps two writers of one Data folder apart, and the signals that cancel
// a command.
#pragma once

#include "platform/SafeFile.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// What a name in a folder is, from one look that does not follow a link.
struct TFileFacts {
    TNameKind kind = TNameKind::Missing;
    mode_t mode = 0;        // permission bits
    int64_t seconds = 0;    // modification time
    int64_t nanoseconds = 0;
    int64_t size = 0;
};
TFileFacts FactsOf(const TFolderHandle& folder, const std::string& name);

// The regular file called name, opened for reading without following a link and without
// waiting on a FIFO; raises ENotRegularFile for anything else, EFOpenError when missing.
std::unique_ptr<TStream> OpenFileIn(const TFolderHandle& folder, const std::string& name);
// Its whole content, refused (EInOutError) past limit bytes.
std::string ReadFileIn(const TFolderHandle& folder, const std::string& name, size_t limit);
// Removes a file (or link) called name; false when there was none.
bool RemoveFileIn(const TFolderHandle& folder, const std::string& name);
// Removes an empty folder; false when it is missing or not empty.
bool RemoveEmptyFolderIn(const TFolderHandle& folder, const std::string& name);
// Makes a folder; false when something of that name exists.
bool MakeFolderIn(const TFolderHandle& folder, const std::string& name);
// The names in folder (not "." and ".."), sorted by byte.
std::vector<std::string> NamesIn(const TFolderHandle& folder);
// Sets the permission bits and the modification time of the regular file name.
void SetFactsOf(const TFolderHandle& folder, const std::string& name, mode_t mode,
                int64_t seconds, int64_t nanoseconds);
// Renames from over to, both in folder.
void RenameIn(const TFolderHandle& folder, const std::string& from, const std::string& to);
// Makes what the folder holds durable (its names).
void SyncFolder(const TFolderHandle& folder);

// A file written by appending lines, made when missing, never through a link.
class TAppendFile {
  public:
    TAppendFile(const TFolderHandle& folder, const std::string& name);
    ~TAppendFile();
    TAppendFile(const TAppendFile&) = delete;
    TAppendFile& operator=(const TAppendFile&) = delete;
    // Written at once (the host keeps it across a kill of this process).
    void Append(const std::string& text);
    // On the disk (across a power cut).
    void Sync();

  private:
    int fd_;
    std::string name_;
};

// An advisory lock on an open folder, held until the object goes. Shared locks keep out
// exclusive ones and the other way round.
class TFolderLock {
  public:
    // Waits for the lock; once after a second, waiting() is called; cancelled() is asked
    // while waiting and true gives up (EAbort-like: ECancelledWait).
    TFolderLock(const TFolderHandle& folder, bool exclusive, const std::function<void()>& waiting,
                const std::function<bool()>& cancelled);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

  private:
    TFolderHandle folder_;
};

class ECancelledWait : public EInOutError {
  public:
    ECancelledWait() : EInOutError("cancelled while waiting", EINTR) {}
};

// SIGINT, SIGTERM and SIGHUP stop being fatal: the first one is noted, and a blocking read
// (the password on the terminal) returns at once. 0 until one came.
void CatchCancelSignals();
int CancelSignal();

// A text file read line by line, opened only when it is a regular file (a FIFO or a
// device named like it is refused at once, never waited on or read without end); a line
// longer than maxLine bytes is refused, so memory stays bounded whatever the file.
class TLineFile {
  public:
    // Null when there is no such file; raises EInOutError for anything but a file.
    static std::unique_ptr<TLineFile> Open(const std::string& hostPath, size_t maxLine);
    ~TLineFile();
    TLineFile(const TLineFile&) = delete;
    TLineFile& operator=(const TLineFile&) = delete;
    // The next line without its line end; false at the end. Raises EInOutError for a
    // line over the limit or a read that fails.
    bool Next(std::string& line);

  private:
    TLineFile(int fd, std::string path, size_t maxLine);
    int fd_;
    std::string path_;
    size_t maxLine_;
    std::vector<char> buffer_;
    size_t start_ = 0, end_ = 0;
    bool atEnd_ = false;
};

// A host file the engine's path dialect (where a backslash separates) can name: the path
// itself, or, when it holds a backslash (a Linux name may), the file opened and named by
// its descriptor. Kept open as long as the object.
class TEngineNameable {
  public:
    explicit TEngineNameable(const std::string& hostPath);
    ~TEngineNameable();
    TEngineNameable(const TEngineNameable&) = delete;
    TEngineNameable& operator=(const TEngineNameable&) = delete;
    // A host path without a backslash that names the same file.
    const std::string& HostPath() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// Whether hostPath is a folder (links followed); a backslash is part of a name.
bool IsHostFolder(const std::string& hostPath);
// Removes the folder hostPath when it is empty; false when it is not (or missing).
bool RemoveEmptyHostFolder(const std::string& hostPath);
// Makes hostPath and the folders above it; raises EInOutError when one cannot be made.
void MakeHostFolders(const std::string& hostPath);
