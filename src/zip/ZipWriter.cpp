#include "zip/ZipWriter.h"

#include "base/Utilities.h"
#include "base/VirtualMemoryStream.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "zip/ZipArchive.h"
#include "zip/ZipExtract.h"
#include "zip/ZipRecords.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

constexpr int32_t kCopyPiece = 32768;
constexpr size_t kMaxImages = 99;

void CopyBytes(TStream& source, TStream& target, int64_t count) {
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kCopyPiece)));
    while (count > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(count, kCopyPiece));
        source.ReadBuffer(buffer.data(), n);
        target.WriteBuffer(buffer.data(), n);
        count -= n;
    }
}

void CutFileAt(TStream& stream, int64_t size) {
    if (auto* file = dynamic_cast<TFileStream*>(&stream))
        TruncateFileStream(*file, size);
    else {
        stream.Seek(size, soBeginning);
        stream.SetSize(size);
    }
}

// The values a local header shares with the central one.
void CopyCommonValues(const TAbZipItem& item, TAbZipLocalFileHeader& header) {
    header.NeededVersion = item.NeededVersion();
    header.FlagBits = item.FlagBits();
    header.Method = item.Method(); // copied whole, whatever its number
    header.DosTime = item.GetDosTime();
    header.DosDate = item.GetDosDate();
    header.Crc = item.GetCrc();
    header.PackedSize = item.GetPackedSize();
    header.UnpackedSize = item.GetUnpackedSize();
}

void LabelDiskA(int32_t diskNumber) {
    char label[16];
    std::snprintf(label, sizeof label, "PKBACK# %3.3d", static_cast<int>(diskNumber));
    SetDriveVolumeLabel(label, 'A'); // a disk without label still reads
}

// The volumes of the new image, laid out while it is built. A volume is full at Limit
// bytes; a header that would not fit whole into the rest of a volume starts the next.
class TVolumeLayout {
  public:
    struct TPlace {
        uint16_t Disk;
        uint64_t Offset;
    };

    explicit TVolumeLayout(int64_t limit) : limit_(limit) {}

    // Where a header of length bytes written at position lands.
    TPlace PlaceHeader(int64_t position, int64_t length) {
        FillUpTo(position);
        if (length > limit_) cutsAHeader_ = true;
        if (position > starts_.back() && position - starts_.back() + length > limit_)
            starts_.push_back(position);
        return At(position);
    }

    TPlace At(int64_t position) {
        FillUpTo(position);
        return {static_cast<uint16_t>(starts_.size() - 1),
                static_cast<uint64_t>(position - starts_.back())};
    }

    // Start of every volume of an image of size bytes; never an empty last volume.
    const std::vector<int64_t>& Starts(int64_t size) {
        while (size - starts_.back() > limit_) starts_.push_back(starts_.back() + limit_);
        return starts_;
    }

    // A header longer than a whole volume had to be cut.
    bool CutsAHeader() const { return cutsAHeader_; }

  private:
    // Data fills volumes up to the limit; a position at the very end of a full volume
    // belongs to the next one.
    void FillUpTo(int64_t position) {
        while (position - starts_.back() >= limit_) starts_.push_back(starts_.back() + limit_);
    }

    int64_t limit_;
    std::vector<int64_t> starts_{0};
    bool cutsAHeader_ = false;
};

// Appends the bytes of a header held in memory to the image, at its place.
TVolumeLayout::TPlace AppendHeader(TMemoryStream& header, TStream& work, TVolumeLayout& volumes) {
    TVolumeLayout::TPlace place = volumes.PlaceHeader(work.Position(), header.Size());
    work.WriteBuffer(header.Memory(), static_cast<int32_t>(header.Size()));
    return place;
}

void ReportProgress(TAbZipArchive& archive, uint8_t percent) {
    bool abort = false;
    archive.ReportArchiveProgress(percent, abort);
    if (abort) throw EAbUserAbort();
}

bool KeepsStoredData(TAbItemChange change) {
    return change == icNone || change == icMove;
}

bool IsAdded(TAbItemChange change) {
    return change == icAdd || change == icFreshen || change == icReplace ||
           change == icAddFromStream;
}

