#include "zip/ZipExtract.h"

#include "base/Exceptions.h"
#include "base/Utilities.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "unzip/BitBucketStream.h"
#include "unzip/UnzipHelper.h"
#include "zip/ZipArchive.h"

#include <cstring>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

// Pre-sizing a memory target is only an optimisation: a declared size is archive data
// and is not allowed to force a huge allocation.
constexpr uint32_t kMaxPresize = 64u << 20;

} // namespace

std::string EntryTargetPath(const std::string& base, std::string name, bool restorePath) {
    SlashesToBackslashes(name);
    std::string path = base;
    if (!path.empty() && path.back() != '\\') path += '\\';
    if (!restorePath) {
        std::string file = FilePart(name);
        if (file.empty() || file == "." || file == "..") throw EAbZipUnsafeName(name);
        return path + file;
    }
    if (name.empty() || name[0] == '\\' || name.find(':') != std::string::npos)
        throw EAbZipUnsafeName(name);
    std::vector<std::string> parts;
    SplitPathParts(name + (name.back() == '\\' ? "" : "\\"), parts);
    for (const auto& part : parts)
        if (part == "..") throw EAbZipUnsafeName(name);
    if (FilePart(name).empty() || FilePart(name) == ".") throw EAbZipUnsafeName(name);
    return path + name;
}

