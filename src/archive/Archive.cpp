/*
 * Carries an archive through its life whatever its format: opening the stream, reading the
 * catalogue, extracting, committing changes and passing events to their handlers. State gates the
 * work: construction ends in stReady, a failed catalogue read leaves stUnusable, and BeginBusy and
 * EndBusy bracket loading, committing and the unpacking of an item. UnpackWhere walks the items
 * and hands the accepted ones to UnpackAt, which calls the format's UnpackItemToFile. Commit does
 * nothing until LoadItems has succeeded.
 */
#include "archive/Archive.h"

#include "base/Exceptions.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"
#include "base/Utilities.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "platform/VolumeStream.h"

#include <climits>
#include <exception>

namespace {

// Releases the busy state on every exit.
class TBusyScope {
  public:
    explicit TBusyScope(TAbArchive& archive) : archive_(archive) { archive_.BeginBusy(); }
    ~TBusyScope() { archive_.EndBusy(); }

  private:
    TAbArchive& archive_;
};

} // namespace

std::string ProgramDirectory() {
    std::string host = ProgramFolder();
    return host.empty() ? "" : TFileSystem::FromHostPath(host);
}

TAbArchive::TAbArchive(const std::string& fileName, uint16_t openMode) {
    State = stUnusable;
    // Pieces cut by a volume splitter are read as the one archive they came from.
    if (TVolumeStream::IsFirstPiece(fileName)) {
        Stream = std::make_unique<TVolumeStream>(fileName);
    } else {
        Stream = FileSystem().OpenFile(fileName, openMode);
        OpenedFromFile_ = true;
    }
    InitFields(fileName, openMode);
}

TAbArchive::TAbArchive(std::unique_ptr<TStream> stream, const std::string& fileName) {
    State = stUnusable;
    Stream = std::move(stream);
    InitFields(fileName, 0);
}

void TAbArchive::InitFields(const std::string& fileName, uint16_t openMode) {
    StreamOwned = true;
    FileName_ = fileName;
    // The lambda holds this, which stays valid because an archive can be neither copied nor moved.
    ItemProgressRelay = [this](uint8_t progress, bool& abort) {
        ReportActiveItemProgress(progress, abort);
    };
    IsSpanned = false;
    OpenMode_ = openMode;
    SetBaseDirectory(ProgramDirectory());
    Modified = false;
    ExtractOptions = 0;
    State = stReady;
}

TAbArchive::~TAbArchive() {
    FreeItems();
    // With StreamOwned cleared the stream belongs to someone else, so it is let go here before the
    // unique_ptr would delete it.
    if (!StreamOwned) (void)Stream.release();
}

void TAbArchive::FreeItems() {
    for (int32_t i = Items.Count() - 1; i >= 0; --i) Items.ItemAt(i)->Dispose();
    Items.Clear();
}

