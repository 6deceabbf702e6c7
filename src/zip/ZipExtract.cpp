#include "zip/ZipExtract.h"

#include "base/Exceptions.h"
#include "base/Utilities.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "unzip/BitBucketStream.h"
#include "unzip/UnzipHelper.h"
#include "zip/EntryDecryption.h"
#include "zip/ZipArchive.h"
#include "zip/ZipDecodeAhead.h"
#include "zip/ZipRecords.h"
#include "zip/ZipTimes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Pre-sizing a memory target is only an optimisation: a declared size is archive data
// and is not allowed to force a huge allocation.
constexpr uint64_t kMaxPresize = 64u << 20;

} // namespace

std::string EntryRelativePath(std::string name, bool restorePath) {
    SlashesToBackslashes(name);
    if (!restorePath) {
        std::string file = FilePart(name);
        if (file.empty() || file == "." || file == "..") throw EAbZipUnsafeName(name);
        return file;
    }
    if (name.empty() || name[0] == '\\' || name.find(':') != std::string::npos)
        throw EAbZipUnsafeName(name);
    std::vector<std::string> parts;
    SplitPathParts(name + (name.back() == '\\' ? "" : "\\"), parts);
    for (const auto& part : parts)
        if (part == "..") throw EAbZipUnsafeName(name);
    if (FilePart(name).empty() || FilePart(name) == ".") throw EAbZipUnsafeName(name);
    return name;
}

std::string EntryTargetPath(const std::string& base, std::string name, bool restorePath) {
    std::string path = base;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + EntryRelativePath(std::move(name), restorePath);
}