namespace {

void SetFileTimeFromDos(TFileStream& file, uint16_t dosDate, uint16_t dosTime) {
    std::time_t when = DosDateTimeToTime(static_cast<uint32_t>(dosDate) << 16 | dosTime);
    if (when == static_cast<std::time_t>(-1)) return;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens(file.Handle(), times);
}

// Only permission bits, never setuid, setgid or sticky; the DOS read-only bit removes
// write permission.
void SetFileAttributesFromEntry(TFileStream& file, const TAbZipItem& item) {
    uint32_t external = item.GetExternalAttributes();
    mode_t mode = 0666 & ~[] {
        mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }();
    if ((item.Header.MadeByVersion >> 8) == 3 && (external >> 16) != 0)
        mode = (external >> 16) & 0777;
    if (external & faReadOnly) mode &= ~0222;
    ::fchmod(file.Handle(), mode);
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

// Closes the target and removes what was written of it.
void DeletePartialFile(std::unique_ptr<TStream>& file, const std::string& path) {
    file.reset();
    if (FileSystem().FileExists(path)) FileSystem().DeleteFile(path);
}

} // namespace

void ExtractEntryToStream(TAbZipArchive* archive, TAbZipItem* item, TStream* outStream) {
    if (outStream == nullptr) throw EAbBadStream();
    if ((item->NeededVersion() & 0xFF) > 20) throw EAbZipVersion();
    SwitchToEntryDisk(archive, item);
    archive->Stream->Seek(item->LocalHeaderOffset(), soBeginning);
    {
        TAbZipLocalFileHeader local;
        local.ReadRecord(*archive->Stream);
    }
    if (auto* memory = dynamic_cast<TMemoryStream*>(outStream);
        memory && item->GetUnpackedSize() <= kMaxPresize)
        memory->SetSize(item->GetUnpackedSize());

    if (item->GetEncrypted()) {
        item->Decryptor =
            std::make_unique<TAbZDecoder>(archive->Password, archive->Stream, item->GetCrc(), true);
        // Streaming writers cannot know the CRC when they write the encryption header and
        // put the DOS time's high byte there instead.
        if (item->FlagBits() & 0x0008) {
            item->Decryptor->HasAlternateCheck = true;
            item->Decryptor->AlternateCheckByte = static_cast<uint8_t>(item->GetDosTime() >> 8);
        }
    }
    if (item->Decryptor) {
        item->Decryptor->OnNeedPassword = archive->OnNeedPassword;
        item->Decryptor->Password = archive->Password;
        item->Decryptor->PasswordRetries = archive->PasswordRetries;
    }

    TAbUnzipHelper helper(archive->Stream, outStream, item->Decryptor.get());
    helper.ImplodeWindowCode = item->ImplodeWindowCode();
    helper.ImplodeTreeCount = item->ImplodeTreeCount();
    helper.CompressedSize = static_cast<int32_t>(item->GetPackedSize());
    helper.UncompressedSize = static_cast<int32_t>(item->GetUnpackedSize());
    helper.CompressionMethod = item->Method();
    helper.ProgressHandler = archive->ItemProgressRelay;
    helper.DiskRequestHandler = archive->OnRequestNthDisk;
    helper.OwnerArchive = archive;
    if (archive->IsSpanned) {
        helper.SpanArchiveName = archive->FileName();
        helper.CurrentDiskNo = archive->ActiveDisk;
        helper.IsSpanned = true;
        helper.ArchiveMode = static_cast<int16_t>(archive->OpenMode());
    }
    uint32_t crc;
    try {
        crc = helper.Decompress();
    } catch (...) {
        if (archive->IsSpanned) archive->ActiveDisk = helper.CurrentDiskNo;
        throw;
    }
    if (archive->IsSpanned) archive->ActiveDisk = helper.CurrentDiskNo;
    if (crc != item->GetCrc()) throw EAbZipBadCRC();
}

void ExtractEntryToFile(TAbZipArchive* archive, TAbZipItem* item, const std::string& useName) {
    std::string path = EntryTargetPath(archive->BaseDirectory(), useName,
                                       (archive->ExtractOptions & eoRestorePath) != 0);
    std::string dir = DirectoryPart(path);
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (!dir.empty() && !IsExistingDirectory(dir)) {
        if (archive->ExtractOptions & eoCreateDirs)
            MakeDirectoryPath(dir);
        else
            throw EAbNoSuchDirectory();
    }
    bool confirm = true;
    if (FileSystem().FileExists(path) && archive->OnConfirmOverwrite)
        archive->OnConfirmOverwrite(path, confirm);
    if (!confirm) return;

    std::unique_ptr<TStream> file = FileSystem().OpenFile(path, fmCreate);
    try {
        ExtractEntryToStream(archive, item, file.get());
        if (auto* host = dynamic_cast<TFileStream*>(file.get())) {
            SetFileTimeFromDos(*host, item->GetDosDate(), item->GetDosTime());
            SetFileAttributesFromEntry(*host, *item);
        }
        file.reset();
    } catch (const EAbUserAbort&) {
        archive->State = stUnusable;
        DeletePartialFile(file, path);
        throw;
    } catch (...) {
        DeletePartialFile(file, path);
        throw;
    }
}

void TestEntry(TAbZipArchive* archive, TAbZipItem* item) {
    TAbBitBucketStream bucket(0);
    TAbZipLocalFileHeader local;
    // The local header of a spanned set's entry lies on the entry's own disk.
    SwitchToEntryDisk(archive, item);
    archive->Stream->Seek(item->LocalHeaderOffset(), soBeginning);
    local.ReadRecord(*archive->Stream);
    archive->Stream->Seek(item->LocalHeaderOffset(), soBeginning);

    auto text = [](const TAbRecordBlock& block) {
        return block ? std::string(block.get()) : std::string();
    };
    const TAbZipDirectoryFileHeader& central = item->Header;
    // With a data descriptor (bit 3) the local CRC and sizes are not the entry's: a
    // streaming writer leaves them at zero or at whatever it had, and may leave time and
    // date at zero too. The descriptor and the central directory hold the real values.
    const bool descriptor = (central.FlagBits & 0x0008) != 0;
    auto same = [descriptor](uint32_t centralValue, uint32_t localValue) {
        return centralValue == localValue || descriptor;
    };
    auto sameTime = [descriptor](uint16_t centralValue, uint16_t localValue) {
        return centralValue == localValue || (descriptor && localValue == 0);
    };
    // Other writers keep the stored (OEM) form in both headers; ours puts the converted
    // form in the local one. Either matches.
    const std::string localName = text(local.Name);
    const bool nameMatches = localName == item->StoredName() || localName == text(central.Name);
    if (central.NeededVersion != local.NeededVersion || central.FlagBits != local.FlagBits ||
        !sameTime(central.DosTime, local.DosTime) || !sameTime(central.DosDate, local.DosDate) ||
        !same(central.Crc, local.Crc) || !same(central.PackedSize, local.PackedSize) ||
        !same(central.UnpackedSize, local.UnpackedSize) || !nameMatches)
        throw EAbZipInvalidLFH();
    ExtractEntryToStream(archive, item, &bucket);
}
