/*
 * Hands out open folders below one base and keeps the latest in a list ordered by use. Open turns
 * the parts into a key, answers from Base or Find where it can, and otherwise opens the folder
 * from the base and puts it in front.
 */
#include "platform/FolderCache.h"

#include <cerrno>

namespace {

// The parts as one text; a part never holds a zero byte.
std::string KeyOf(const std::vector<std::string>& parts) {
    std::string key;
    for (const auto& part : parts) {
        if (part.empty() || part == ".") continue;
        key += part;
        // The zero byte ends each part, so "ab", "c" and "a", "bc" get different keys.
        key += '\0';
    }
    return key;
}

TFileIdentity IdentityOrRaise(const TFolderHandle& handle) {
    std::optional<TFileIdentity> identity = handle.Identity();
    if (!identity) throw EInOutError("Cannot look at an open folder", errno);
    return *identity;
}

} // namespace

TFolderCache::TFolder TFolderCache::Base() {
    if (!base_) {
        TFolderHandle handle = TFolderHandle::OpenTrusted(baseHostPath_);
        base_ = TFolder{handle, IdentityOrRaise(handle)};
    }
    return *base_;
}

std::optional<TFolderCache::TFolder> TFolderCache::Find(const std::string& key) {
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
        if (kept->key != key) continue;
        // Moves the entry to the front without copying it or closing its handle.
        kept_.splice(kept_.begin(), kept_, kept);
        return kept_.front().folder;
    }
    return std::nullopt;
}

std::optional<TFolderCache::TFolder> TFolderCache::Open(const std::vector<std::string>& parts,
                                                        bool create) {
    const std::string key = KeyOf(parts);
    if (key.empty()) return Base();
    if (std::optional<TFolder> found = Find(key)) return found;
    std::optional<TFolderHandle> handle = Base().handle.OpenBelow(parts, create);
    if (!handle) return std::nullopt;
    // The identity is taken before anything is kept, so a failure here leaves the list unchanged.
    TFolder folder{*handle, IdentityOrRaise(*handle)};
    kept_.push_front(TKept{key, folder});
    // The ninth folder pushes out the one unused for longest.
    if (kept_.size() > kKept) kept_.pop_back();
    return folder;
}