namespace {

// A link's target is a path: PATH_MAX less its zero byte.
constexpr uint64_t kLongestLinkTarget = 4095;
constexpr uint32_t kFileTypeBits = 0170000;
constexpr uint32_t kLinkType = 0120000;

void SetFileTime(TPendingFile& file, const TAbZipItem& item) {
    if (std::optional<TEntryTime> when = EntryModificationTime(item))
        file.SetModificationTime(when->seconds, when->nanoseconds);
}

// Only permission bits, never setuid, setgid or sticky; the DOS read-only bit removes
// write permission.
mode_t EntryFileMode(const TAbZipItem& item) {
    uint32_t external = item.GetExternalAttributes();
    mode_t mode = DefaultFileMode();
    if ((item.MadeByVersion() >> 8) == kUnixHost && (external >> 16) != 0)
        mode = (external >> 16) & 0777;
    if (external & faReadOnly) mode &= ~0222;
    return mode;
}

// A new file for the entry, with its mode from the start.
std::unique_ptr<TPendingFile> NewEntryFile(const TFolderHandle& folder, const std::string& name,
                                           const TAbZipItem& item) {
    return std::make_unique<TPendingFile>(folder, name, TPendingFile::Hidden, EntryFileMode(item));
}

// After a failed switch the archive holds no disk, whatever ActiveDisk says: the entry
// opens its own.
void SwitchToEntryDisk(TAbZipArchive* archive, TAbZipItem* item) {
    if (!archive->IsSpanned) return;
    if (item->StartDisk() == archive->ActiveDisk && archive->HoldsActiveDisk()) return;
    if (!archive->OpenedFromFile()) throw EAbZipBadSpanStream();
    archive->ActiveDisk = item->StartDisk();
    bool abort = false;
    archive->SwitchToDisk(archive->ActiveDisk, archive->Stream, abort);
}

// Entries that share data with an earlier one are refused, so that a few bytes of
// archive cannot be multiplied into many entries' output; so are entries whose Zip64
// block cannot give their sizes or place (they hold no span in the table).
void RefuseSharedData(TAbZipArchive* archive, const TAbZipItem* item) {
    item->RefuseZip64Fault(item->StoredName());
    const auto count = static_cast<size_t>(archive->Count());
    if (!archive->OverlapTable.Describes(item, count)) {
        archive->OverlapTable.Build(count, [archive](size_t i) {
            return archive->ZipItem(static_cast<int32_t>(i));
        });
    }
    std::string first = archive->OverlapTable.OverlappedEntryOf(item);
    if (!first.empty()) throw EAbZipOverlap(first);
}

// The one check of a local header against its central record, for extraction and test
// alike. The data is read with the central record's method and sizes, so a local header
// is a fault only where it says otherwise about them: its signature (checked as it is
// read), its method, and its sizes unless a data descriptor (bit 3, in either record)
// holds them. A size of zero beside a descriptor, or the Zip64 escape, is no size at all.
// Everything else may differ and the entry is still read as the central record describes
// it, as other readers read it: "version needed" (Zip64 writers put 20 in one header and
// 45 in the other), the other flag bits (bit 3 set in the central record only), times, and
// a name that the Unicode path field or the UTF-8 flag gives in another form.
void CheckLocalHeaderAgreesOnData(const TAbZipLocalFileHeader& local, const TAbZipItem& central) {
    const bool descriptor = ((central.FlagBits() | local.FlagBits) & kFlagDataDescriptor) != 0;
    auto agrees = [descriptor](uint64_t centralValue, uint64_t localValue) {
        return descriptor || localValue == centralValue || localValue == kZip64Escape;
    };
    if (local.Method != central.Method() || !agrees(central.GetPackedSize(), local.PackedSize) ||
        !agrees(central.GetUnpackedSize(), local.UnpackedSize))
        throw EAbZipInvalidLFH();
}

// A file stands where an entry needs a folder: one of the archive's own when an entry
// has its name (path: parts below the base folder joined by "/").
EAbZipNotAFolder NotAFolder(const TAbZipArchive& archive, const std::string& path) {
    std::string backslashed = path;
    SlashesToBackslashes(backslashed);
    const bool ofTheArchive =
        archive.Items.IndexOfName(path) >= 0 || archive.Items.IndexOfName(backslashed) >= 0;
    return EAbZipNotAFolder(path, ofTheArchive);
}

// Where an entry's file goes: a folder opened below the base folder without following a
// link, and the file's name in it.
struct TEntryTarget {
    TFolderHandle folder;
    std::string name;
    // Known when the folder was found through a cache.
    std::optional<TFileIdentity> folderIdentity;
};

// The target of the file relative to the base folder, whose folders are found without
// following a link (and made when the options say so).
TEntryTarget OpenEntryTarget(TAbZipArchive* archive, const std::string& relative,
                             const std::string& entryName) {
    std::vector<std::string> parts;
    SplitPathParts(DirectoryPart(relative), parts);
    const std::string base = FileSystem().HostPath(archive->BaseDirectory());
    const bool create = (archive->ExtractOptions & eoCreateDirs) != 0;
    try {
        // Within an unpacking loop its folders stay open.
        if (TFolderCache* folders = archive->UnpackFolders();
            folders && folders->BaseHostPath() == base) {
            std::optional<TFolderCache::TFolder> folder = folders->Open(parts, create);
            if (!folder) throw EAbNoSuchDirectory();
            return TEntryTarget{folder->handle, FilePart(relative), folder->identity};
        }
        std::optional<TFolderHandle> folder =
            TFolderHandle::Descend(TFolderHandle::OpenTrusted(base), parts, create);
        if (!folder) throw EAbNoSuchDirectory();
        return TEntryTarget{*folder, FilePart(relative), std::nullopt};
    } catch (const ENotAFolder& e) {
        throw NotAFolder(*archive, e.Path());
    } catch (const ELinkInPath&) { throw EAbZipLinkInPath(entryName); }
}

// Asks before an existing name is replaced. The handler may name another file instead: a
// path of the application's choosing, trusted as the base folder is; then retargeted.
bool ConfirmOverwrite(TAbZipArchive* archive, const std::string& relative, TEntryTarget& target,
                      bool& retargeted) {
    std::string base = archive->BaseDirectory();
    if (!base.empty() && base.back() != '\\') base += '\\';
    const std::string asked = base + relative;
    std::string path = asked;
    bool confirm = true;
    archive->OnConfirmOverwrite(path, confirm);
    if (!confirm) return false;
    if (path != asked) {
        if (FilePart(path).empty()) throw EAbZipUnsafeName(path);
        target = TEntryTarget{
            TFolderHandle::OpenTrusted(FileSystem().HostPath(DirectoryPart(path))),
            FilePart(path), std::nullopt};
        retargeted = true;
    }
    return true;
}

// The archive file, or the part of a set being read, is what the target's name holds.
bool TargetIsTheArchive(TAbZipArchive* archive, const std::optional<TFileIdentity>& existing) {
    if (!existing) return false;
    if (auto* file = dynamic_cast<TFileStream*>(archive->Stream.get()))
        if (IdentityOfDescriptor(file->Handle()) == existing) return true;
    try {
        return IdentityOfPath(FileSystem().HostPath(archive->FileName())) == existing;
    } catch (const EPathError&) { return false; }
}

} // namespace

