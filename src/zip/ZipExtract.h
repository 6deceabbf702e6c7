// Extraction and testing of one entry of a loaded zip archive: the only code that walks
// from a central directory entry to its data. The entry's name and sizes come from the
// archive and are not trusted: a name that would leave the base folder, or pass through a
// link below it, is refused; an entry whose data overlaps an earlier entry's is refused;
// the output must come to the declared size.
#pragma once

#include "base/Exceptions.h"
#include "base/MessageIds.h"
#include "platform/FolderCache.h"
#include "platform/SafeFile.h"
#include "platform/Stream.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TAbZipArchive;
class TAbZipItem;

// Decompresses the entry into outStream and checks its size and CRC-32 (EAbZipBadCRC).
void ExtractEntryToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* outStream);
// The same from in, a read stream of the calling thread (another thread's than the
// archive's), with progress going to progress: for callers that decode on threads of
// their own. Only for unencrypted entries of a single-file archive whose overlap table is
// prepared (PrepareOverlapTable).
void ExtractEntryFromStream(TAbZipArchive* archive, TAbZipItem* item, std::unique_ptr<TStream>& in,
                            TStream* outStream,
                            const std::function<void(uint8_t progress, bool& abort)>& progress);
// Extracts the entry to a file under the archive's BaseDirectory. The file is written
// under a hidden temporary name and takes its final name only when complete and checked:
// on any failure the temporary file is removed and an existing file stays as it was.
// With eoRestoreFolders a folder entry makes its folder, and with eoRestoreLinks a link
// entry is checked and left for the archive's Deferred list (made when the unpacking
// loop ends, or at once outside one); see ArchiveEvents.h.
void ExtractEntryToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& useName);
// Decompresses into nothing, with the same checks as an extraction: the verdict is the
// one extract gives the entry's data.
void TestEntry(TAbZipArchive* archive, TAbZipItem* item);

// An entry decoded on another thread ahead of its turn (see ZipDecodeAhead.h). Its turn
// still does everything others can see: the checks before the decoding, the progress
// values (replayed), the failure, the file's name.
struct TAbDecodedEntry {
    // The item progress values the decoding reported, in order.
    std::vector<uint8_t> progress;
    // What ended the decoding; none when the data checked out.
    std::exception_ptr failure;
    // Extraction: the checked file, timed, given its mode and closed, still under its
    // hidden name in the folder folder, for the final name name.
    std::unique_ptr<TPendingFile> file;
    std::optional<TFileIdentity> folder;
    std::string name;
    // Extraction: the file has its final name already (nothing had it), so the turn only
    // replays the progress values.
    bool named = false;
};

// The decoding part of ExtractEntryToFile, from in (a read stream of the calling thread),
// into folders (the calling thread's, below the archive's BaseDirectory), keeping stored
// folders with restorePath. The folders are made with makeFolders (as the turn would make
// them: never through a link), else left to the entry's turn; with name the file takes its
// final name when nothing has it. Null when the entry cannot be decoded ahead (its folder
// is missing, its name is refused, its data overlaps), so its turn does all of it. Only
// for unencrypted entries of a single-file archive whose overlap table is prepared.
std::unique_ptr<TAbDecodedEntry> ExtractEntryAhead(TAbZipArchive* archive, TAbZipItem* item,
                                                   std::unique_ptr<TStream>& in,
                                                   TFolderCache& folders, bool restorePath,
                                                   bool makeFolders = false, bool name = false);
// The same for TestEntry; never null.
std::unique_ptr<TAbDecodedEntry> TestEntryAhead(TAbZipArchive* archive, TAbZipItem* item,
                                                std::unique_ptr<TStream>& in);
// Builds the archive's overlap table now, so that other threads only read it.
void PrepareOverlapTable(TAbZipArchive* archive);

// Creates the folder of a folder entry (name without its final separator) and the
// folders above it under baseDirectory, never through a link.
void MakeEntryFolder(const std::string& baseDirectory, const std::string& name);

// A symbolic link entry: made on a Unix host, with the link type in its mode.
bool IsLinkEntry(const TAbZipItem& item);
// A folder entry: its name ends with a separator.
bool IsFolderName(const std::string& name);
// The target a link entry holds, decoded from the archive's stream; raises
// EAbZipLinkTargetUnusable for data that is no path, and what the decoding raises.
std::string LinkTargetOf(TAbZipArchive* archive, TAbZipItem* item);

// The file an entry named name is written to under baseDirectory: the whole name with
// restorePath, else its file part. Raises EAbZipUnsafeName for a name that would leave
// the folder (a ".." part, a rooted name, a drive) or has no file part.
std::string EntryTargetPath(const std::string& baseDirectory, std::string name, bool restorePath);
// The same path relative to the base folder.
std::string EntryRelativePath(std::string name, bool restorePath);

// Refusal of an entry name that would place a file outside the target folder.
class EAbZipUnsafeName : public EAbZipException {
  public:
    explicit EAbZipUnsafeName(const std::string& name)
        : EAbZipException(MessageId::UnsafeName, {name}) {}
};

// Refusal of an entry name whose folders below the target folder pass through a link.
class EAbZipLinkInPath : public EAbZipException {
  public:
    explicit EAbZipLinkInPath(const std::string& name)
        : EAbZipException(MessageId::LinkInPath, {name}) {}
};

// Refusal of an entry whose folders below the target folder pass through a file: one the
// archive wrote (a file "a/b" before "a/b/c") or one that was there.
class EAbZipNotAFolder : public EAbZipException {
  public:
    EAbZipNotAFolder(const std::string& path, bool ofTheArchive)
        : EAbZipException(ofTheArchive ? MessageId::NotAFolderOfTheArchive : MessageId::NotAFolder,
                          {path}) {}
};

// Refusals of a symbolic link entry, naming its target (as stored).
class EAbZipUnsafeLink : public EAbZipException {
  public:
    enum TReason { Absolute, LeavesFolder, WithoutFolders };
    EAbZipUnsafeLink(const std::string& target, TReason reason)
        : EAbZipException(reason == Absolute       ? MessageId::LinkAbsolute
                          : reason == LeavesFolder ? MessageId::LinkLeavesFolder
                                                   : MessageId::LinkWithoutFolders,
                          {target}) {}

  protected:
    using EAbZipException::EAbZipException;
};
// link: the link (parts below the target folder joined by "/") that the target passes.
class EAbZipLinkThroughLink : public EAbZipUnsafeLink {
  public:
    EAbZipLinkThroughLink(const std::string& target, const std::string& link)
        : EAbZipUnsafeLink(MessageId::LinkThroughLink, {target, link}) {}
};
// A link entry whose data is no path: empty, too long, or with a zero byte.
class EAbZipLinkTargetUnusable : public EAbZipException {
  public:
    EAbZipLinkTargetUnusable() : EAbZipException(MessageId::LinkTargetUnusable, {}) {}
};
class EAbZipFolderReplacedByLink : public EAbZipException {
  public:
    explicit EAbZipFolderReplacedByLink(const std::string& name)
        : EAbZipException(MessageId::FolderReplacedByLink, {name}) {}
};

// Refusal of an entry that would replace the archive being read.
class EAbZipEntryIsArchive : public EAbZipException {
  public:
    explicit EAbZipEntryIsArchive(const std::string& name)
        : EAbZipException(MessageId::EntryIsArchive, {name}) {}
};

// Refusal of an entry whose data lies inside the data of an earlier entry.
class EAbZipOverlap : public EAbZipException {
  public:
    explicit EAbZipOverlap(const std::string& firstName)
        : EAbZipException(MessageId::SharesData, {firstName}) {}
};
