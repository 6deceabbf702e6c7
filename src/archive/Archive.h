// The format-independent archive: owns the archive's stream and items, reads the
// catalogue under a busy state, extracts the items whose names fit a mask, commits
// changes, reports everything through events and can keep a log file.
// A format derives from it and supplies the abstract operations.
#pragma once

#include "archive/ArchiveEvents.h"
#include "archive/ArchiveItem.h"
#include "base/PadLock.h"
#include "platform/FolderCache.h"
#include "platform/Stream.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

// Chooses the items an extraction by mask unpacks. It may deal with an item itself (a
// folder entry, for one) and answer false.
using TAbItemFilter = std::function<bool(int32_t index, TAbArchiveItem& item)>;
// Takes an exception that escaped an item's extraction; the failures of the extraction
// itself go to OnProcessItemFailure.
using TAbUnpackFailureHandler =
    std::function<void(TAbArchiveItem& item, const std::exception& failure)>;

enum TAbArchiveState : uint8_t { stUnusable = 0, stReady = 1, stBusy = 2 };

class TAbArchive {
  public:
    // Opens fileName (engine path dialect) with openMode; its failure propagates.
    TAbArchive(const std::string& fileName, uint16_t openMode);
    // An archive over a stream the caller already has (a memory stream, for example).
    TAbArchive(std::unique_ptr<TStream> stream, const std::string& fileName);
    virtual ~TAbArchive();
    TAbArchive(const TAbArchive&) = delete;
    TAbArchive& operator=(const TAbArchive&) = delete;

    // --- Supplied by the format ---
    virtual void UnpackItemToFile(int32_t index, const std::string& fileName) = 0;
    virtual void UnpackItemToStream(int32_t index, TStream& stream) = 0;
    virtual void ReadCatalog() = 0;
    virtual void RewriteArchive() = 0;
    virtual void VerifyItemAt(int32_t index) = 0;
    // What a format leaves of an unpacking until its last item (links, folder times): done
    // when UnpackWhere's loop has ended, its failures handed to onFailure (when set) or
    // reported as the item's; dropped when the loop is left by an exception.
    virtual void FinishUnpacking(const TAbUnpackFailureHandler& onFailure) { (void)onFailure; }
    virtual void AbandonUnpacking() {}

    // --- Event relays ---
    virtual void ReportItemFailure(TAbArchiveItem* item, TAbProcessType processType,
                                   TAbErrorClass errorClass, int32_t errorCode);
    virtual void ReportArchiveProgress(uint8_t progress, bool& abort);
    virtual void ReportItemProgress(TAbArchiveItem* item, uint8_t progress, bool& abort);
    virtual void ConfirmItem(TAbArchiveItem* item, TAbProcessType processType, bool& confirm);
    virtual void ConfirmCommit(bool& confirm);
    virtual void ReportLoaded();
    virtual void ReportActiveItemProgress(uint8_t progress, bool& abort);
    virtual void ReportCommitted();

    // --- Operations ---
    int32_t Count() const { return Items.Count(); }
    void CheckUsable() const;
    void BeginBusy();
    void EndBusy();
    void LoadItems();
    void Commit();
    void CommitIfPending(TAbArchiveItem* item);
    void UnpackAt(int32_t index, const std::string& newName);
    void UnpackMatching(const std::string& mask) { UnpackMatchingExcept(mask, ""); }
    void UnpackMatchingExcept(const std::string& mask, const std::string& excludeMask);
    // The one extraction loop: unpacks each item accepts chooses, reporting the archive's
    // progress after every item. Without onFailure an exception escaping an item ends the
    // loop; with it, the item's exception goes to onFailure and the loop goes on until the
    // archive becomes unusable.
    void UnpackWhere(const TAbItemFilter& accepts, const TAbUnpackFailureHandler& onFailure = {});
    // The name, then message actionId (MessageId::FirstLogAction + the process type, or
    // MessageId::LogOpened), then the time.
    void WriteLogLine(const std::string& name, int32_t actionId);

    // The folders an UnpackWhere writes to, kept open for its length: null outside one.
    TFolderCache* UnpackFolders() const { return UnpackFolders_.get(); }

    // --- Properties ---
    const std::string& FileName() const { return FileName_; }
    const std::string& BaseDirectory() const { return BaseDirectory_; }
    void SetBaseDirectory(const std::string& value);
    const std::string& LogFile() const { return LogFile_; }
    void SetLogFile(const std::string& value) { LogFile_ = value; }
    bool Logging() const { return Logging_; }
    void SetLogging(bool value);
    int32_t SpanLimit() const { return SpanLimit_; }
    void SetSpanLimit(int32_t value) { SpanLimit_ = value; }
    uint16_t OpenMode() const { return OpenMode_; }
    // The archive opened its own stream from its file name (not volume pieces), so the
    // names of a spanned set's other parts can be derived from it.
    bool OpenedFromFile() const { return OpenedFromFile_; }
    // The catalogue was read whole; only such an archive is ever rewritten.
    bool Loaded() const { return Loaded_; }

    TAbArchiveItem* ActiveItem = nullptr;
    TAbExtractOptions ExtractOptions = 0;
    bool Modified = false;
    TAbArchiveList Items;
    bool StreamOwned = true;
    TAbPadLock Guard;
    bool IsSpanned = false;
    TAbArchiveState State = stUnusable;
    std::unique_ptr<TStream> Stream;
    std::string TempDirectory;

    TAbArchiveItemFailureEvent OnProcessItemFailure;
    TAbArchiveProgressEvent OnArchiveProgress;
    TAbArchiveItemProgressEvent OnArchiveItemProgress;
    TAbArchiveItemConfirmEvent OnConfirmProcessItem;
    TAbConfirmOverwriteEvent OnConfirmOverwrite;
    TAbConfirmCommitEvent OnConfirmCommit;
    TAbArchiveEvent OnLoad;
    // Bound to ReportActiveItemProgress; handed to the decompressor as its progress callback.
    std::function<void(uint8_t progress, bool& abort)> ItemProgressRelay;
    TAbRequestImageEvent OnRequestImage;
    TAbArchiveEvent OnCommitted;

  protected:
    // Disposes of the items (last to first) and empties the list.
    void FreeItems();

  private:
    void InitFields(const std::string& fileName, uint16_t openMode);

    std::string FileName_;
    std::string BaseDirectory_;
    int32_t SpanLimit_ = 0;
    std::string LogFile_;
    bool Logging_ = false;
    std::unique_ptr<TStream> LogStream;
    uint16_t OpenMode_ = 0;
    bool OpenedFromFile_ = false;
    bool Loaded_ = false;
    std::unique_ptr<TFolderCache> UnpackFolders_;
};

// The folder of the running program, in the engine's path dialect.
std::string ProgramDirectory();
