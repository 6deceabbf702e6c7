#include "zip/ZipArchive.h"

#include "base/Exceptions.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/UserPrompt.h"
#include "zip/ZipWriter.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace {

constexpr int kLastImageNumber = 99;

// Whether the end record at the stream's position says it lies on disk.
bool EndRecordNamesDisk(TStream& stream, uint16_t disk) {
    uint8_t head[6];
    int64_t at = stream.Position();
    bool names = stream.Read(head, 6) == 6 && Le16(head + 4) == disk;
    stream.Seek(at, soBeginning);
    return names;
}

// Stands for a disk that could not be switched to: every use raises that failure again.
class TLostDiskStream : public TStream {
  public:
    explicit TLostDiskStream(std::exception_ptr failure) : failure_(std::move(failure)) {}
    int32_t Read(void*, int32_t) override { std::rethrow_exception(failure_); }
    int32_t Write(const void*, int32_t) override { std::rethrow_exception(failure_); }
    int64_t Seek(int64_t, int) override { std::rethrow_exception(failure_); }

  private:
    std::exception_ptr failure_;
};

} // namespace

EAbZipMissingDisk::EAbZipMissingDisk(const std::string& fileName)
    : EAbFileNotFound(EAbFileNotFound().Message() + ": " + FileSystem().DisplayPath(fileName)) {
    ErrorCode = EAbFileNotFound().ErrorCode;
}

EAbZipNoEndRecord::EAbZipNoEndRecord(bool startsLikeAnArchive)
    : EAbZipInvalid(EAbZipInvalid().Message() +
                    (startsLikeAnArchive
                         ? " (no end of central directory: the file may be truncated)"
                         : "")) {
    ErrorCode = EAbZipInvalid().ErrorCode;
}

EAbZipDiskOutsideSet::EAbZipDiskOutsideSet(int diskNumber, int lastDisk)
    : EAbZipInvalid(EAbZipInvalid().Message() + " (disk " + std::to_string(diskNumber + 1) +
                    " is named, the set has " + std::to_string(lastDisk + 1) + ")") {
    ErrorCode = EAbZipInvalid().ErrorCode;
}

TAbZipArchive::TAbZipArchive(const std::string& fileName, uint16_t openMode)
    : TAbArchive(fileName, openMode) {
    PasswordRetries = 3;
    TempDirectory.clear();
    SetSpanLimit(0);
}

TAbZipArchive::TAbZipArchive(std::unique_ptr<TStream> stream, const std::string& fileName)
    : TAbArchive(std::move(stream), fileName) {
    PasswordRetries = 3;
}

TAbZipItem* TAbZipArchive::ZipItem(int32_t index) const {
    return static_cast<TAbZipItem*>(Items.ItemAt(index));
}

void TAbZipArchive::UnpackItemToFile(int32_t index, const std::string& fileName) {
    if (!EntryExtractor) throw EAbZipNoExtraction();
    EntryExtractor(this, ZipItem(index), fileName);
}

void TAbZipArchive::UnpackItemToStream(int32_t index, TStream& stream) {
    if (!EntryStreamExtractor) throw EAbZipNoExtraction();
    EntryStreamExtractor(this, ZipItem(index), stream);
}

void TAbZipArchive::VerifyItemAt(int32_t index) {
    if (!EntryTester) throw EAbZipNoExtraction();
    EntryTester(this, ZipItem(index));
}

void TAbZipArchive::FinishUnpacking(const TAbUnpackFailureHandler& onFailure) {
    if (Deferred.Empty()) return;
    Deferred.Finish(FileSystem().HostPath(BaseDirectory()),
                    [this, &onFailure](TAbZipItem& item, const std::exception& failure) {
                        if (onFailure) return onFailure(item, failure);
                        TAbErrorClass errorClass;
                        int32_t errorCode;
                        ClassifyException(failure, errorClass, errorCode);
                        ActiveItem = &item;
                        ReportItemFailure(&item, pkExtract, errorClass, errorCode);
                    });
}

void TAbZipArchive::RewriteArchive() {
    RewriteZipArchive(*this);
}

