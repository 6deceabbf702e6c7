/*
 * Turns pack records and journals into text and reads them back. Each item is a line of
 * tab-separated fields, with names escaped so that they cannot break a line or a field. The Format
 * functions and the parsers must change together, as a field the parser does not expect turns the
 * line into damage. Parsing checks every field and collects complaints in the damage list instead
 * of stopping at the first bad line, and the lines that pass are still kept. Records and journals
 * share the head fields, the digest check and the look of a replaced file.
 */
#include "install/PackRecord.h"

#include "platform/CaseInsensitivePath.h"
#include "base/Utilities.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>

namespace {

// The version number follows the trailing space, so ParseRecord can tell an unknown version from a
// file that is no record. The journal header holds its version inside and is compared whole.
constexpr const char* kHeaderStart = "skarnveil-maps pack record ";
constexpr const char* kJournalHeader = "skarnveil-maps journal 2";

// Names may hold any byte but NUL; the record is one field per tab, one item per line.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        // The backslash is doubled so that a name holding a real backslash followed by t does not
        // read back as a tab.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// False for a text no Escaped could have made (a bare CR, a lone or unknown escape).
bool Unescape(const std::string& text, std::string& out) {
    // On failure out keeps whatever was decoded so far, so it is meaningful only when the result
    // is true.
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\0') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none and
        // is refused.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

bool IsMapName(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    return SameNameIgnoringCase(extension, ".txt") || SameNameIgnoringCase(extension, ".dat");
}

// The limit keeps the later conversion in range: 18 digits fit a signed 64-bit number, and 19
// digits, at most 9999999999999999999, fit an unsigned one. Without it std::stoll and std::stoull
// could throw on a damaged file.
bool IsDigits(const std::string& text, size_t most) {
    if (text.empty() || text.size() > most) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsMapFolder(const std::string& name) {
    return SameNameIgnoringCase(name, "data") || SameNameIgnoringCase(name, "worlds");
}

// Gives two fields, mode and time. The mask drops the file type bits, so 0100644 becomes "0644".
// Nanoseconds are padded to nine digits because ParseLook demands exactly nine: 1700000000 seconds
// and 5 nanoseconds give "1700000000.000000005".
std::string FormatLook(const TFileLook& look) {
    if (!look.known) return "-\t-";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(look.mode & 07777));
    char nanos[16];
    std::snprintf(nanos, sizeof nanos, "%09lld", static_cast<long long>(look.nanoseconds));
    return std::string(mode) + "\t" + std::to_string(look.seconds) + "." + nanos;
}

bool ParseLook(const std::string& mode, const std::string& time, TFileLook& look);

// The written file's size and time, "-\t-" when not known.
std::string FormatWritten(const TRecordedFile& file) {
    // A negative size is the mark for "not known", which ParseWritten sets again when it reads the
    // two dashes.
    if (file.writtenSize < 0) return "-\t-";
    char nanos[16];
    std::snprintf(nanos, sizeof nanos, "%09lld", static_cast<long long>(file.writtenNanoseconds));
    return std::to_string(file.writtenSize) + "\t" + std::to_string(file.writtenSeconds) + "." + nanos;
}

bool ParseWritten(const std::string& size, const std::string& time, TRecordedFile& file) {
    // Set to unknown before any check, so a field that fails does not leave an old size behind.
    file.writtenSize = -1;
    if (size == "-" && time == "-") return true;
    // The fixed mode just gets past ParseLook's mode check. It also means a size with "-" for its
    // time is refused, since ParseLook accepts dashes only in both fields together.
    TFileLook look;
    // The time is read as a replaced file's is; the mode is not kept.
    if (!IsDigits(size, 18) || !ParseLook("0644", time, look)) return false;
    file.writtenSize = std::stoll(size);
    file.writtenSeconds = look.seconds;
    file.writtenNanoseconds = look.nanoseconds;
    return true;
}

// Reads what FormatLook wrote. Two dashes are valid and leave look.known false, so callers that
// need a look must test known as well as the result.
bool ParseLook(const std::string& mode, const std::string& time, TFileLook& look) {
    look = {};
    if (mode == "-" && time == "-") return true;
    if (mode.size() != 4) return false;
    unsigned bits = 0;
    for (char c : mode) {
        if (c < '0' || c > '7') return false;
        // Builds the number octal digit by octal digit: "0644" goes 0, 6, 52, 420, which is octal
        // 644. Four digits cannot exceed 07777.
        bits = bits * 8 + static_cast<unsigned>(c - '0');
    }
    // Splits at the first dot; a second one lands in the nanoseconds and fails the digit check
    // there.
    const size_t dot = time.find('.');
    if (dot == std::string::npos) return false;
    std::string seconds = time.substr(0, dot);
    const std::string nanos = time.substr(dot + 1);
    // Times before 1970 have negative seconds. The sign belongs to the seconds alone:
    // "-1.500000000" reads as -1 seconds and 500000000 nanoseconds, the same pair that was
    // written.
    const bool negative = !seconds.empty() && seconds[0] == '-';
    if (negative) seconds.erase(0, 1);
    if (!IsDigits(seconds, 18) || !IsDigits(nanos, 9) || nanos.size() != 9) return false;
    look.known = true;
    look.mode = static_cast<mode_t>(bits & 07777);
    look.seconds = std::stoll(seconds) * (negative ? -1 : 1);
    look.nanoseconds = std::stoll(nanos);
    return true;
}

// A hash field: 64 hex digits, or "-" for none when allowed.
bool ParseHash(const std::string& field, bool noneAllowed, std::string& out) {
    if (field == "-" && noneAllowed) {
        // No digest is held as an empty string, which is what the rest of the code tests for. On
        // failure out is left as it was.
        out.clear();
        return true;
    }
    if (!IsSha256(field)) return false;
    out = field;
    return true;
}

// The lines of text: a last line without its line end, cut short by a kill, is left out
// when cutShort is given and then reported there.
std::vector<std::string> LinesOf(const std::string& text, bool* cutShort) {
    // For "a\nb" the result is "a" alone with cutShort set, or "a" and "b" when cutShort is null.
    // A final line end adds no empty line. The flag is only ever set to true, so the caller must
    // start it at false.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (cutShort) *cutShort = true;
            else lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The head fields a record and a journal share; true when the line was one of them.
bool ParseHeadLine(const std::vector<std::string>& f, std::string& pack, std::string& sha,
                   std::string& time, uint64_t& sequence, bool& bad) {
    // Two separate answers: the result says the line was a head field, bad says its value failed.
    // A line with a known name but the wrong number of fields is not taken here and ends up as
    // unknown in the callers.
    bad = false;
    if (f.size() != 2) return false;
    if (f[0] == "pack") {
        bad = !Unescape(f[1], pack) || pack.empty();
    } else if (f[0] == "sha256") {
        bad = !ParseHash(f[1], false, sha);
    } else if (f[0] == "time") {
        // The length is that of the text RecordTimeNow makes, such as "2024-01-02 03:04:05".
        // Length and characters are checked, not the calendar.
        bad = f[1].size() != 19 || f[1].find_first_not_of("0123456789-: ") != std::string::npos;
        if (!bad) time = f[1];
    } else if (f[0] == "sequence") {
        bad = !IsDigits(f[1], 19);
        if (!bad) sequence = std::stoull(f[1]);
    } else {
        return false;
    }
    return true;
}

std::string LineNumber(size_t index) {
    return "line " + std::to_string(index + 1);
}

} // namespace

// Accepts one name directly inside one of the two map folders: "data/a.txt" passes, while "a.txt",
// "data/x/a.txt", "data/.." and "saves/a.txt" do not. Both parsers apply it to each file path
// before keeping the line.
bool IsRecordPath(const std::string& path) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos || !IsMapFolder(path.substr(0, slash))) return false;
    const std::string name = path.substr(slash + 1);
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Lower-case digits only, so that two digests can be compared as plain strings.
bool IsSha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Makes one file name out of any pack name. Bytes outside the plain set become % and two hex
// digits, so "a/b.zip" gives "a%2Fb.zip", and a leading dot becomes "%2E". The percent sign is
// encoded too, which keeps names apart. The length limit applies to the encoded text: 67 encoded
// bytes already make 201. A cut name has 180 characters, "%~" and at most 8 digits of a hash of
// the full name, 190 in all.
std::string StoreNameOf(const std::string& pack) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < pack.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(pack[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' ||
                           c == ' ' || c == ',' || c == '(' || c == ')' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    // Long names are cut (the file system's limit); the record inside names the pack.
    if (out.size() > 200) out = out.substr(0, 180) + "%~" + std::to_string(std::hash<std::string>{}(pack) % 100000000);
    return out;
}

// Counts files that have a written digest and a map extension; other files in the record are left
// out.
int TPackRecord::MapCount() const {
    int count = 0;
    for (const auto& file : files)
        if (!file.written.empty() && IsMapName(file.path)) ++count;
    return count;
}

// The first match in any case wins. The pointer goes into files, so adding to that list can make
// it invalid.
TRecordedFile* TPackRecord::FileAt(const std::string& path) {
    for (auto& file : files)
        if (SameNameIgnoringCase(file.path, path)) return &file;
    return nullptr;
}

// Writes the current format whatever version the record was read from, and so has no state line.
std::string FormatRecord(const TPackRecord& record) {
    std::ostringstream out;
    out << kHeaderStart << kRecordVersion << "\n"
        << "pack\t" << Escaped(record.pack) << "\n"
        << "sha256\t" << record.packSha256 << "\n"
        << "time\t" << record.time << "\n"
        << "sequence\t" << record.sequence << "\n";
    // Eight fields per file: the word, path, written digest, replaced digest, two for the look and
    // two for the written size and time. The look is blanked when nothing was replaced, because
    // ParseRecord refuses a known look without a replaced digest.
    for (const auto& file : record.files)
        out << "file\t" << Escaped(file.path) << "\t" << (file.written.empty() ? "-" : file.written)
            << "\t" << (file.replaced.empty() ? "-" : file.replaced) << "\t"
            << FormatLook(file.replaced.empty() ? TFileLook{} : file.replacedLook) << "\t"
            << FormatWritten(file) << "\n";
    for (const auto& folder : record.folders) out << "folder\t" << Escaped(folder) << "\n";
    return out.str();
}

TPackRecord ParseRecord(const std::string& text) {
    TPackRecord record;
    // No cutShort here, so a last line without its line end is still parsed and checked like the
    // others.
    const std::vector<std::string> lines = LinesOf(text, nullptr);
    if (lines.empty() || lines[0].rfind(kHeaderStart, 0) != 0) {
        record.damage.push_back("not a pack record");
        return record;
    }
    const std::string version = lines[0].substr(std::string(kHeaderStart).size());
    if (version == "1") {
        record.version = 1;
        record.complete = false; // until its state line says otherwise
    } else if (version != "2") {
        record.damage.push_back("record version " + version + " is not known");
        return record;
    }
    // Only version 1 has a state line, so for version 2 the check at the end counts as met from
    // the start.
    bool sawState = record.version != 1;
    bool sawSequence = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        const std::vector<std::string> f = SplitAt(line, '\t');
        bool bad = false;
        if (ParseHeadLine(f, record.pack, record.packSha256, record.time, record.sequence, bad)) {
            // A flag is needed because the number itself cannot show whether it was read; 0 is a
            // valid sequence.
            sawSequence = sawSequence || (f[0] == "sequence" && !bad);
        } else if (record.version == 1 && f[0] == "state" && f.size() == 2) {
            bad = f[1] != "complete" && f[1] != "running";
            record.complete = f[1] == "complete";
            sawState = true;
        } else if (f[0] == "file" &&
                   (record.version == 1 ? f.size() == 4u : f.size() == 6u || f.size() == 8u)) {
            // Version 1 has four fields here, without looks. Version 2 has six or eight; with six,
            // the written size and time keep their defaults.
            TRecordedFile file;
            bad = !Unescape(f[1], file.path) || !IsRecordPath(file.path) ||
                  !ParseHash(f[2], true, file.written) || !ParseHash(f[3], true, file.replaced);
            // Version 2 is stricter: a file must have a written digest, and a known look needs the
            // digest of the file it describes.
            if (!bad && record.version == 2)
                bad = file.written.empty() || !ParseLook(f[4], f[5], file.replacedLook) ||
                      (file.replacedLook.known && file.replaced.empty()) ||
                      (f.size() == 8u && !ParseWritten(f[6], f[7], file));
            if (!bad) record.files.push_back(file);
        } else if (record.version == 2 && f[0] == "folder" && f.size() == 2) {
            std::string folder;
            bad = !Unescape(f[1], folder) || !IsMapFolder(folder);
            if (!bad) record.folders.push_back(folder);
        } else {
            record.damage.push_back(LineNumber(i) + " is not known");
            // Skips the check below, so that a line is reported once.
            continue;
        }
        if (bad) record.damage.push_back(LineNumber(i) + " has a field that fails its check");
    }
    // These catch what is absent, which the line checks above cannot see. A text cut after its
    // header has no bad line but is still reported as damaged.
    if (record.pack.empty()) record.damage.push_back("it names no pack");
    if (record.packSha256.empty() || record.time.empty() || sawSequence == false)
        record.damage.push_back("its head is incomplete");
    if (!sawState) record.damage.push_back("it has no state");
    return record;
}

std::string FormatJournalHead(const TJournal& journal) {
    std::ostringstream out;
    out << kJournalHeader << "\n"
        << "operation\t" << (journal.operation == TJournal::Install ? "install" : "uninstall")
        << "\n"
        << "pack\t" << Escaped(journal.pack) << "\n";
    // Empty fields are left out rather than written empty, since an empty digest or time would
    // fail its check on reading.
    if (!journal.packSha256.empty()) out << "sha256\t" << journal.packSha256 << "\n";
    if (!journal.time.empty()) out << "time\t" << journal.time << "\n";
    out << "sequence\t" << journal.sequence << "\n";
    if (!journal.recordName.empty()) out << "record\t" << Escaped(journal.recordName) << "\n";
    return out.str();
}

// Each step is one line and its line end completes it: ParseJournal ignores a last line without
// one.
std::string FormatJournalStep(const TJournalStep& step) {
    switch (step.kind) {
    case TJournalStep::Map: return "map\t" + Escaped(step.path) + "\n";
    case TJournalStep::StoreMade: return "store\n";
    case TJournalStep::Folder: return "folder\t" + Escaped(step.path) + "\n";
    case TJournalStep::Replace:
        return "replace\t" + Escaped(step.path) + "\t" + step.sha256 + "\t" +
               FormatLook(step.look) + "\n";
    case TJournalStep::Write: return "write\t" + Escaped(step.path) + "\t" + step.sha256 + "\n";
    case TJournalStep::Commit: return "commit\n";
    }
    return "";
}

TJournal ParseJournal(const std::string& text) {
    TJournal journal;
    bool cutShort = false;
    // A half-written last line is dropped without counting as damage, as a kill during an append
    // leaves just that. Steps are appended before they are done, so the work of the lost step had
    // not begun.
    const std::vector<std::string> lines = LinesOf(text, &cutShort);
    if (lines.empty() || lines[0] != kJournalHeader) {
        journal.damage.push_back(lines.empty() && cutShort ? "it was cut short in its first line"
                                                           : "not a journal of this program");
        return journal;
    }
    bool sawOperation = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = SplitAt(lines[i], '\t');
        bool bad = false;
        TJournalStep step;
        if (ParseHeadLine(f, journal.pack, journal.packSha256, journal.time, journal.sequence,
                          bad)) {
        } else if (f[0] == "operation" && f.size() == 2) {
            bad = f[1] != "install" && f[1] != "uninstall";
            journal.operation = f[1] == "uninstall" ? TJournal::Uninstall : TJournal::Install;
            sawOperation = true;
        } else if (f[0] == "record" && f.size() == 2) {
            // The record must be a bare file name: not empty, no slash, no leading dot. The empty
            // test comes first so that the look at the first character has one to read.
            bad = !Unescape(f[1], journal.recordName) || journal.recordName.empty() ||
                  journal.recordName.find('/') != std::string::npos ||
                  journal.recordName[0] == '.';
        } else if ((f[0] == "map" || f[0] == "write" || f[0] == "replace") &&
                   f.size() == (f[0] == "map" ? 2u : f[0] == "write" ? 3u : 5u)) {
            // The field count was matched to the word above (2 for map, 3 for write, 5 for
            // replace), so the fields read below exist for the kind at hand.
            step.kind = f[0] == "map"     ? TJournalStep::Map
                        : f[0] == "write" ? TJournalStep::Write
                                          : TJournalStep::Replace;
            bad = !Unescape(f[1], step.path) || !IsRecordPath(step.path);
            if (!bad && step.kind != TJournalStep::Map) bad = !ParseHash(f[2], false, step.sha256);
            // The look is required here, unlike in a record, because undoing the install hands it
            // to PutBack with the digest.
            if (!bad && step.kind == TJournalStep::Replace)
                bad = !ParseLook(f[3], f[4], step.look) || !step.look.known;
            if (!bad) journal.steps.push_back(step);
        } else if (f[0] == "folder" && f.size() == 2) {
            step.kind = TJournalStep::Folder;
            bad = !Unescape(f[1], step.path) || !IsMapFolder(step.path);
            if (!bad) journal.steps.push_back(step);
        } else if ((f[0] == "store" || f[0] == "commit") && f.size() == 1) {
            step.kind = f[0] == "store" ? TJournalStep::StoreMade : TJournalStep::Commit;
            journal.steps.push_back(step);
        } else {
            journal.damage.push_back(LineNumber(i) + " is not known");
            continue;
        }
        if (bad) journal.damage.push_back(LineNumber(i) + " has a field that fails its check");
    }
    // Digest, time and record name may be absent, as FormatJournalHead leaves out empty ones; the
    // operation and the pack may not.
    if (!sawOperation || journal.pack.empty()) journal.damage.push_back("its head is incomplete");
    return journal;
}

// Uses UTC, so the text does not depend on the time zone, and its order as text is the order in
// time. The shape must stay at 19 characters or ParseHeadLine will refuse it.
std::string RecordTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}
