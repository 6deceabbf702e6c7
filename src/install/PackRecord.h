// What one install of a map pack did, kept in the game's Data folder so that it can be
// listed and undone: the pack, when, per file what was written and what it replaced (with
// the replaced file's mode and time), and the folders the install made.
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
//
// While an install or an uninstall runs, it appends what it is about to do to a journal
// beside the record (TJournal): what is left of one after a kill or a power cut is enough
// to undo the install, or to finish the uninstall.
//
// Every field is checked as it is read: a record is outside input. A record with a line
// that fails its check is damaged: what it could read is kept, with what it could not.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

inline constexpr int kRecordVersion = 2;

// A replaced file's permission bits and modification time.
struct TFileLook {
    bool known = false; // version-1 records kept none
    mode_t mode = 0;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

struct TRecordedFile {
    std::string path;     // "data/NAME" or "worlds/NAME", the folder spelt as on disk
    std::string written;  // SHA-256 of what the pack wrote; empty in a version-1 running record
    std::string replaced; // SHA-256 of the content it replaced; empty when there was none
    TFileLook replacedLook;
    // What the pack wrote looked like: its size and modification time, so that listing
    // can tell a map changed without reading it; -1 when not kept (earlier records).
    int64_t writtenSize = -1;
    int64_t writtenSeconds = 0;
    int64_t writtenNanoseconds = 0;
};

struct TPackRecord {
    int version = kRecordVersion;
    std::string pack; // the pack's file name
    std::string packSha256;
    std::string time; // UTC, "YYYY-MM-DD HH:MM:SS"
    uint64_t sequence = 0;
    // Version 1 only: false while the install ran.
    bool complete = true;
    std::vector<TRecordedFile> files;
    // Folders below the Data folder the install made ("data", "worlds"), in that order.
    std::vector<std::string> folders;

    // Not stored: the record's file name in the store, and why lines could not be read.
    std::string fileName;
    std::vector<std::string> damage;
    bool Damaged() const { return !damage.empty(); }

    // Written .txt and .dat files.
    int MapCount() const;
    TRecordedFile* FileAt(const std::string& path);
};

std::string FormatRecord(const TPackRecord& record);
// Reads what it can; every line that fails its check goes into damage.
TPackRecord ParseRecord(const std::string& text);

// What an install or an uninstall was about to do, one step per line.
struct TJournalStep {
    enum TKind { Map, StoreMade, Folder, Replace, Write, Commit };
    TKind kind = Map;
    std::string path;      // Map, Folder, Replace, Write
    std::string sha256;    // Replace: the content replaced; Write: the content written
    TFileLook look;        // Replace
};

struct TJournal {
    enum TOperation { Install, Uninstall };
    TOperation operation = Install;
    std::string pack;
    std::string packSha256;
    std::string time;
    uint64_t sequence = 0;
    std::string recordName; // Uninstall: the record's file name
    std::vector<TJournalStep> steps;
    std::vector<std::string> damage;
};

// The journal's first lines; then one line per step.
std::string FormatJournalHead(const TJournal& journal);
std::string FormatJournalStep(const TJournalStep& step);
// A line cut short by a kill ends the journal without damaging it.
TJournal ParseJournal(const std::string& text);

// Field checks shared by the reader and the store.
bool IsRecordPath(const std::string& path);
bool IsSha256(const std::string& text);

// The record's (and journal's) file name for a pack: bytes outside a plain set, and a
// leading dot, are escaped as %XX.
std::string StoreNameOf(const std::string& pack);

// The time now in the record's form.
std::string RecordTimeNow();
