// What the list, extract and test commands share: opening an archive given by a host
// path with the entry hooks bound, remembering the message of an entry's failure.
#pragma once

#include "platform/SafeFile.h"
#include "zip/EntryHooks.h"
#include "zip/ZipArchive.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

class TArchiveSession {
  public:
    // Opens and reads the catalogue; on failure prints one line naming the file and the
    // engine's message and leaves Archive() null.
    explicit TArchiveSession(const std::string& hostPath);

    TAbZipArchive* Archive() const { return archive_.get(); }
    const std::string& HostPath() const { return hostPath_; }
    // The message of the last entry failure raised through the hooks.
    const std::string& LastFailure() const { return hooks_.LastFailure(); }

  private:
    std::string hostPath_;
    TAbEntryHooks hooks_;
    std::unique_ptr<TAbZipArchive> archive_;
};

// What is there under the host path, the link itself for a link; Missing also when its
// folder is missing.
TNameKind HostNameKind(const std::string& hostPath);
inline bool HostNameIsTaken(const std::string& hostPath) {
    return HostNameKind(hostPath) != TNameKind::Missing;
}