// The local header of an item that keeps its stored data: the central record's values
// with the stored name and the local extra field as they are, every block whole. Leaves
// the archive's stream at the entry's data.
TAbZipLocalFileHeader KeptLocalRecord(TAbZipArchive& archive, const TAbZipItem& item) {
    archive.Stream->Seek(static_cast<int64_t>(item.LocalHeaderOffset()), soBeginning);
    TAbZipLocalFileHeader local;
    local.ReadRecord(*archive.Stream);
    local.RefuseZip64Fault(item.StoredName());
    const std::string extra = local.ExtraText();
    CopyCommonValues(item, local);
    local.AssignName(item.NameText());
    local.AssignExtra(extra);
    return local;
}

void RaiseVersionForZip64(TAbZipItem& item) {
    item.SetNeededVersion(std::max(item.NeededVersion(), kZip64NeededVersion));
}

// Both headers of an entry state the same version: the one of Zip64 records when either
// holds one. An offset from 0xFFFFFFFF up can only follow a position that far.
void RaiseVersionIfZip64At(TAbZipItem& item, int64_t position) {
    if (item.Zip64FieldsToWrite() != 0 || position >= int64_t{kZip64Escape})
        RaiseVersionForZip64(item);
}

// Writes an item that keeps its stored data, read from the archive's stream. Entries
// whose sizes stand in a Zip64 block get a descriptor with 8-byte sizes.
bool CopyKeptItem(TAbZipArchive& archive, TAbZipItem& item, TStream& work, TVolumeLayout& volumes) {
    TAbZipLocalFileHeader local = KeptLocalRecord(archive, item);
    if (local.NeedsZip64()) RaiseVersionForZip64(item);
    RaiseVersionIfZip64At(item, work.Position());
    local.NeededVersion = item.NeededVersion();
    TMemoryStream header;
    local.WriteRecord(header);
    TVolumeLayout::TPlace place = AppendHeader(header, work, volumes);
    item.SetStartDisk(place.Disk);
    item.SetLocalHeaderOffset(place.Offset);
    if (item.GetPackedSize() > 0)
        CopyBytes(*archive.Stream, work, static_cast<int64_t>(item.GetPackedSize()));
    return local.NeedsZip64();
}

// Compresses a new item through the archive's inserter; returns false when it failed and
// was dropped (reported as an item failure).
bool InsertItem(TAbZipArchive& archive, TAbZipItem& item, TAbVirtualMemoryStream& work,
                TVolumeLayout& volumes, bool& wideDescriptor) {
    TAbVirtualMemoryStream temp;
    temp.SetSwapFolder(work.SwapFolder());
    try {
        // The archive keeps no stream to add from, so icAddFromStream has no source.
        if (item.PendingChange == icAddFromStream || !archive.EntryInserter)
            throw EAbZipNoInsertion();
        archive.EntryInserter(&archive, &item, temp);
        RaiseVersionIfZip64At(item, work.Position());
        TMemoryStream header;
        WriteLocalRecord(item, header);
        TVolumeLayout::TPlace place = AppendHeader(header, work, volumes);
        item.SetStartDisk(place.Disk);
        item.SetLocalHeaderOffset(place.Offset);
        temp.Seek(0, soBeginning);
        CopyBytes(temp, work, temp.Size());
        wideDescriptor = item.GetPackedSize() >= kZip64Escape || item.GetUnpackedSize() >= kZip64Escape;
        return true;
    } catch (const std::exception&) {
        item.PendingChange = icDelete;
        archive.ReportItemFailure(&item, pkAdd, ecOpenFile, 0);
        return false;
    }
}

// Copies the image into the archive's file, one volume after the other.
void CopyIntoVolumes(TAbZipArchive& archive, TAbVirtualMemoryStream& work,
                     const std::vector<int64_t>& starts) {
    const int64_t size = work.Size();
    std::vector<uint8_t> buffer(kCopyPiece);
    archive.Stream->Seek(0, soBeginning);
    int64_t done = 0;
    for (size_t image = 0; image < starts.size(); ++image) {
        const int64_t end = image + 1 < starts.size() ? starts[image + 1] : size;
        while (done < end) {
            int32_t n = static_cast<int32_t>(std::min<int64_t>(kCopyPiece, end - done));
            work.ReadBuffer(buffer.data(), n);
            archive.Stream->WriteBuffer(buffer.data(), n);
            done += n;
            if (archive.OnRemovableDrive)
                ReportProgress(archive, PercentDone(done, size));
        }
        CutFileAt(*archive.Stream, end - starts[image]);
        if (image + 1 == starts.size()) break;
        const int32_t next = static_cast<int32_t>(image + 1);
        if (archive.OnRemovableDrive) {
            archive.ActiveDisk = static_cast<uint16_t>(next);
            LabelDiskA(next);
        }
        bool abort = false;
        StartNewImage(archive, next, archive.Stream, abort);
    }
    if (archive.IsSpanned && archive.OnRemovableDrive)
        LabelDiskA(static_cast<int32_t>(starts.size()));
}