namespace {

// Decompresses the entry from in (the archive's stream, or a read stream of a decoding
// thread) into outStream and checks its size and CRC-32. Each caller has refused shared
// data first, once per entry.
void DecodeEntry(TAbZipArchive* archive, TAbZipItem* item, std::unique_ptr<TStream>& in,
                 TStream* outStream, const TAbProgressHandler& progress) {
    if (outStream == nullptr) throw EAbBadStream();
    SwitchToEntryDisk(archive, item);
    in->Seek(static_cast<int64_t>(item->LocalHeaderOffset()), soBeginning);
    {
        TAbZipLocalFileHeader local;
        local.ReadRecord(*in);
        local.RefuseZip64Fault(item->StoredName());
        CheckLocalHeaderAgreesOnData(local, *item);
    }
    if (auto* memory = dynamic_cast<TMemoryStream*>(outStream);
        memory && item->GetUnpackedSize() <= kMaxPresize)
        memory->SetSize(item->GetUnpackedSize());

    TEntryReading reading = PrepareEntryReading(*archive, *item, in);
    TAbUnzipHelper helper(in, outStream, reading.decryptor.get());
    helper.SetImplodeWindowCode(item->ImplodeWindowCode());
    helper.SetImplodeTreeCount(item->ImplodeTreeCount());
    helper.SetCompressedSize(
        static_cast<int64_t>(std::min<uint64_t>(item->GetPackedSize(), INT64_MAX)));
    helper.SetUncompressedSize(
        static_cast<int64_t>(std::min<uint64_t>(item->GetUnpackedSize(), INT64_MAX)));
    helper.SetCompressionMethod(reading.method);
    helper.SetProgressHandler(progress);
    helper.SetDiskRequestHandler(archive->OnRequestNthDisk);
    if (archive->IsSpanned) helper.SetSpanning(archive, archive->ActiveDisk);
    uint32_t crc;
    try {
        crc = helper.Decompress();
    } catch (...) {
        if (archive->IsSpanned) archive->ActiveDisk = helper.CurrentDiskNo();
        throw;
    }
    if (archive->IsSpanned) archive->ActiveDisk = helper.CurrentDiskNo();
    if (static_cast<uint64_t>(helper.BytesWritten()) != item->GetUnpackedSize())
        throw EAbZipSizeMismatch();
    if (reading.checkCrc && crc != item->GetCrc()) throw EAbZipBadCRC();
}

} // namespace

void ExtractEntryToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* outStream) {
    RefuseSharedData(archive, item);
    DecodeEntry(archive, item, archive->Stream, outStream, archive->ItemProgressRelay);
}

void ExtractEntryFromStream(TAbZipArchive* archive, TAbZipItem* item, std::unique_ptr<TStream>& in,
                            TStream* outStream,
                            const std::function<void(uint8_t progress, bool& abort)>& progress) {
    DecodeEntry(archive, item, in, outStream, progress);
}

