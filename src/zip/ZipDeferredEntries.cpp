/*
 * Finishes an extraction with what has to wait for its last entry: first the links, then the modes
 * and times of folders. Finish empties both lists, gathers the paths of all the links and passes
 * that set to MakeLink for each one, so a target leading through a link is refused even when that
 * link comes later. A failure goes to the handler with its item, and the rest carry on.
 */
#include "zip/ZipDeferredEntries.h"

#include "platform/SafeFile.h"
#include "zip/ZipExtract.h"
#include "zip/ZipItem.h"

#include <algorithm>

namespace {

// The first count parts with slashes between: {"a", "b", "c"} with count 2 gives "a/b". count must
// not exceed the number of parts.
std::string Joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
    return path;
}

} // namespace

void TAbDeferredEntries::Clear() {
    folders_.clear();
    links_.clear();
}

// Every folder on the target's way, and the target itself, must be no link: neither one
// the archive makes (now or later, whatever the order) nor one on disk.
void TAbDeferredEntries::MakeLink(const std::string& baseHostPath, const TLink& link,
                                  const std::set<std::string>& archiveLinks) {
    const TFolderHandle base = TFolderHandle::OpenTrusted(baseHostPath);
    // Turns empty at the first part that is not a folder on disk. The loop still runs on, since a
    // longer prefix may be a link this archive has yet to make.
    std::optional<TFolderHandle> walk = base;
    for (size_t i = 0; i < link.resolved.size(); ++i) {
        const std::string prefix = Joined(link.resolved, i + 1);
        if (archiveLinks.count(prefix)) throw EAbZipLinkThroughLink(link.target, prefix);
        if (!walk) continue;
        const TNameKind kind = walk->KindOf(link.resolved[i]);
        if (kind == TNameKind::Link) throw EAbZipLinkThroughLink(link.target, prefix);
        walk = kind == TNameKind::Folder && i + 1 < link.resolved.size()
                   ? walk->OpenBelow({link.resolved[i]}, false)
                   : std::nullopt;
    }

    std::optional<TFolderHandle> folder;
    try {
        folder = base.OpenBelow(link.folder, true);
    } catch (const ENotAFolder& e) {
        throw EAbZipNotAFolder(e.Path(), false);
    } catch (const ELinkInPath&) {
        throw EAbZipLinkInPath(Joined(link.folder, link.folder.size()) + "/" + link.name);
    }
    if (!folder) throw EAbNoSuchDirectory();
    if (folder->KindOf(link.name) == TNameKind::Folder) throw EAbZipFolderReplacedByLink(link.name);
    folder->MakeLink(link.name, link.target);
    if (link.time) folder->SetLinkTime(link.name, link.time->seconds, link.time->nanoseconds);
}

void TAbDeferredEntries::Finish(const std::string& baseHostPath, const TFailureHandler& onFailure) {
    // Both lists leave the object before any work, so an exception thrown by onFailure leaves
    // nothing for a later call to repeat.
    const std::vector<TLink> links = std::move(links_);
    std::vector<TFolder> folders = std::move(folders_);
    Clear();
    std::set<std::string> archiveLinks;
    for (const TLink& link : links) {
        std::vector<std::string> at = link.folder;
        at.push_back(link.name);
        archiveLinks.insert(Joined(at, at.size()));
    }
    // Links come before folder times, because making one changes the modification time of the
    // folder it lies in.
    for (const TLink& link : links) {
        try {
            MakeLink(baseHostPath, link, archiveLinks);
        } catch (const std::exception& e) { onFailure(*link.item, e); }
    }
    // Deepest first: a folder's time is set after its sub-folders' are, which changes it
    // no more.
    std::stable_sort(folders.begin(), folders.end(), [](const TFolder& a, const TFolder& b) {
        // More parts sort first: a/b/c, then a/b, then a. A restrictive mode on a parent thus
        // cannot bar the way to its sub-folders.
        return a.parts.size() > b.parts.size();
    });
    for (const TFolder& entry : folders) {
        try {
            std::optional<TFolderHandle> folder =
                TFolderHandle::OpenTrusted(baseHostPath).OpenBelow(entry.parts, false);
            if (!folder) continue; // removed meanwhile: nothing to give a time
            if (entry.mode) folder->SetMode(*entry.mode);
            if (entry.time) folder->SetModificationTime(entry.time->seconds, entry.time->nanoseconds);
        } catch (const std::exception& e) { onFailure(*entry.item, e); }
    }
}