void TAbZipArchive::ReadCatalog() {
    // Nothing lives in the arena once the items are gone.
    if (Count() == 0) catalogue_.Clear();
    uint64_t smallest = UINT64_MAX;
    ExtraLeadingBytes = 0;
    bool abort = false;
    const int64_t size = Stream->Size();
    // An empty file opened for writing is a new archive; opened for reading, no archive.
    if (size == 0 && OpenedFromFile() && (OpenMode() & 3) != fmOpenRead) return;
    if (size == 0) throw EAbZipNoEndRecord(false);

    uint8_t lead[4] = {0, 0, 0, 0};
    Stream->Seek(0, soBeginning);
    Stream->Read(lead, 4);
    HasExecutableStub = lead[0] == 'M' && lead[1] == 'Z';
    const bool startsWithPK = lead[0] == 'P' && lead[1] == 'K';
    const bool startsWithLocalHeader = Le32(lead) == kLocalFileHeaderSignature;
    const bool startsWithSpanMarker =
        Le32(lead) == kSpannedSetSignature || Le32(lead) == kSingleDiskSetSignature;
    if (OpenedFromFile()) OnRemovableDrive = IsRemovableDrive(FileName());

    // The first volume of a set continued beside it holds no end of the set: a signature in
    // its entry data must not pass for one.
    int64_t tail = StartsASetBesideIt(Le32(lead)) ? -1 : LocateEndOfDirectory();
    if (tail == -1) {
        if (!OpenedFromFile()) throw EAbZipBadSpanStream();
        if (!startsWithPK) {
            State = stUnusable;
            throw EAbZipNoEndRecord(false);
        }
        if (!OnRemovableDrive && !OnRequestImage)
            CheckCanBeFirstVolume(startsWithLocalHeader, startsWithSpanMarker);
        do {
            SwitchToDisk(-1, Stream, abort);
            tail = abort ? -1 : LocateEndOfDirectory();
        } while (!abort && tail == -1);
        if (abort) return;
        IsSpanned = true;
    }
    EndRecord.ReadRecord(*Stream);
    // The central directory ends where the end records begin.
    const int64_t directoryEnd = ReadZip64EndRecord(tail);
    if (!IsSpanned && EndRecord.ThisDisk > 0 && OpenedFromFile()) {
        // The last part of a set named as common tools name it.
        IsSpanned = true;
        LastDiskIsArchiveFile = true;
    }
    if (IsSpanned && EndRecord.CatalogDisk > EndRecord.ThisDisk)
        throw EAbZipDiskOutsideSet(EndRecord.CatalogDisk, EndRecord.ThisDisk);
    ActiveDisk = EndRecord.ThisDisk;
    if (IsSpanned && EndRecord.ThisDisk != EndRecord.CatalogDisk) {
        ActiveDisk = EndRecord.CatalogDisk;
        SwitchToDisk(ActiveDisk, Stream, abort);
        if (abort) return;
    }
    if (!IsSpanned) ExtraLeadingBytes = LeadingBytesBefore(directoryEnd);

    Stream->Seek(static_cast<int64_t>(std::min<uint64_t>(EndRecord.CatalogOffset, Stream->Size())) +
                     ExtraLeadingBytes,
                 soBeginning);
    // The end record's count, bounded by the records its catalogue and the file can hold.
    Items.Reserve(static_cast<int32_t>(std::min<uint64_t>(
        {EndRecord.TotalEntryCount, EndRecord.CatalogSize / kCentralHeaderSize,
         static_cast<uint64_t>(Stream->Size()) / kCentralHeaderSize, INT32_MAX})));
    uint64_t count = 0;
    while (!(Stream->Position() == directoryEnd && EndRecord.ThisDisk == ActiveDisk)) {
        if (IsSpanned && ((ActiveDisk < EndRecord.ThisDisk && count == EndRecord.DiskEntryCount) ||
                          Stream->Position() == Stream->Size())) {
            ++ActiveDisk;
            SwitchToDisk(ActiveDisk, Stream, abort);
            if (abort) return;
            continue;
        }
        struct TDisposer {
            void operator()(TAbZipItem* item) const { item->Dispose(); }
        };
        std::unique_ptr<TAbZipItem, TDisposer> item(TAbZipItem::ReadFromCatalogue(*Stream, catalogue_));
        if (ExtraLeadingBytes > 0)
            item->SetLocalHeaderOffset(std::min<uint64_t>(
                item->LocalHeaderOffset() + static_cast<uint64_t>(ExtraLeadingBytes), INT64_MAX));
        if (HasExecutableStub && item->LocalHeaderOffset() < smallest)
            smallest = item->LocalHeaderOffset();
        Items.Add(item.release());
        ++count;
        // A record that claims no entries (or fewer than there are) still reports whole
        // percentages, never a division by zero or a value above 100.
        const uint64_t total = EndRecord.TotalEntryCount;
        uint8_t percent =
            total == 0 || count >= total ? 100 : static_cast<uint8_t>(count * 100 / total);
        ReportArchiveProgress(percent, abort);
        if (abort) {
            State = stUnusable;
            throw EAbUserAbort();
        }
    }
    ReportArchiveProgress(100, abort);
    if (HasExecutableStub) StubLength = static_cast<int64_t>(std::min<uint64_t>(smallest, INT64_MAX));
    Modified = false;
}