namespace {

// Gives an entry decoded ahead the place of its decoding here: its progress values go out
// as they would have, then its failure, if any, is raised.
void ReplayDecoding(TAbZipArchive* archive, const TAbDecodedEntry& decoded) {
    for (uint8_t percent : decoded.progress) {
        bool abort = false;
        if (archive->ItemProgressRelay) archive->ItemProgressRelay(percent, abort);
        if (abort) throw EAbUserAbort();
    }
    if (decoded.failure) std::rethrow_exception(decoded.failure);
}

std::unique_ptr<TAbDecodedEntry> TakeDecodedEntry(TAbZipArchive* archive, const TAbZipItem* item) {
    return archive->DecodeAhead ? archive->DecodeAhead->Take(item) : nullptr;
}

// The file decoded ahead for the entry, when it was made in the folder and under the name
// the entry's turn has found.
std::unique_ptr<TAbDecodedEntry> DecodedFileFor(std::unique_ptr<TAbDecodedEntry> decoded,
                                                const TEntryTarget& target) {
    if (!decoded || decoded->name != target.name || !decoded->folder) return nullptr;
    const std::optional<TFileIdentity> folder =
        target.folderIdentity ? target.folderIdentity : target.folder.Identity();
    return decoded->folder == folder ? std::move(decoded) : nullptr;
}

void FinishFile(TPendingFile& file, const TAbZipItem& item) {
    SetFileTime(file, item);
    file.SetMode(EntryFileMode(item));
}

void TestEntryFrom(TAbZipArchive* archive, TAbZipItem* item, std::unique_ptr<TStream>& in,
                   const TAbProgressHandler& progress) {
    // The same decoding as an extraction's, into a ring that keeps only the newest bytes.
    RefuseSharedData(archive, item);
    TAbBitBucketStream bucket(0);
    DecodeEntry(archive, item, in, &bucket, progress);
}

// Keeps the progress values a decoding reports, for ReplayDecoding.
TAbProgressHandler Recorder(TAbDecodedEntry& decoded) {
    return [&decoded](uint8_t percent, bool&) { decoded.progress.push_back(percent); };
}

} // namespace

namespace {

// The deferred work of an entry done at once when no unpacking loop will finish it.
void FinishUnlessUnpacking(TAbZipArchive* archive) {
    if (archive->UnpackFolders()) return;
    archive->Deferred.Finish(FileSystem().HostPath(archive->BaseDirectory()),
                             [](TAbZipItem&, const std::exception&) { throw; });
}

// A folder entry: its folder, made (with the folders above it) when missing; its time and
// mode are deferred until all below it is written. Without stored paths there is none.
void ExtractFolderEntry(TAbZipArchive* archive, TAbZipItem* item, std::string name) {
    if ((archive->ExtractOptions & eoRestorePath) == 0) return;
    while (IsFolderName(name)) name.pop_back();
    const std::string relative = EntryRelativePath(name, true);
    TEntryTarget target = OpenEntryTarget(archive, relative, name);
    const TNameKind kind = target.folder.KindOf(target.name);
    std::string shown = relative;
    std::replace(shown.begin(), shown.end(), '\\', '/');
    if (kind == TNameKind::File || kind == TNameKind::Other) throw NotAFolder(*archive, shown);
    try {
        if (!target.folder.OpenBelow({target.name}, true)) throw EAbNoSuchDirectory();
    } catch (const ELinkInPath&) { throw EAbZipLinkInPath(name); }
    TAbDeferredEntries::TFolder folder{item, {}, EntryModificationTime(*item), std::nullopt};
    SplitPathParts(relative, folder.parts);
    const uint32_t unixMode = item->GetExternalAttributes() >> 16;
    // A folder a worker made ahead for the files below it was missing for this turn.
    const bool missing = kind == TNameKind::Missing ||
                         (kind == TNameKind::Folder && archive->DecodeAhead &&
                          archive->DecodeAhead->FolderMissingAtStart(item));
    if (missing && (item->MadeByVersion() >> 8) == kUnixHost && unixMode != 0)
        folder.mode = LessUmask(unixMode & 0777);
    archive->Deferred.Add(std::move(folder));
    FinishUnlessUnpacking(archive);
}

// A link entry: refused at its turn when its target is absolute or leaves the target
// folder, or its folders are not kept; else made after every other entry, where the
// target is checked against the links then known. What its name holds follows the
// overwrite choice, as for a file.
void ExtractLinkEntry(TAbZipArchive* archive, TAbZipItem* item, const std::string& useName) {
    const std::string target = LinkTargetOf(archive, item);
    if ((archive->ExtractOptions & eoRestorePath) == 0)
        throw EAbZipUnsafeLink(target, EAbZipUnsafeLink::WithoutFolders);
    if (target.front() == '/') throw EAbZipUnsafeLink(target, EAbZipUnsafeLink::Absolute);
    const std::string relative = EntryRelativePath(useName, true);
    TAbDeferredEntries::TLink link{item, {}, "", target, {}, EntryModificationTime(*item)};
    SplitPathParts(DirectoryPart(relative), link.folder);
    link.resolved = link.folder;
    size_t from = 0;
    while (from <= target.size()) {
        size_t end = target.find('/', from);
        if (end == std::string::npos) end = target.size();
        const std::string part = target.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            link.resolved.push_back(part);
        } else if (link.resolved.empty()) {
            throw EAbZipUnsafeLink(target, EAbZipUnsafeLink::LeavesFolder);
        } else {
            link.resolved.pop_back();
        }
    }

