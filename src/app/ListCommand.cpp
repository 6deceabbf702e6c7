/*
 * Prints the entries of one zip archive on standard output, as an aligned table with totals or as
 * bare tab-separated lines. RunListCommand opens the archive through a session, returns 2 when the
 * session has none, and otherwise hands it to one of the two printers. Both walk the entries by
 * index, in the archive's order, and print what the entry records say without verifying any data.
 */
#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "base/DisplayText.h"
#include "base/MessageIds.h"
#include "base/StringResource.h"

#include <cstdio>
#include <iostream>

namespace {

// Method names of the message table: "Stored" for method 0 up to the last named method.
std::string MethodName(uint8_t method) {
    // The method's number is added to the first id, so the messages must stay consecutive and in
    // method order.
    return EngineMessages().LoadText(method <= MessageId::LastNamedMethod
                                         ? MessageId::FirstMethodName + method
                                         : MessageId::UnknownMethod);
}

// Unpacks the bit fields of a DOS date and time and drops the seconds. Date 0x5A21 gives 45 +
// 1980, month 1, day 1, and time 0x6C80 gives 13:36, so the text is "2025-01-01 13:36". The fields
// are not checked: a zero date prints as 1980-00-00.
std::string DosDateTimeText(uint16_t date, uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9),
                  (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63);
    return text;
}

void PrintTable(TAbZipArchive& archive) {
    std::printf("%10s %10s  %-18s %-16s  %-8s  %s\n", "Size", "Packed", "Method", "Date    Time",
                "CRC-32", "Name");
    std::printf("---------- ----------  ------------------ ----------------  --------  ----\n");
    uint64_t size = 0, packed = 0;
    for (int32_t i = 0; i < archive.Count(); ++i) {
        TAbZipItem* item = archive.ZipItem(i);
        // The casts make the sizes match %llu on every platform. A trailing " *" marks an
        // encrypted entry.
        std::printf("%10llu %10llu  %-18s %-16s  %08x  %s%s\n",
                    static_cast<unsigned long long>(item->GetUnpackedSize()),
                    static_cast<unsigned long long>(item->GetPackedSize()), MethodName(item->Method()).c_str(),
                    DosDateTimeText(item->GetDosDate(), item->GetDosTime()).c_str(), item->GetCrc(),
                    DisplayText(item->StoredName()).c_str(), item->GetEncrypted() ? " *" : "");
        size += item->GetUnpackedSize();
        packed += item->GetPackedSize();
    }
    std::printf("---------- ----------                                         ----\n");
    std::printf("%10llu %10llu  %d %s%s\n", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(packed), archive.Count(),
                archive.Count() == 1 ? "entry" : "entries",
                archive.IsSpanned ? " (spanned set)" : "");
}

void PrintTsv(TAbZipArchive& archive) {
    for (int32_t i = 0; i < archive.Count(); ++i) {
        TAbZipItem* item = archive.ZipItem(i);
        // The method stays a number here, and the unpacked size comes before the packed one.
        std::printf("%s\t%u\t%llu\t%llu\t%08x\t%d\n", TsvField(item->StoredName()).c_str(),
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
            .Positional("ARCHIVE", "the zip archive");
    return syntax;
}

int RunListCommand(const TParsedArguments& args) {
    const bool tsv = args.Has("--tsv");
    const std::string path = args.Positional("ARCHIVE");
    TArchiveSession session(path);
    if (!session.Archive()) return 2;
    if (tsv)
        PrintTsv(*session.Archive());
    else
        PrintTable(*session.Archive());
    return 0;
}