int64_t TAbZipArchive::ReadZip64EndRecord(int64_t endRecordPosition) {
    const int64_t stated = Zip64EndRecordPosition(*Stream, endRecordPosition);
    if (stated == -1) return endRecordPosition;
    // Where the record stands when it has no extensible data: an archive behind a stub
    // that was not allowed for states a position short by the stub's length.
    const int64_t adjacent = endRecordPosition - kZip64LocatorSize - kZip64EndRecordSize;
    for (int64_t at : {stated, adjacent}) {
        if (at < 0 || at > endRecordPosition - kZip64LocatorSize - kZip64EndRecordSize) continue;
        Stream->Seek(at, soBeginning);
        try {
            EndRecord.ReadZip64Record(*Stream);
            return at;
        } catch (const EAbZipInvalid&) {}
    }
    throw EAbZipInvalid();
}

// Bytes put in front of the archive after it was written (a stub simply prepended) leave
// every offset short by their count: the directory really starts that much after where
// the end record says. Taken only when a central header is found there and not where
// stated, and the first entry's local header is where the shift puts it.
int64_t TAbZipArchive::LeadingBytesBefore(int64_t directoryEnd) {
    const auto end = static_cast<uint64_t>(directoryEnd);
    if (EndRecord.CatalogSize > end || EndRecord.CatalogOffset > end) return 0;
    const int64_t realStart = directoryEnd - static_cast<int64_t>(EndRecord.CatalogSize);
    const int64_t shift = realStart - static_cast<int64_t>(EndRecord.CatalogOffset);
    if (shift <= 0 || EndRecord.CatalogSize < kCentralHeaderSize) return 0;
    auto signatureAt = [this](uint64_t position, uint32_t signature) {
        uint8_t bytes[4];
        if (position > static_cast<uint64_t>(Stream->Size())) return false;
        Stream->Seek(static_cast<int64_t>(position), soBeginning);
        return Stream->Read(bytes, 4) == 4 && Le32(bytes) == signature;
    };
    if (signatureAt(EndRecord.CatalogOffset, kCentralFileHeaderSignature) ||
        !signatureAt(static_cast<uint64_t>(realStart), kCentralFileHeaderSignature))
        return 0;
    TAbZipDirectoryFileHeader first;
    Stream->Seek(realStart, soBeginning);
    first.ReadRecord(*Stream);
    if (!signatureAt(first.LocalHeaderOffset + static_cast<uint64_t>(shift),
                     kLocalFileHeaderSignature))
        return 0;
    return shift;
}

bool TAbZipArchive::FirstImageExists() const {
    std::string firstImage = FileName();
    SpanImageName(firstImage, 1);
    return FileSystem().FileExists(firstImage);
}

bool TAbZipArchive::StartsASetBesideIt(uint32_t leadSignature) const {
    return leadSignature == kSpannedSetSignature && OpenedFromFile() && !OnRemovableDrive &&
           !OnRequestImage && FirstImageExists();
}

void TAbZipArchive::CheckCanBeFirstVolume(bool startsWithLocalHeader, bool startsWithSpanMarker) {
    if (startsWithSpanMarker) return;
    if (startsWithLocalHeader && FirstImageExists()) return;
    State = stUnusable;
    throw EAbZipNoEndRecord(startsWithLocalHeader);
}

