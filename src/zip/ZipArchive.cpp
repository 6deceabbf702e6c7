#include "zip/ZipArchive.h"

#include "base/Exceptions.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/UserPrompt.h"
#include "zip/ZipWriter.h"

#include <climits>

namespace {

bool IsFileStream(const std::unique_ptr<TStream>& stream) {
    return dynamic_cast<TFileStream*>(stream.get()) != nullptr;
}

} // namespace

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

void TAbZipArchive::RewriteArchive() {
    RewriteZipArchive(*this);
}

void TAbZipArchive::ReadCatalog() {
    int32_t smallest = INT32_MAX;
    bool abort = false;
    if (Stream->Size() == 0) return;

    uint8_t lead[2] = {0, 0};
    Stream->Seek(0, soBeginning);
    Stream->Read(lead, 2);
    HasExecutableStub = lead[0] == 'M' && lead[1] == 'Z';
    const bool startsWithPK = lead[0] == 'P' && lead[1] == 'K';
    if (IsFileStream(Stream)) OnRemovableDrive = IsRemovableDrive(FileName());

    int64_t tail = LocateEndOfDirectory();
    if (tail == -1) {
        if (!IsFileStream(Stream)) throw EAbZipBadSpanStream();
        if (!startsWithPK) {
            State = stUnusable;
            throw EAbZipInvalid();
        }
        do {
            SwitchToDisk(-1, Stream, abort);
            tail = abort ? -1 : LocateEndOfDirectory();
        } while (!abort && tail == -1);
        if (abort) return;
        IsSpanned = true;
    }
    EndRecord.ReadRecord(*Stream);
    if (!IsSpanned && EndRecord.ThisDisk > 0 && IsFileStream(Stream)) {
        // The last part of a set named as common tools name it.
        IsSpanned = true;
        LastDiskIsArchiveFile = true;
    }
    ActiveDisk = EndRecord.ThisDisk;
    if (IsSpanned && EndRecord.ThisDisk != EndRecord.CatalogDisk) {
        ActiveDisk = EndRecord.CatalogDisk;
        SwitchToDisk(ActiveDisk, Stream, abort);
        if (abort) return;
    }

    Stream->Seek(EndRecord.CatalogOffset, soBeginning);
    int32_t count = 0;
    while (!(Stream->Position() == tail && EndRecord.ThisDisk == ActiveDisk)) {
        if (IsSpanned && ((ActiveDisk < EndRecord.ThisDisk && count == EndRecord.DiskEntryCount) ||
                          Stream->Position() == Stream->Size())) {
            ++ActiveDisk;
            SwitchToDisk(ActiveDisk, Stream, abort);
            if (abort) return;
            continue;
        }
        auto item = std::make_unique<TAbZipItem>();
        item->ReadCentralRecord(*Stream);
        if (HasExecutableStub && static_cast<int32_t>(item->LocalHeaderOffset()) < smallest)
            smallest = static_cast<int32_t>(item->LocalHeaderOffset());
        Items.Add(item.release());
        ++count;
        // A record that claims no entries (or fewer than there are) still reports whole
        // percentages, never a division by zero or a value above 100.
        int32_t total = EndRecord.TotalEntryCount;
        uint8_t percent =
            total == 0 || count >= total ? 100 : static_cast<uint8_t>(count * 100 / total);
        ReportArchiveProgress(percent, abort);
        if (abort) {
            State = stUnusable;
            throw EAbUserAbort();
        }
    }
    ReportArchiveProgress(100, abort);
    if (HasExecutableStub) StubLength = smallest;
    Modified = false;
}

std::string TAbZipArchive::ImageNameOfDisk(int diskNumber) const {
    std::string name = FileName();
    if (LastDiskIsArchiveFile) {
        if (diskNumber != EndRecord.ThisDisk)
            SpanImageName(name, static_cast<uint16_t>(diskNumber + 1));
    } else if (diskNumber > 0) {
        SpanImageName(name, static_cast<uint16_t>(diskNumber));
    }
    return name;
}

void TAbZipArchive::SwitchToDisk(int diskNumber, std::unique_ptr<TStream>& stream, bool& abort) {
    abort = false;
    stream.reset();
    std::string name = FileName();
    if (OnRemovableDrive) {
        if (diskNumber == -1)
            AskForLastDisk(abort);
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
        if (!FileSystem().FileExists(name)) throw EAbFileNotFound();
        stream = FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone);
    } else {
        for (uint16_t i = 1; i <= 99; ++i) {
            SpanImageName(name, i);
            if (!FileSystem().FileExists(name)) throw EAbFileNotFound();
            stream = FileSystem().OpenFile(name, fmOpenRead | fmShareDenyNone);
            if (FindEndOfDirectory(*stream) != -1) return;
            stream.reset();
        }
        throw EAbFileNotFound();
    }
}

// Message id of the engine table, read into the prompt's 255-byte area.
std::string TAbZipArchive::PromptText(int32_t messageId) {
    char text[255];
    return EngineMessages().LoadTextZ(messageId, text, sizeof text);
}

bool TAbZipArchive::AskUser(const std::string& text) {
    char caption[80];
    EngineMessages().LoadTextZ(11, caption, sizeof caption);
    return UserPrompt().Ask(caption, text.substr(0, 255), TUserPrompt::bsOkCancel);
}

void TAbZipArchive::AskForLastDisk(bool& abort) {
    abort = false;
    if (OnRequestLastDisk)
        OnRequestLastDisk(this, abort);
    else
        abort = !AskUser(PromptText(12));
}

void TAbZipArchive::AskForDisk(uint8_t diskNumber, bool& abort) {
    abort = false;
    if (OnRequestNthDisk) {
        OnRequestNthDisk(this, diskNumber, abort);
    } else {
        abort = !AskUser(FormatText(PromptText(14), {int64_t{diskNumber}}));
    }
}

void TAbZipArchive::AskForEmptyDisk(bool& abort) {
    IsSpanned = true;
    abort = false;
    if (OnRequestEmptyDisk)
        OnRequestEmptyDisk(this, abort);
    else
        abort = !AskUser(PromptText(17));
}
