// Decodes the entries an extraction or a test is going to take on other threads, ahead
// of their turns, so that independent entries use every core. While it lives the
// archive's entries are looked up here (TAbZipArchive::DecodeAhead): an entry's turn, on
// the calling thread and in archive order, takes its result and does all that can be
// seen (checks, events, prompts, printed lines, the file's final name); an entry with no
// result is done there from the start. So output files, events and failures are those of
// a run one entry after another.
//
// A few threads (SKARNVEIL_THREADS, else the processors the process may use, at most 6),
// each with its own read handle on the archive's file and its own open folders. With
// OnWorkers placement a worker also makes the folders its entry needs and gives the file
// its final name when nothing has that name yet (the look and the rename are one call), so
// that the turn only replays the entry's events; a name that another entry of the archive
// also takes, or that is a folder of another, is left to the turns, so that which file
// ends up under it stays that of the order, and so is a folder whose folder entry gives it
// a mode other than a new folder's after an entry below it. Small neighbouring entries go to
// a worker together, and a worker waits while a few batches wait for their turn, so
// memory and the output made ahead stay bounded. Nothing is decoded ahead for a spanned set, an archive not
// read from a file, an encrypted entry, pending changes, or fewer than two entries.
#pragma once

#include "base/OrderedWorkPool.h"
#include "zip/ZipExtract.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TAbZipArchive;
class TAbZipItem;

class TAbZipDecodeAhead {
  public:
    enum TWork { Extract, Test };
    // Where an extracted file's folders are made and its final name given: in the entry's
    // turn, or on the worker that decoded it. OnWorkers is for callers whose events never
    // abort and who need no record of the files in order (an install's journal does).
    enum TPlacement { InTurn, OnWorkers };
    // Whether the caller's turn for the item will extract or test it; free of side effects.
    using TWanted = std::function<bool(const TAbZipItem& item)>;

    // Extract writes under the archive's BaseDirectory with its ExtractOptions as they are now.
    TAbZipDecodeAhead(TAbZipArchive& archive, TWork work, const TWanted& wanted,
                      TPlacement placement = InTurn);
    ~TAbZipDecodeAhead();
    TAbZipDecodeAhead(const TAbZipDecodeAhead&) = delete;
    TAbZipDecodeAhead& operator=(const TAbZipDecodeAhead&) = delete;

    // The result for item, waiting for it; null when it was not decoded ahead. Items are
    // asked in archive order; the results of items passed over are dropped.
    std::unique_ptr<TAbDecodedEntry> Take(const TAbZipItem* item);
    // Whether other threads decode (false when the archive is done one entry at a time).
    bool Running() const { return pool_ != nullptr; }
    // Whether a folder entry's folder, which gets the entry's mode when its turn finds it
    // missing, was missing at the start with no entry before it below it: workers may
    // have made it since, and its turn counts it missing, as one entry after another would.
    bool FolderMissingAtStart(const TAbZipItem* folderEntry) const;

    // Worker threads: SKARNVEIL_THREADS when set (1 or less: none), else the processors
    // this process may run on, at most 6.
    static unsigned WorkerCount();

  private:
    using TResult = std::unique_ptr<TAbDecodedEntry>;
    void Start(TWork work, const TWanted& wanted, TPlacement placement);
    // For OnWorkers: which entries a worker may name, and whether workers may make folders.
    void PlanPlacement(const std::vector<int32_t>& indices);
    TResult Decode(TWork work, int32_t index, unsigned worker);

    TAbZipArchive& archive_;
    // Per worker: a read stream and the folders written to.
    std::vector<std::unique_ptr<TStream>> streams_;
    std::vector<TFolderCache> folders_;
    bool restorePath_ = false;
    // OnWorkers: workers make folders (when the options make them at all) and give names,
    // but for the entries in namedInTurn_ (sorted; empty for any common archive).
    bool foldersOnWorkers_ = false;
    bool namesOnWorkers_ = false;
    std::vector<int32_t> namedInTurn_;
    // Sorted: listed entries below a folder whose folder entry has a mode of its own and
    // comes after an entry below it (so which entry makes the folder decides its mode).
    std::vector<int32_t> foldersInTurn_;
    // Sorted: the folder entries FolderMissingAtStart answers for.
    std::vector<const TAbZipItem*> missingAtStart_;
    // The indices of the listed items, sorted by the items' addresses: Take's lookup, 4
    // bytes an entry.
    std::vector<int32_t> byAddress_;
    std::unique_ptr<TOrderedWorkPool<TResult>> pool_;
};