    TEntryTarget place = OpenEntryTarget(archive, relative, useName);
    TNameLook existing = place.folder.Look(place.name);
    if (existing.kind != TNameKind::Missing && archive->OnConfirmOverwrite) {
        const std::optional<TFileIdentity> folder = place.folder.Identity();
        bool retargeted = false;
        if (!ConfirmOverwrite(archive, relative, place, retargeted)) return;
        if (retargeted) {
            // Another name in the same folder: the target still means what was checked.
            if (place.folder.Identity() != folder)
                throw EAbZipUnsafeLink(target, EAbZipUnsafeLink::WithoutFolders);
            existing = place.folder.Look(place.name);
        }
    }
    if (existing.kind == TNameKind::Folder) throw EAbZipFolderReplacedByLink(place.name);
    if (TargetIsTheArchive(archive, existing.identity)) throw EAbZipEntryIsArchive(useName);
    link.name = place.name;
    archive->Deferred.Add(std::move(link));
    FinishUnlessUnpacking(archive);
}

} // namespace

bool IsLinkEntry(const TAbZipItem& item) {
    return (item.MadeByVersion() >> 8) == kUnixHost &&
           ((item.GetExternalAttributes() >> 16) & kFileTypeBits) == kLinkType;
}

bool IsFolderName(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string LinkTargetOf(TAbZipArchive* archive, TAbZipItem* item) {
    if (item->GetUnpackedSize() == 0 || item->GetUnpackedSize() > kLongestLinkTarget)
        throw EAbZipLinkTargetUnusable();
    TMemoryStream out;
    ExtractEntryToStream(archive, item, &out);
    std::string target(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
    if (target.empty() || target.find('\0') != std::string::npos) throw EAbZipLinkTargetUnusable();
    return target;
}

void ExtractEntryToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& useName) {
    if ((archive->ExtractOptions & eoRestoreFolders) && IsFolderName(useName))
        return ExtractFolderEntry(archive, item, useName);
    if ((archive->ExtractOptions & eoRestoreLinks) && IsLinkEntry(*item))
        return ExtractLinkEntry(archive, item, useName);
    const std::string relative =
        EntryRelativePath(useName, (archive->ExtractOptions & eoRestorePath) != 0);
    RefuseSharedData(archive, item);
    std::unique_ptr<TAbDecodedEntry> decoded = TakeDecodedEntry(archive, item);
    if (decoded && decoded->named) {
        // Nothing had the name when the worker gave it: nothing to ask, nothing to check.
        try {
            ReplayDecoding(archive, *decoded);
        } catch (const EAbUserAbort&) {
            archive->State = stUnusable;
            throw;
        }
        return;
    }
    TEntryTarget target = OpenEntryTarget(archive, relative, useName);
    TNameLook existing = target.folder.Look(target.name);
    if (existing.kind != TNameKind::Missing && archive->OnConfirmOverwrite) {
        bool retargeted = false;
        if (!ConfirmOverwrite(archive, relative, target, retargeted)) return;
        if (retargeted) existing = target.folder.Look(target.name);
    }
    if (existing.kind == TNameKind::Folder)
        throw EInOutError("Cannot replace the folder \"" + target.name + "\" by a file", EISDIR);
    if (TargetIsTheArchive(archive, existing.identity)) throw EAbZipEntryIsArchive(useName);

    try {
        if (decoded = DecodedFileFor(std::move(decoded), target); decoded) {
            ReplayDecoding(archive, *decoded);
            decoded->file->Commit();
            return;
        }
        std::unique_ptr<TPendingFile> file = NewEntryFile(target.folder, target.name, *item);
        DecodeEntry(archive, item, archive->Stream, file.get(), archive->ItemProgressRelay);
        FinishFile(*file, *item);
        file->Commit();
    } catch (const EAbUserAbort&) {
        archive->State = stUnusable;
        throw;
    }
}

std::unique_ptr<TAbDecodedEntry> ExtractEntryAhead(TAbZipArchive* archive, TAbZipItem* item,
                                                   std::unique_ptr<TStream>& in,
                                                   TFolderCache& folders, bool restorePath,
                                                   bool makeFolders, bool name) {
    // Whatever would keep the entry from its decoding is left to its turn.
    try {
        const std::string relative = EntryRelativePath(item->StoredName(), restorePath);
        RefuseSharedData(archive, item);
        std::vector<std::string> parts;
        SplitPathParts(DirectoryPart(relative), parts);
        std::optional<TFolderCache::TFolder> folder = folders.Open(parts, makeFolders);
        if (!folder) return nullptr;
        auto decoded = std::make_unique<TAbDecodedEntry>();
        decoded->name = FilePart(relative);
        decoded->folder = folder->identity;
        decoded->file = NewEntryFile(folder->handle, decoded->name, *item);
        try {
            DecodeEntry(archive, item, in, decoded->file.get(), Recorder(*decoded));
            FinishFile(*decoded->file, *item);
            // Closed here, so that the turn at most names it.
            decoded->file->Close();
            if (name && decoded->file->CommitIfFree()) {
                decoded->named = true;
                decoded->file.reset();
            }
        } catch (...) {
            decoded->failure = std::current_exception();
            decoded->file.reset();
        }
        return decoded;
    } catch (...) { return nullptr; }
}

std::unique_ptr<TAbDecodedEntry> TestEntryAhead(TAbZipArchive* archive, TAbZipItem* item,
                                                std::unique_ptr<TStream>& in) {
    auto decoded = std::make_unique<TAbDecodedEntry>();
    try {
        TestEntryFrom(archive, item, in, Recorder(*decoded));
    } catch (...) { decoded->failure = std::current_exception(); }
    return decoded;
}

void PrepareOverlapTable(TAbZipArchive* archive) {
    const auto count = static_cast<size_t>(archive->Count());
    if (count == 0 || archive->OverlapTable.Describes(archive->ZipItem(0), count)) return;
    archive->OverlapTable.Build(count, [archive](size_t i) {
        return archive->ZipItem(static_cast<int32_t>(i));
    });
}

void MakeEntryFolder(const std::string& baseDirectory, const std::string& name) {
    std::vector<std::string> parts;
    SplitPathParts(EntryRelativePath(name, true), parts);
    TFolderHandle base = TFolderHandle::OpenTrusted(FileSystem().HostPath(baseDirectory));
    try {
        TFolderHandle::Descend(std::move(base), parts, true);
    } catch (const ENotAFolder& e) {
        throw EAbZipNotAFolder(e.Path(), false);
    } catch (const ELinkInPath&) { throw EAbZipLinkInPath(name); }
}

void TestEntry(TAbZipArchive* archive, TAbZipItem* item) {
    if (std::unique_ptr<TAbDecodedEntry> decoded = TakeDecodedEntry(archive, item)) {
        ReplayDecoding(archive, *decoded);
        return;
    }
    TestEntryFrom(archive, item, archive->Stream, archive->ItemProgressRelay);
}