std::string TAbZipArchive::ImageNameOfDisk(int diskNumber) const {
    int image = diskNumber;
    if (LastDiskIsArchiveFile) image = diskNumber == EndRecord.ThisDisk ? 0 : diskNumber + 1;
    // Image names have two digits: a larger number would wrap onto another image.
    if (diskNumber < 0 || image > kLastImageNumber)
        throw EAbZipDiskOutsideSet(diskNumber, EndRecord.ThisDisk);
    std::string name = FileName();
    if (image > 0) SpanImageName(name, static_cast<uint16_t>(image));
    return name;
}

void TAbZipArchive::SwitchToDisk(int diskNumber, std::unique_ptr<TStream>& stream, bool& abort) {
    abort = false;
    // The old disk is released first (a drive holds one disk at a time); until the new
    // one is open the stream stands for the failure, never for nothing.
    holdsActiveDisk_ = false;
    stream = std::make_unique<TLostDiskStream>(std::make_exception_ptr(EAbReadError()));
    try {
        OpenDisk(diskNumber, stream, abort);
    } catch (...) {
        stream = std::make_unique<TLostDiskStream>(std::current_exception());
        throw;
    }
    holdsActiveDisk_ = true;
}

void TAbZipArchive::OpenDisk(int diskNumber, std::unique_ptr<TStream>& stream, bool& abort) {
    if (diskNumber > EndRecord.ThisDisk && diskNumber >= 0)
        throw EAbZipDiskOutsideSet(diskNumber, EndRecord.ThisDisk);
    std::string name = FileName();
    if (OnRemovableDrive) {
        if (diskNumber == -1)
            AskForLastDisk(abort);
        else if (diskNumber + 1 > UINT8_MAX)
            throw EAbZipDiskOutsideSet(diskNumber, EndRecord.ThisDisk);
        else
            AskForDisk(static_cast<uint8_t>(diskNumber + 1), abort);
        if (abort) throw EAbUserAbort();
        stream = FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone);
    } else if (OnRequestImage) {
        OnRequestImage(this, -1, name, abort);
        if (abort) throw EAbUserAbort();
        stream = FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone);
    } else if (diskNumber >= 0) {
        name = ImageNameOfDisk(diskNumber);
        if (!FileSystem().FileExists(name)) throw EAbZipMissingDisk(name);
        stream = FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone);
    } else {
        for (uint16_t i = 1; i <= kLastImageNumber; ++i) {
            SpanImageName(name, i);
            if (!FileSystem().FileExists(name)) throw EAbZipMissingDisk(name);
            std::unique_ptr<TStream> image = FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone);
            // An end record in entry data names some other disk than the image it is in.
            if (FindEndOfDirectory(*image, true) != -1 && EndRecordNamesDisk(*image, i)) {
                stream = std::move(image);
                return;
            }
        }
        throw EAbZipMissingDisk(name);
    }
}

// Message id of the engine table, read into the prompt's 255-byte area.
std::string TAbZipArchive::PromptText(int32_t messageId) {
    char text[255];
    return EngineMessages().LoadTextZ(messageId, text, sizeof text);
}

bool TAbZipArchive::AskUser(const std::string& text) {
    char caption[80];
    EngineMessages().LoadTextZ(MessageId::InsertFloppy, caption, sizeof caption);
    return UserPrompt().Ask(caption, text.substr(0, 255), TUserPrompt::bsOkCancel);
}

void TAbZipArchive::AskForLastDisk(bool& abort) {
    abort = false;
    if (OnRequestLastDisk)
        OnRequestLastDisk(this, abort);
    else
        abort = !AskUser(PromptText(MessageId::InsertLastDisk));
}

void TAbZipArchive::AskForDisk(uint8_t diskNumber, bool& abort) {
    abort = false;
    if (OnRequestNthDisk) {
        OnRequestNthDisk(this, diskNumber, abort);
    } else {
        abort =
            !AskUser(FormatText(PromptText(MessageId::InsertDiskNumber), {int64_t{diskNumber}}));
    }
}

void TAbZipArchive::AskForEmptyDisk(bool& abort) {
    IsSpanned = true;
    abort = false;
    if (OnRequestEmptyDisk)
        OnRequestEmptyDisk(this, abort);
    else
        abort = !AskUser(PromptText(MessageId::InsertBlankDisk));
}
