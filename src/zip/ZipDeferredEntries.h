// What an extraction that rebuilds the archive's tree leaves until after its last entry.
// Symbolic links are made last, so that no entry is ever written through a link the
// archive made, and a link is made only if its target, resolved against its own folder,
// passes through no link (made by the archive or found on disk). Folders with an entry get
// their time (and mode, when made now) after everything below them, links included, is
// written. Paths are parts below the base folder, every step taken without following links.
#pragma once

#include "zip/ZipTimes.h"

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

class TAbZipItem;

class TAbDeferredEntries {
  public:
    struct TFolder {
        TAbZipItem* item = nullptr;
        std::vector<std::string> parts;
        std::optional<TEntryTime> time;
        std::optional<mode_t> mode; // set only on a folder made by the extraction
    };
    struct TLink {
        TAbZipItem* item = nullptr;
        std::vector<std::string> folder; // where the link is made
        std::string name;
        std::string target; // as stored, checked lexically already
        std::vector<std::string> resolved; // the target below the base folder
        std::optional<TEntryTime> time;
    };
    using TFailureHandler = std::function<void(TAbZipItem& item, const std::exception& failure)>;

    void Add(TFolder folder) { folders_.push_back(std::move(folder)); }
    void Add(TLink link) { links_.push_back(std::move(link)); }
    bool Empty() const { return folders_.empty() && links_.empty(); }
    void Clear();

    // Makes the links in archive order, then gives the folders their times, deepest first.
    // Each failure goes to onFailure with its item; the rest is still done. Leaves nothing
    // to do.
    void Finish(const std::string& baseHostPath, const TFailureHandler& onFailure);

  private:
    // archiveLinks: where every deferred link goes, as parts joined by "/".
    static void MakeLink(const std::string& baseHostPath, const TLink& link,
                         const std::set<std::string>& archiveLinks);

    std::vector<TFolder> folders_;
    std::vector<TLink> links_;
};