// The name of image imageNumber (1 and up) of a set on a fixed drive: the image handler's
// answer, else the numbered image name.
std::string NewImageName(TAbZipArchive& archive, int32_t imageNumber) {
    std::string name = archive.FileName();
    bool abort = false;
    if (archive.OnRequestImage)
        archive.OnRequestImage(&archive, imageNumber, name, abort);
    else
        SpanImageName(name, static_cast<uint16_t>(imageNumber));
    if (abort) throw EAbUserAbort();
    return name;
}

// A volume written beside the name it will have, unnamed until the whole set is complete;
// it keeps the permissions of the file it replaces.
struct TPendingVolume {
    std::string Name; // engine path dialect
    std::unique_ptr<TPendingFile> File;

    explicit TPendingVolume(const std::string& name) : Name(name) {
        const auto [folder, file] = SplitHostPath(FileSystem().HostPath(name));
        TFolderHandle handle = TFolderHandle::OpenTrusted(folder);
        File = std::make_unique<TPendingFile>(handle, file, TPendingFile::Unnamed);
        File->SetMode(handle.ModeToReplace(file));
    }
};

// Gives every volume its name, the one readers open (opened) last; when one fails, the
// ones already named are removed again and the archive stays as it was.
void PublishAll(std::vector<TPendingVolume>& volumes, size_t opened) {
    std::vector<size_t> order;
    for (size_t i = volumes.size(); i > 0; --i)
        if (i - 1 != opened) order.push_back(i - 1);
    order.push_back(opened);
    size_t published = 0;
    try {
        for (; published < order.size(); ++published) volumes[order[published]].File->Commit(true);
    } catch (...) {
        for (size_t i = 0; i < published; ++i) FileSystem().DeleteFile(volumes[order[i]].Name);
        throw;
    }
}

// The name of each volume: the naming's when there is one, else the archive's own for
// the first and the numbered image names for the others.
std::string VolumeName(TAbZipArchive& archive, const TVolumeNaming* naming, size_t image,
                       size_t count) {
    if (naming) return naming->NameOf(static_cast<int32_t>(image), static_cast<int32_t>(count));
    return image == 0 ? archive.FileName() : NewImageName(archive, static_cast<int32_t>(image));
}

// Writes each volume of the image to a file of its own beside the name it will have; the
// volumes take their names only when all of them are complete, so that a failure or a
// killed process leaves the archive as it was and no half-written file.
void PublishImages(TAbZipArchive& archive, TAbVirtualMemoryStream& work,
                   const std::vector<int64_t>& starts, const TVolumeNaming* naming) {
    const int64_t size = work.Size();
    std::vector<TPendingVolume> volumes;
    work.Seek(0, soBeginning);
    for (size_t image = 0; image < starts.size(); ++image) {
        const int64_t end = image + 1 < starts.size() ? starts[image + 1] : size;
        volumes.emplace_back(VolumeName(archive, naming, image, starts.size()));
        CopyBytes(work, *volumes.back().File, end - starts[image]);
    }
    PublishAll(volumes, naming && naming->OpenedByLastVolume ? starts.size() - 1 : 0);
    // Written under other names, the archive's own file is still the one it reads.
    if (naming) return;
    const uint16_t mode =
        archive.OpenMode() == fmCreate ? uint16_t{fmOpenReadWrite} : archive.OpenMode();
    archive.Stream = FileSystem().OpenFile(archive.FileName(), mode);
    archive.ActiveDisk = 0;
}

