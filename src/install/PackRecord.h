// What one install of a map pack did, kept in the game's Data folder so that it can be
// listed and undone: the pack, when, and per file what was written and what it replaced.
//
// How replaced content survives any order of installs and uninstalls: every file a pack
// is about to overwrite is first copied into the backups (by its SHA-256), and the pack's
// record names that copy as the file's "replaced" content. The packs that wrote one path
// thus form a chain in install order (sequence): the oldest replaced the game's original
// (or nothing), each later one replaced its predecessor's file. Uninstalling the newest
// pack of a path puts its "replaced" content back (or removes the file when it replaced
// nothing), unless the file changed since; uninstalling an older one leaves the file alone
// and hands its "replaced" content to the next pack up, so the original is restored only
// when the last pack that touched the path goes. Re-installing a pack first uninstalls
// its earlier install, then installs as the newest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TRecordedFile {
    std::string path;     // below the Data folder, "/"-separated, spelt as on disk
    std::string written;  // SHA-256 of what the pack wrote; empty while the install runs
    std::string replaced; // SHA-256 of the content it replaced; empty when there was none
};

struct TPackRecord {
    std::string pack; // the pack's file name
    std::string packSha256;
    std::string time; // UTC, "YYYY-MM-DD HH:MM:SS"
    uint64_t sequence = 0;
    // False while the install runs: the files then are those it may have written, each
    // with its backup, which is enough to undo an install cut short.
    bool complete = false;
    std::vector<TRecordedFile> files;

    // Written .txt and .dat files.
    int MapCount() const;
    TRecordedFile* FileAt(const std::string& path);
};

std::string FormatRecord(const TPackRecord& record);
// Raises EInOutError on a text that is not a record.
TPackRecord ParseRecord(const std::string& text);

// The time now in the record's form.
std::string RecordTimeNow();
