/*
 * Prints the entries of a zip archive, either as a table with comment, totals and legend or as
 * bare tab-separated lines. RunListCommand gathers the options into a TListing, opens the archive
 * through a session and hands both to one of the two printers. Each printer walks the entries once
 * and gets names through TListing::NameOf, which also counts those that do not decode; that count
 * alone decides between status 0 and 1. No entry is extracted, though the table reads the target
 * of an unencrypted symbolic link.
 */
#include "cli/ArchiveSession.h"
#include "cli/Commands.h"
#include "cli/EntryDetails.h"
#include "cli/NameCharset.h"
#include "base/DisplayText.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"
#include "zip/ZipExtract.h"
#include "zip/ZipTimes.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <iostream>

namespace {

// Method names of the message table: "Stored" for method 0 up to the last named method.
std::string MethodName(uint16_t method) {
    // The message ids of the names must run in the order of the method numbers without a gap,
    // since the number is simply added to the first id: method 8 loads FirstMethodName + 8.
    if (method <= MessageId::LastNamedMethod)
        return EngineMessages().LoadText(MessageId::FirstMethodName + method);
    switch (method) {
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    // 99 marks an AES-encrypted entry and says nothing about its compression; the -v table asks
    // DataMethod for that instead.
    case 99: return "AES";
    default: return EngineMessages().LoadText(MessageId::UnknownMethod);
    }
}

// The time extract gives the entry, in local time; the DOS fields as they stand when they
// give none.
std::string TimeText(const TAbZipItem& item) {
    char text[32];
    std::tm local{};
    const std::optional<TEntryTime> when = EntryModificationTime(item);
    // Also reached when localtime_r cannot convert the seconds. DOS packs the date as 7 bits of
    // years since 1980, 4 of month and 5 of day: 0x5A67 gives 45, 3 and 7, so 2025-03-07. The time
    // is 5 bits of hours, 6 of minutes and 5 of two-second steps: 0x73C5 gives 14:30:10. tm counts
    // years from 1900 and months from 0, hence the 80 and the -1.
    if (!when || !localtime_r(&when->seconds, &local)) {
        const uint16_t date = item.GetDosDate(), time = item.GetDosTime();
        local.tm_year = 80 + (date >> 9);
        local.tm_mon = ((date >> 5) & 15) - 1;
        local.tm_mday = date & 31;
        local.tm_hour = time >> 11;
        local.tm_min = (time >> 5) & 63;
        local.tm_sec = (time & 31) * 2;
    }
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// "name -> target" for a symbolic link whose target can be read without a password
// (shown: the entry's name as shown).
std::string ShownName(TAbZipArchive& archive, TAbZipItem& item, const std::string& shown) {
    // An encrypted link is shown by its name alone, so that listing does not have to ask for a
    // password.
    if (!IsLinkEntry(item) || item.GetEncrypted()) return shown;
    try {
        return shown + " -> " + DisplayText(LinkTargetOf(&archive, &item));
    } catch (const std::exception&) {
        return shown; // extract says why
    }
}

// 960, 5.9K, 39K, 1.2M: at most three digits and a unit, as people read sizes.
std::string HumanSize(uint64_t bytes) {
    static const char kUnits[] = "KMGT";
    // Returning here means that the loop below runs at least once, so unit is 0 or more when it
    // indexes kUnits.
    if (bytes < 1024) return std::to_string(bytes);
    double value = static_cast<double>(bytes);
    int unit = -1;
    // Stops at T even if the value is still large: the biggest 64-bit size gives "16777216T",
    // which fits the buffer.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[16];
    // One decimal below ten, none from there on: 6042 bytes are 5.9K and 40000 bytes are 39K.
    if (value < 10)
        std::snprintf(text, sizeof text, "%.1f%c", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f%c", value, kUnits[unit]);
    return text;
}

std::string SizeText(uint64_t bytes, bool human) {
    return human ? HumanSize(bytes) : std::to_string(bytes);
}

// What list prints and how: the names (-O), the columns (-v), the sizes (--human).
struct TListing {
    // A reference, so the charset object has to outlive the listing; RunListCommand declares it
    // first for that.
    const TNameCharset& charset;
    bool human = false;
    bool verbose = false;
    // Entries whose names did not decode, each said on standard error.
    int undecodable = 0;

    // The entry's name as shown, escaped; its stored bytes escaped when it does not decode.
    std::string NameOf(const TAbZipItem& item, bool tsv) {
        // Call this once for each entry: a second call for a name that does not decode would count
        // it and report it again.
        std::optional<std::string> name = charset.NameOf(item);
        if (!name) {
            ++undecodable;
            const std::string stored = item.NameText();
            std::cerr << DisplayText(stored) << ": " << UndecodableNameReason(charset.Charset())
                      << "\n";
            return tsv ? TsvField(stored) : DisplayText(stored);
        }
        return tsv ? TsvField(*name) : DisplayText(*name);
    }
};

// The archive's comment, before the table: each line escaped as names are.
void PrintComment(TAbZipArchive& archive, const TNameCharset& charset) {
    const char* start = archive.EndRecord.Comment.get();
    if (!start || archive.EndRecord.CommentLength == 0) return;
    // The length comes from the record, not from a terminating null. The whole comment is decoded
    // before it is split, so the search for line ends works on the converted text.
    std::string comment =
        charset.TextOf(std::string(start, archive.EndRecord.CommentLength));
    size_t from = 0;
    while (from < comment.size()) {
        size_t end = comment.find('\n', from);
        if (end == std::string::npos) end = comment.size();
        std::string line = comment.substr(from, end - from);
        // Handles comments with Windows line ends: "a\r\nb" prints as the lines a and b. A line
        // end that closes the comment adds no empty line, because the loop stops once from reaches
        // the size.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::printf("%s\n", DisplayText(line).c_str());
        from = end + 1;
    }
    std::printf("\n");
}

void PrintTable(TAbZipArchive& archive, TListing& listing) {
    const bool human = listing.human;
    PrintComment(archive, listing.charset);
    // -v: the mode first, the encryption after the method (which is then the data's).
    const char* modeHead = listing.verbose ? "Mode        " : "";
    const char* modeRule = listing.verbose ? "----------  " : "";
    std::printf("%s%10s %10s  %-18s %s%-16s  %-8s  %s\n", modeHead, "Size", "Packed", "Method",
                listing.verbose ? "Encryption  " : "", "Date    Time", "CRC-32", "Name");
    std::printf("%s---------- ----------  ------------------ %s----------------  --------  ----\n",
                modeRule, listing.verbose ? "----------  " : "");
    // Summed as exact bytes and formatted only at the end, so with --human the totals do not add
    // up rounding errors.
    uint64_t size = 0, packed = 0;
    bool encrypted = false;
    for (int32_t i = 0; i < archive.Count(); ++i) {
        TAbZipItem* item = archive.ZipItem(i);
        std::string name = listing.NameOf(*item, false);
        // Takes the name already escaped and only adds the link's target; NameOf stays the one
        // place that counts.
        name = ShownName(archive, *item, name);
        const uint16_t method = listing.verbose ? DataMethod(*item) : item->Method();
        // Padded with 12 blanks and then cut to 12, so the column has one width for any text: 7
        // characters get 5 blanks, 15 lose their last 3. The mode below is treated the same way.
        const std::string encryption =
            listing.verbose ? std::string(EncryptionText(*item)).append(12, ' ').substr(0, 12)
                            : "";
        // The strings behind the c_str() calls are temporaries that live until printf returns;
        // keeping one of these pointers in a variable would leave it dangling.
        std::printf("%s%10s %10s  %-18s %s%-16s  %08x  %s%s\n",
                    listing.verbose ? (ModeText(*item) + std::string(12, ' ')).substr(0, 12).c_str()
                                    : "",
                    SizeText(item->GetUnpackedSize(), human).c_str(),
                    SizeText(item->GetPackedSize(), human).c_str(), MethodName(method).c_str(),
                    encryption.c_str(), TimeText(*item).c_str(), item->GetCrc(), name.c_str(),
                    item->GetEncrypted() ? " *" : "");
        size += item->GetUnpackedSize();
        packed += item->GetPackedSize();
        encrypted = encrypted || item->GetEncrypted();
    }
    // The totals under their columns, the count under the names.
    const std::string indent = listing.verbose ? std::string(12, ' ') : "";
    // The encryption column, under which nothing is summed.
    const std::string wider = listing.verbose ? std::string(12, ' ') : "";
    // The 49 blanks span the columns from Packed to Name: 2 + 18 for the method, 1 + 16 for the
    // time, 2 + 8 for the CRC and 2 before the name. The next line reaches the same place with 2 +
    // 45 + 2. Change a column's width above and both numbers must follow.
    std::printf("%s---------- ----------%49s%s-------\n", indent.c_str(), "", wider.c_str());
    std::printf("%s%10s %10s  %45s%s  %d %s%s\n", indent.c_str(), SizeText(size, human).c_str(),
                SizeText(packed, human).c_str(), "", wider.c_str(),
                archive.Count(), archive.Count() == 1 ? "entry" : "entries",
                archive.IsSpanned ? " (spanned set)" : "");
    // The marks said once, where they are shown.
    if (listing.verbose)
        std::printf("Mode: Unix permissions, or DOS attributes r read-only, h hidden, s system, "
                    "d folder, a archive. * encrypted.\n");
    else if (encrypted)
        std::printf("* encrypted (the password: --password-file FILE, or asked on the terminal; "
                    "list -v names the encryption)\n");
}

// Made for scripts: no header, comment, totals or link targets. Sizes stay in bytes even with
// --human, the method is its stored number, and encryption is 1 or 0.
void PrintTsv(TAbZipArchive& archive, TListing& listing) {
    for (int32_t i = 0; i < archive.Count(); ++i) {
        TAbZipItem* item = archive.ZipItem(i);
        std::printf("%s\t%u\t%llu\t%llu\t%08x\t%d\n", listing.NameOf(*item, true).c_str(),
                    item->Method(), static_cast<unsigned long long>(item->GetUnpackedSize()),
                    static_cast<unsigned long long>(item->GetPackedSize()), item->GetCrc(),
                    item->GetEncrypted() ? 1 : 0);
    }
}

} // namespace

const TCommandSyntax& ListSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("list", "list the entries of a zip archive")
            .Flag({"--tsv"}, "only tab-separated lines: name, method, sizes, CRC-32, "
                             "encrypted")
            .Flag({"--human"}, "sizes as 960, 5.9K, 1.2M")
            .Flag({"--verbose", "-v"}, "also the permissions (or DOS attributes) and the "
                                       "encryption with the method under it")
            .Option({"--name-charset", "-O"}, "CHARSET",
                    "names and the comment stored without the UTF-8 flag or a Unicode path "
                    "field are CHARSET text (any name iconv knows), whatever system made them")
            .Positional("ARCHIVE", "the zip archive; - reads it from standard input")
            .Note("The archive's comment comes before the table, the totals after it; a line "
                  "after them explains the marks (* an encrypted entry). Times are those "
                  "extract gives the files, in local time; a symbolic link shows as "
                  "NAME -> TARGET.\n"
                  "Exit status: 0 listed, 1 a name did not decode from CHARSET (listed with "
                  "its bytes escaped), 2 the archive or the arguments could not be used.");
    return syntax;
}

int RunListCommand(const TParsedArguments& args) {
    const bool tsv = args.Has("--tsv");
    const std::string path = args.Positional("ARCHIVE");
    const TNameCharset charset(args.Value("--name-charset"));
    TListing listing{charset};
    listing.human = args.Has("--human");
    listing.verbose = args.Has("--verbose");
    TArchiveSession session(path);
    // Tested before either printer runs, as both dereference the archive.
    if (!session.Archive()) return 2;
    if (tsv)
        PrintTsv(*session.Archive(), listing);
    else
        PrintTable(*session.Archive(), listing);
    // Read after printing, since the printers raise the count as they go.
    return listing.undecodable == 0 ? 0 : 1;
}