// A file opened for reading only is never written, not even by a replacement.
bool OpenedReadOnly(const TAbZipArchive& archive) {
    return archive.OpenedFromFile() && archive.OpenMode() != fmCreate &&
           (archive.OpenMode() & 3) == fmOpenRead;
}

// The local header a rewrite writes for the item; when the stored one cannot be read
// (the rewrite then refuses the archive), the header made from the central record.
void LocalRecordAsWritten(TAbZipArchive& archive, const TAbZipItem& item, TStream& stream) {
    if (!archive.IsSpanned) {
        try {
            KeptLocalRecord(archive, item).WriteRecord(stream);
            return;
        } catch (const std::exception&) {}
    }
    WriteLocalRecord(item, stream);
}

} // namespace

int64_t SmallestVolumeSize(TAbZipArchive& archive) {
    const int64_t marker = kSetMarkerSize;
    int64_t smallest = marker + kEndRecordSize + archive.EndRecord.CommentLength;
    for (int32_t i = 0; i < archive.Count(); ++i) {
        const TAbZipItem& item = *archive.ZipItem(i);
        TMemoryStream local, central;
        LocalRecordAsWritten(archive, item, local);
        WriteCentralRecord(item, central);
        int64_t centralLength = central.Size();
        if (i + 1 == archive.Count()) centralLength += archive.EndRecord.WrittenSize();
        smallest = std::max({smallest, marker + local.Size(), centralLength});
    }
    return smallest;
}

void WriteLocalRecord(const TAbZipItem& item, TStream& stream) {
    TAbZipLocalFileHeader header;
    CopyCommonValues(item, header);
    std::string name = item.StoredName();
    if (!name.empty()) header.AssignName(name);
    // The whole extra field: cut at its first zero byte it would no longer be a valid
    // sequence of extra blocks.
    if (!item.Extra().empty()) header.AssignExtra(item.ExtraField());
    header.WriteRecord(stream);
}

void WriteCentralRecord(const TAbZipItem& item, TStream& stream) {
    item.WriteCentralRecord(stream);
}

void WriteDescriptor(const TAbZipItem& item, TStream& stream, bool wide) {
    TAbZipDataDescriptor descriptor;
    descriptor.Crc = item.GetCrc();
    descriptor.PackedSize = item.GetPackedSize();
    descriptor.UnpackedSize = item.GetUnpackedSize();
    descriptor.WriteRecord(stream, wide);
}

void StartNewImage(TAbZipArchive& archive, int32_t imageNumber, std::unique_ptr<TStream>& stream,
                   bool& abort) {
    abort = false;
    stream.reset();
    std::string name = archive.FileName();
    if (archive.OnRemovableDrive) {
        archive.AskForEmptyDisk(abort);
        if (abort) throw EAbUserAbort();
    } else {
        name = NewImageName(archive, imageNumber);
    }
    stream = FileSystem().OpenFile(name, fmCreate);
}