void TAbArchive::ReportItemFailure(TAbArchiveItem* item, TAbProcessType processType,
                                   TAbErrorClass errorClass, int32_t errorCode) {
    if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TAbArchive::ReportArchiveProgress(uint8_t progress, bool& abort) {
    // Reset before the handler is asked, so without a handler the work goes on.
    abort = false;
    if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TAbArchive::ReportItemProgress(TAbArchiveItem* item, uint8_t progress, bool& abort) {
    abort = false;
    if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TAbArchive::ConfirmItem(TAbArchiveItem* item, TAbProcessType processType, bool& confirm) {
    confirm = true;
    if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
    // Only confirmed items are logged; for pkExtract the message is FirstLogAction + 2.
    if (confirm && Logging_)
        WriteLogLine(item->StoredName(), MessageId::FirstLogAction + processType);
}

void TAbArchive::ConfirmCommit(bool& confirm) {
    confirm = true;
    if (OnConfirmCommit) OnConfirmCommit(this, confirm);
}

void TAbArchive::ReportLoaded() {
    if (OnLoad) OnLoad(this);
}

void TAbArchive::ReportActiveItemProgress(uint8_t progress, bool& abort) {
    abort = false;
    ReportItemProgress(ActiveItem, progress, abort);
}

void TAbArchive::ReportCommitted() {
    if (OnCommitted) OnCommitted(this);
}

void TAbArchive::CheckUsable() const {
    if (State == stUnusable) throw EAbNoArchive();
}

void TAbArchive::BeginBusy() {
    Guard.SetEngaged(true);
    State = stBusy;
}

void TAbArchive::EndBusy() {
    // Only stBusy goes back to stReady: an stUnusable set during the work must outlive it.
    if (State == stBusy) State = stReady;
    Guard.SetEngaged(false);
}

void TAbArchive::LoadItems() {
    BeginBusy();
    std::exception_ptr failure;
    Loaded_ = false;
    try {
        ReadCatalog();
        // The state is settled before OnLoad fires, so the handler sees stReady or stUnusable
        // rather than stBusy, and EndBusy changes neither.
        State = stReady;
        Loaded_ = true;
    } catch (...) {
        failure = std::current_exception();
        // A catalogue read part way is no archive to extract from or to write back.
        State = stUnusable;
    }
    // OnLoad fires even when the catalogue failed part way; its own failure wins.
    try {
        ReportLoaded();
    } catch (...) {
        EndBusy();
        throw;
    }
    EndBusy();
    if (failure) std::rethrow_exception(failure);
}

void TAbArchive::Commit() {
    if (State == stUnusable || !Loaded_) return;
    // An archive without items is written even when unmodified; one with items only after a
    // change.
    if (!Modified && Count() > 0) return;
    TBusyScope busy(*this);
    bool confirm = true;
    ConfirmCommit(confirm);
    // A refusal leaves Modified set, as does an exception from RewriteArchive, so a later Commit
    // tries again.
    if (!confirm) return;
    RewriteArchive();
    Modified = false;
    ReportCommitted();
}

void TAbArchive::CommitIfPending(TAbArchiveItem* item) {
    if (item->PendingChange != icNone) Commit();
}

void TAbArchive::UnpackAt(int32_t index, const std::string& newName) {
    CheckUsable();
    TAbArchiveItem* item = Items.ItemAt(index);
    // Comes before the busy scope below, because Commit has a scope of its own that would set the
    // state back to stReady when it ends.
    CommitIfPending(item);
    TBusyScope busy(*this);
    bool confirm = true;
    ConfirmItem(item, pkExtract, confirm);
    if (!confirm) return;
    std::string name = newName.empty() ? item->StoredName() : newName;
    // ReportActiveItemProgress names this item while the format unpacks it.
    ActiveItem = item;
    try {
        // A std::exception from here is reported as the item's failure and goes no further; one
        // from the commit or the confirmation above escapes to the caller.
        UnpackItemToFile(index, name);
    } catch (const std::exception& e) {
        TAbErrorClass errorClass;
        int32_t errorCode;
        ClassifyException(e, errorClass, errorCode);
        ReportItemFailure(item, pkExtract, errorClass, errorCode);
    }
}

void TAbArchive::UnpackMatchingExcept(const std::string& mask, const std::string& excludeMask) {
    UnpackWhere([&](int32_t, TAbArchiveItem& item) {
        return item.NameMatches(mask) && !item.NameMatches(excludeMask);
    });
}

void TAbArchive::UnpackWhere(const TAbItemFilter& accepts,
                             const TAbUnpackFailureHandler& onFailure) {
    // Setting the folder to itself checks that it still exists, so a vanished one throws before
    // any item is touched.
    SetBaseDirectory(BaseDirectory_);
    CheckUsable();
    // An empty archive reports no progress, not even the final 100.
    if (Count() <= 0) return;
    // Folders found on the way stay open until the loop ends, however it ends.
    std::unique_ptr<TFolderCache> outer = std::move(UnpackFolders_);
    UnpackFolders_ = std::make_unique<TFolderCache>(FileSystem().HostPath(BaseDirectory_));
    struct TRestore {
        std::unique_ptr<TFolderCache>& folders;
        std::unique_ptr<TFolderCache> outer;
        // Runs on return and on exception alike: closes this loop's folders and gives an enclosing
        // UnpackWhere, if one is running, its own cache back.
        ~TRestore() { folders = std::move(outer); }
    } restore{UnpackFolders_, std::move(outer)};
    // Fixed at the start, so items added by a handler during the loop are not visited.
    const int32_t n = Count();
    bool abort = false;
    bool unusable = false;
    try {
        for (int32_t i = 0; i < n && !unusable; ++i) {
            TAbArchiveItem* item = Items.ItemAt(i);
            if (accepts(i, *item)) {
                try {
                    UnpackAt(i, "");
                } catch (const std::exception& e) {
                    if (!onFailure) throw;
                    onFailure(*item, e);
                    unusable = State == stUnusable;
                    // Skips the progress report; the loop condition then ends the loop, and
                    // FinishUnpacking still runs.
                    if (unusable) continue;
                }
            }
            ReportArchiveProgress(PercentDone(i + 1, Count()), abort);
            // Thrown inside the outer try, so a user's abort also drops the work left for the end
            // through AbandonUnpacking.
            if (abort) throw EAbUserAbort();
        }
    } catch (...) {
        AbandonUnpacking();
        throw;
    }
    // What the items wrote stays whatever ended the loop, and so does what they left to do.
    FinishUnpacking(onFailure);
    if (!unusable) ReportArchiveProgress(100, abort);
}

void TAbArchive::SetBaseDirectory(const std::string& value) {
    std::string v = value;
    // Takes off one trailing backslash but keeps a root: "C:\maps\" becomes "C:\maps", while "C:\"
    // and "\" stay, since without it "C:" would mean the drive's current folder. An empty value
    // passes unchecked, and a missing folder leaves the old value in place.
    if (!v.empty() && v.back() == '\\' && v.size() > 1 && v[v.size() - 2] != ':') v.pop_back();
    if (!v.empty() && !IsExistingDirectory(v)) throw EAbNoSuchDirectory();
    BaseDirectory_ = v;
}

void TAbArchive::SetLogging(bool value) {
    Logging_ = value;
    LogStream.reset();
    // The log opens only here, so SetLogFile has to come before SetLogging(true); with no file
    // name, logging is on but nothing is written.
    if (!Logging_ || LogFile_.empty()) return;
    try {
        LogStream = FileSystem().OpenFile(LogFile_, fmCreate);
        WriteLogLine(FileName_, MessageId::LogOpened);
    } catch (...) {
        // With no stream left, later WriteLogLine calls return at once, though Logging_ stays
        // true.
        LogStream.reset();
        throw EAbBadStream();
    }
}

void TAbArchive::WriteLogLine(const std::string& name, int32_t actionId) {
    if (!LogStream) return;
    std::string line = name + EngineMessages().LoadText(actionId) + NowText() + "\r\n";
    LogStream->Seek(0, soEnd);
    LogStream->Write(line.data(), static_cast<int32_t>(line.size()));
}
