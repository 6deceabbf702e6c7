// A zip archive: reads the central directory of a plain archive, of one behind an
// executable stub, or of a spanned set (removable disks, or numbered image files), and
// hands extraction and testing of single entries to hooks.
//
// Spanned sets come in two namings. In ours the first volume is name.zip and volume k is
// name.zk (two digits). The one common tools write puts the end record in the LAST part,
// name.zip, whose ThisDisk is above 0, and names disk k below it name.z(k+1).
#pragma once

#include "archive/Archive.h"
#include "unzip/DiskSwitcher.h"
#include "unzip/UnzipHelper.h"
#include "unzip/crypto/ZDecoder.h"
#include "zip/ZipDeferredEntries.h"
#include "zip/ZipItem.h"
#include "zip/ZipOverlap.h"
#include "zip/ZipRecords.h"

#include <functional>

class TAbZipArchive;
class TAbZipDecodeAhead;

// A part of a spanned set that is not there; names the file that was looked for.
class EAbZipMissingDisk : public EAbFileNotFound {
  public:
    explicit EAbZipMissingDisk(const std::string& fileName);
};

// A file without end record. One that starts like an archive is probably cut short.
class EAbZipNoEndRecord : public EAbZipInvalid {
  public:
    explicit EAbZipNoEndRecord(bool startsLikeAnArchive);
};

// An entry or directory said to lie on a disk the set does not have.
class EAbZipDiskOutsideSet : public EAbZipInvalid {
  public:
    EAbZipDiskOutsideSet(int diskNumber, int lastDisk);
};

using TAbEntryExtractor =
    std::function<void(TAbZipArchive* archive, TAbZipItem* item, const std::string& fileName)>;
using TAbEntryStreamExtractor =
    std::function<void(TAbZipArchive* archive, TAbZipItem* item, TStream& outStream)>;
using TAbEntryTester = std::function<void(TAbZipArchive* archive, TAbZipItem* item)>;
using TAbEntryInserter =
    std::function<void(TAbZipArchive* archive, TAbZipItem* item, TStream& outStream)>;
using TAbEntryStreamInserter = std::function<void(TAbZipArchive* archive, TAbZipItem* item,
                                                  TStream& outStream, TStream& inStream)>;

class TAbZipArchive : public TAbArchive, public TAbDiskSwitcher {
  public:
    TAbZipArchive(const std::string& fileName, uint16_t openMode);
    TAbZipArchive(std::unique_ptr<TStream> stream, const std::string& fileName);
    // The items go before the arena they live in.
    ~TAbZipArchive() override { FreeItems(); }

    void UnpackItemToFile(int32_t index, const std::string& fileName) override;
    void UnpackItemToStream(int32_t index, TStream& stream) override;
    void ReadCatalog() override;
    void RewriteArchive() override;
    void VerifyItemAt(int32_t index) override;
    void FinishUnpacking(const TAbUnpackFailureHandler& onFailure) override;
    void AbandonUnpacking() override { Deferred.Clear(); }

    virtual void AskForLastDisk(bool& abort);
    virtual void AskForDisk(uint8_t diskNumber, bool& abort);
    virtual void AskForEmptyDisk(bool& abort);

    TAbZipItem* ZipItem(int32_t index) const;
    int64_t LocateEndOfDirectory() { return FindEndOfDirectory(*Stream); }
    // diskNumber -1 means the last disk.
    void SwitchToDisk(int diskNumber, std::unique_ptr<TStream>& stream, bool& abort) override;
    // The file that holds disk diskNumber of an image set on a fixed drive; a number
    // beyond what image names can hold raises EAbZipDiskOutsideSet.
    std::string ImageNameOfDisk(int diskNumber) const;
    // False after a failed disk switch, until a switch succeeds: the stream then only
    // raises the failure again, and the next entry switches to the disk it needs.
    bool HoldsActiveDisk() const { return holdsActiveDisk_; }

    TAbZipDirectoryFileFooter EndRecord;
    uint16_t ActiveDisk = 0;
    bool OnRemovableDrive = false;
    bool HasExecutableStub = false;
    int64_t StubLength = 0;
    // Bytes found in front of the archive that its offsets do not allow for (a stub put in
    // front without adjusting them); every offset read was corrected by them.
    int64_t ExtraLeadingBytes = 0;
    // The set was opened by its last part, in the naming of common tools.
    bool LastDiskIsArchiveFile = false;
    std::string Password;
    uint8_t PasswordRetries = 3;

    TAbNeedPasswordEvent OnNeedPassword;
    TAbRequestDiskEvent OnRequestLastDisk;
    TAbRequestNthDiskEvent OnRequestNthDisk;
    TAbRequestDiskEvent OnRequestEmptyDisk;

    TAbEntryExtractor EntryExtractor;
    TAbEntryStreamExtractor EntryStreamExtractor;
    TAbEntryTester EntryTester;
    TAbEntryInserter EntryInserter;
    TAbEntryStreamInserter EntryStreamInserter;

    // Which entries share data with an earlier one; built when an entry is first read.
    TAbZipOverlapTable OverlapTable;
    // Links and folder times an extraction leaves until after its last entry.
    TAbDeferredEntries Deferred;
    // Set while entries are decoded ahead on other threads; their turns take the results.
    TAbZipDecodeAhead* DecodeAhead = nullptr;

  private:
    // Takes the Zip64 end record's values when the classic end record (at
    // endRecordPosition) has a locator; returns where the end records begin.
    int64_t ReadZip64EndRecord(int64_t endRecordPosition);
    // The count of bytes in front of an archive whose offsets do not allow for them.
    int64_t LeadingBytesBefore(int64_t directoryEnd);
    void OpenDisk(int diskNumber, std::unique_ptr<TStream>& stream, bool& abort);
    // Where the catalogue's search for the last disk starts when the file has no end
    // record: raises when the file cannot be part of a set.
    void CheckCanBeFirstVolume(bool startsWithLocalHeader, bool startsWithSpanMarker);
    // name.z01 lies beside the archive's file.
    bool FirstImageExists() const;
    // The file opens with the spanned-set marker and the set's next image lies beside it.
    bool StartsASetBesideIt(uint32_t leadSignature) const;
    static std::string PromptText(int32_t messageId);
    bool AskUser(const std::string& text);

    bool holdsActiveDisk_ = true;
    // The catalogue's items and name blocks.
    TAbZipCatalogueMemory catalogue_;
};