namespace {

// Where the new image may go: volumes of at most Limit bytes when MaySpan.
struct TSpanPolicy {
    bool MaySpan;
    int64_t Limit;
};

// The catalogue as the entries were written: the central headers one after another, with
// the end of each, so that none is cut by a volume end.
struct TCatalogue {
    TMemoryStream Headers;
    std::vector<int64_t> Ends;
};

// Refuses, before anything is written, a rewrite that cannot be done: a loaded spanned
// set (its pending changes dropped), a file opened for reading only, an entry kept that
// shares its stored data with an earlier one (each would be a copy of the same bytes),
// or whose Zip64 block cannot give its sizes or place.
void RefuseRewrite(TAbZipArchive& archive, const TVolumeNaming* naming) {
    if (archive.IsSpanned) {
        for (int32_t i = 0; i < archive.Count(); ++i) archive.ZipItem(i)->PendingChange = icNone;
        archive.Modified = false;
        throw EAbZipSpanOverwrite();
    }
    if (!naming && OpenedReadOnly(archive)) throw EWriteError();
    PrepareOverlapTable(&archive);
    for (int32_t i = 0; i < archive.Count(); ++i) {
        const TAbZipItem& item = *archive.ZipItem(i);
        if (!KeepsStoredData(item.PendingChange)) continue;
        item.RefuseZip64Fault(item.StoredName());
        const std::string first = archive.OverlapTable.OverlappedEntryOf(&item);
        if (!first.empty()) throw EAbZipSharedData(item.StoredName(), first);
    }
}

// A removable disk spans when the archive is new; a fixed drive spans at the span limit.
// Otherwise the one volume is as large as the drive's free space, or has no limit.
TSpanPolicy SpanPolicyOf(TAbZipArchive& archive) {
    archive.OnRemovableDrive = IsRemovableDrive(archive.FileName());
    TSpanPolicy policy{false, DriveFreeBytes(archive.FileName())};
    if (archive.OnRemovableDrive) {
        policy.MaySpan = archive.Stream->Size() == 0;
    } else {
        policy.MaySpan = archive.SpanLimit() > 0;
        if (policy.MaySpan) policy.Limit = archive.SpanLimit();
    }
    if (policy.Limit < 1) policy.Limit = INT32_MAX;
    return policy;
}

// Writes what goes before the first entry: the executable stub, else the spanning marker
// of a set that may span (turned into the spanned one once the set does).
void WriteLeadingBytes(TAbZipArchive& archive, TStream& work, bool maySpan) {
    if (archive.HasExecutableStub) {
        // Without items the stub is everything in front of the (empty) directory.
        int64_t stubLength = std::min<int64_t>(
            archive.StubLength, static_cast<int64_t>(archive.EndRecord.CatalogOffset) +
                                    archive.ExtraLeadingBytes);
        archive.Stream->Seek(0, soBeginning);
        CopyBytes(*archive.Stream, work, stubLength);
    } else if (maySpan) {
        WriteSignature(work, kSingleDiskSetSignature);
    }
}

// Writes every entry that stays, kept or added, with its descriptor, and collects its
// central header; counts the entries in the end record and reports progress up to 90 %.
void WriteEntries(TAbZipArchive& archive, TAbVirtualMemoryStream& work, TVolumeLayout& volumes,
                  TCatalogue& catalogue) {
    archive.EndRecord.DiskEntryCount = 0;
    archive.EndRecord.TotalEntryCount = 0;
    const int32_t count = archive.Count();
    for (int32_t k = 0; k < count; ++k) {
        TAbZipItem& item = *archive.ZipItem(k);
        archive.ActiveItem = &item;
        bool written = false;
        bool wideDescriptor = false;
        if (KeepsStoredData(item.PendingChange)) {
            wideDescriptor = CopyKeptItem(archive, item, work, volumes);
            written = true;
        } else if (IsAdded(item.PendingChange)) {
            written = InsertItem(archive, item, work, volumes, wideDescriptor);
        }
        if (written) {
            ++archive.EndRecord.DiskEntryCount;
            ++archive.EndRecord.TotalEntryCount;
            WriteCentralRecord(item, catalogue.Headers);
            catalogue.Ends.push_back(catalogue.Headers.Size());
            // Readers expect a descriptor after every entry with bit 3, stored ones too.
            if ((item.FlagBits() & kFlagDataDescriptor) != 0)
                WriteDescriptor(item, work, wideDescriptor);
        }
        ReportProgress(archive, PercentDone((k + 1) * 9, count * 10));
    }
}

// Writes the central directory and the end records after the entries, placing each
// header whole in a volume; returns the start of every volume of the image.
const std::vector<int64_t>& WriteCatalogue(TAbZipArchive& archive, TStream& work,
                                           TVolumeLayout& volumes, TCatalogue& catalogue) {
    // The last central header stays with the end record: some readers searching a volume
    // for the end record never look at its first bytes, so the end record must not open
    // a volume. Room for the end records as the catalogue's values make them: the offset
    // within its volume is at most the position.
    archive.EndRecord.CatalogSize = static_cast<uint64_t>(catalogue.Headers.Size());
    archive.EndRecord.CatalogOffset = static_cast<uint64_t>(work.Position());
    const int64_t endLength = archive.EndRecord.WrittenSize();
    TVolumeLayout::TPlace catalogStart = volumes.At(work.Position());
    int64_t headerStart = 0;
    for (size_t i = 0; i < catalogue.Ends.size(); ++i) {
        int64_t length = catalogue.Ends[i] - headerStart;
        bool last = i + 1 == catalogue.Ends.size();
        TVolumeLayout::TPlace place =
            volumes.PlaceHeader(work.Position(), length + (last ? endLength : 0));
        if (i == 0) catalogStart = place;
        work.WriteBuffer(catalogue.Headers.Memory() + headerStart, static_cast<int32_t>(length));
        headerStart = catalogue.Ends[i];
    }
    if (catalogue.Ends.empty()) volumes.PlaceHeader(work.Position(), endLength);
    archive.EndRecord.CatalogDisk = catalogStart.Disk;
    archive.EndRecord.CatalogOffset = catalogStart.Offset;
    archive.EndRecord.CatalogSize = static_cast<uint64_t>(catalogue.Headers.Size());
    // The end record names the disk it is on, which readers of a set open first.
    const TVolumeLayout::TPlace endPlace = volumes.At(work.Position());
    archive.EndRecord.ThisDisk = endPlace.Disk;
    archive.EndRecord.WriteRecord(work, static_cast<int64_t>(endPlace.Offset));
    archive.ExtraLeadingBytes = 0;
    return volumes.Starts(work.Size());
}

// Decides whether the image spans, before the archive's file is touched: a cut header
// makes the set unreadable, and image numbers above 99 would wrap onto the set's own
// earlier images. A spanned image gets the spanned set's marker.
void SettleSpanning(TAbZipArchive& archive, TStream& work, const TVolumeLayout& volumes,
                    const std::vector<int64_t>& starts, bool maySpan) {
    if (starts.size() > 1 &&
        (volumes.CutsAHeader() ||
         (!archive.OnRemovableDrive && !archive.OnRequestImage && starts.size() > kMaxImages + 1)))
        throw EAbZipBadSpanLimit();
    archive.IsSpanned = maySpan && starts.size() > 1;
    if (archive.IsSpanned) {
        if (archive.HasExecutableStub) throw EAbZipSpannedStub();
        work.Seek(0, soBeginning);
        WriteSignature(work, kSpannedSetSignature);
    }
}

// Puts the finished image where the archive is: into its memory stream, over the disks
// or the stream handed over, else as files published whole.
void PublishImage(TAbZipArchive& archive, TAbVirtualMemoryStream& work,
                  const std::vector<int64_t>& starts, const TVolumeNaming* naming) {
    work.Seek(0, soBeginning);
    if (auto* memory = dynamic_cast<TMemoryStream*>(archive.Stream.get())) {
        memory->SetSize(0);
        memory->Seek(0, soBeginning);
        CopyBytes(work, *memory, work.Size());
    } else if (archive.OnRemovableDrive || !archive.OpenedFromFile()) {
        // A disk in a drive, or a stream the caller handed over, can only be written over.
        CopyIntoVolumes(archive, work, starts);
    } else {
        PublishImages(archive, work, starts, naming);
    }
}

// The items as the written archive holds them: the deleted ones gone, no change pending.
void SettleItems(TAbZipArchive& archive) {
    for (int32_t i = archive.Count() - 1; i >= 0; --i) {
        if (archive.ZipItem(i)->PendingChange == icDelete)
            archive.Items.Delete(i);
        else
            archive.ZipItem(i)->PendingChange = icNone;
    }
    bool abort = false;
    archive.ReportArchiveProgress(100, abort);
}

void Rewrite(TAbZipArchive& archive, const TVolumeNaming* naming) {
    RefuseRewrite(archive, naming);
    const TSpanPolicy policy = SpanPolicyOf(archive);
    TAbVirtualMemoryStream work;
    work.SetSwapFolder(DirectoryPart(MakeTempFileName(archive.TempDirectory, false)));
    WriteLeadingBytes(archive, work, policy.MaySpan);
    TVolumeLayout volumes(policy.Limit);
    TCatalogue catalogue;
    WriteEntries(archive, work, volumes, catalogue);
    const std::vector<int64_t>& starts = WriteCatalogue(archive, work, volumes, catalogue);
    SettleSpanning(archive, work, volumes, starts, policy.MaySpan);
    PublishImage(archive, work, starts, naming);
    SettleItems(archive);
}

} // namespace

void RewriteZipArchive(TAbZipArchive& archive) {
    Rewrite(archive, nullptr);
}

void RewriteZipArchive(TAbZipArchive& archive, const TVolumeNaming& naming) {
    Rewrite(archive, &naming);
}
