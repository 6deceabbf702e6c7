// Folders below a trusted folder, kept open for the many files an extraction puts in a
// few folders: each file would otherwise open its folder path again, one system call per
// part. A folder is found as TFolderHandle::Descend finds it (no link followed) and is
// kept, with its identity, while it is among the few used last; a missing one is not
// kept, so it is found once made. A kept folder stays the folder it was when found, even
// if its name is later given to another. For one thread: each decoding thread has its own.
#pragma once

#include "platform/SafeFile.h"

#include <list>
#include <optional>
#include <string>
#include <vector>

class TFolderCache {
  public:
    struct TFolder {
        TFolderHandle handle;
        TFileIdentity identity;
    };

    // The base is opened on first use; links on the way to it are followed.
    explicit TFolderCache(std::string baseHostPath) : baseHostPath_(std::move(baseHostPath)) {}
    const std::string& BaseHostPath() const { return baseHostPath_; }

    // The folder reached by parts below the base, made when missing and create is set;
    // empty when missing. Raises as TFolderHandle::Descend does.
    std::optional<TFolder> Open(const std::vector<std::string>& parts, bool create);

  private:
    static constexpr size_t kKept = 8;
    struct TKept {
        std::string key;
        TFolder folder;
    };
    TFolder Base();
    std::optional<TFolder> Find(const std::string& key);

    std::string baseHostPath_;
    std::optional<TFolder> base_;
    // Most recently used first.
    std::list<TKept> kept_;
};
