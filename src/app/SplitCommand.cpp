// split ARCHIVE --volume-size SIZE: rewrites an archive as a spanned set of image files,
// the first keeping the archive's name (maps.zip, maps.z01, maps.z02, ...).
#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

#include <climits>
#include <iostream>

namespace {

// Digits with an optional suffix k (KiB) or M (MiB).
bool ParseVolumeSize(const std::string& text, int64_t& bytes) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Ten digits at most keep both the conversion and the product inside 64 bits: 9999999999 times
    // 1048576 is about 1.05e16. Text without leading digits, such as "k" or "-5", is refused here
    // too.
    if (digits == 0 || digits > 10) return false;
    std::string suffix = text.substr(digits);
    // "64k" gives 65536 and "2M" gives 2097152. Any other suffix, a lower-case "m" included, gets
    // unit 0 and is refused.
    int64_t unit = suffix.empty()                   ? 1
                   : suffix == "k" || suffix == "K" ? 1024
                   : suffix == "M"                  ? 1024 * 1024
                                                    : 0;
    if (unit == 0) return false;
    bytes = std::stoll(text.substr(0, digits)) * unit;
    // The upper bound lets RunSplitCommand narrow the value to int32_t without loss: 2047M passes,
    // 2048M is one byte too many.
    return bytes > 0 && bytes <= INT32_MAX;
}

// The path is made absolute first so that there is a slash to cut after: "/home/a/maps.zip" asks
// about "/home/a/". A bare "maps.zip" would leave an empty folder name.
int64_t FreeBytesBeside(const std::string& hostPath) {
    const std::string absolute = FileSystem().AbsoluteHostPath(hostPath);
    return FileSystem().FreeBytesIn(absolute.substr(0, absolute.rfind('/') + 1));
}

// Refuses what the rewrite could not turn into a readable set, before the archive file is
// touched; returns an empty text when the split may go ahead.
std::string Refusal(TAbZipArchive& archive, const std::string& hostPath, int64_t volumeSize) {
    if (archive.IsSpanned) return EAbZipSpanOverwrite().what();
    int64_t smallest = SmallestVolumeSize(archive);
    if (volumeSize < smallest)
        return "volumes of " + std::to_string(volumeSize) +
               " bytes are too small for this archive: a header of its entries needs " +
               std::to_string(smallest);
    int64_t size = archive.Stream->Size();
    // The set is written beside the archive, which it replaces only when complete: the
    // disk must hold both for a moment.
    int64_t free = FreeBytesBeside(hostPath);
    // A negative figure skips the check instead of refusing the split. Otherwise an archive of
    // 1000000 bytes needs 1065536 free.
    if (free >= 0 && free < size + 65536)
        return "not enough free space beside the archive to write the set";
    return "";
}

} // namespace

const TCommandSyntax& SplitSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("split", "rewrite an archive as a spanned set")
            .Positional("ARCHIVE", "the zip archive; the set is name.zip, name.z01, ...")
            .RequiredOption({"--volume-size"}, "SIZE",
                            "the most bytes of a volume (suffix k or M: KiB, MiB)");
    return syntax;
}

// The size is parsed before the archive is opened, so a usage error is raised without touching any
// file. The status is 2 when the archive cannot be opened or loaded, 1 when the split is refused
// or fails, and 0 when the set is written.
int RunSplitCommand(const TParsedArguments& args) {
    const std::string hostPath = args.Positional("ARCHIVE");
    const std::string sizeText = args.Value("--volume-size");
    int64_t volumeSize = 0;
    if (!ParseVolumeSize(sizeText, volumeSize))
        throw EUsageError("invalid volume size '" + sizeText + "'");

    std::unique_ptr<TAbZipArchive> archive;
    try {
        archive =
            std::make_unique<TAbZipArchive>(TFileSystem::FromHostPath(hostPath), fmOpenReadWrite);
        archive->LoadItems();
    } catch (...) {
        std::cerr << "skarnveil-maps: " << hostPath << ": " << CurrentExceptionMessage() << "\n";
        return 2;
    }
    std::string refusal = Refusal(*archive, hostPath, volumeSize);
    if (!refusal.empty()) {
        std::cerr << "skarnveil-maps: " << hostPath << ": " << refusal << "\n";
        return 1;
    }

    TProgressBar progress;
    archive->OnArchiveProgress = [&progress](void*, uint8_t percent, bool&) {
        progress.Show(percent, "splitting");
    };
    archive->SetSpanLimit(static_cast<int32_t>(volumeSize));
    // No entry was changed, so the archive is marked by hand as needing to be written before
    // Commit is called.
    archive->Modified = true;
    try {
        // The span limit error has its own handler ahead of the general one, because its message
        // alone would not tell the user which volume size was too small.
        archive->Commit();
    } catch (const EAbZipBadSpanLimit& e) {
        progress.Clear();
        std::cerr << "skarnveil-maps: " << hostPath << ": " << e.what() << " (volumes of "
                  << volumeSize << " bytes would need more than 99 image files)\n";
        return 1;
    } catch (...) {
        progress.Clear();
        std::cerr << "skarnveil-maps: " << hostPath << ": " << CurrentExceptionMessage() << "\n";
        return 1;
    }
    progress.Clear();

    // ThisDisk counts from 0, so a value of 2 means three volumes. An archive that is not spanned
    // after the commit counts as one.
    int volumes = archive->IsSpanned ? archive->EndRecord.ThisDisk + 1 : 1;
    std::string name = TFileSystem::FromHostPath(hostPath);
    std::cout << hostPath << "\n";
    // The first volume was printed above under the archive's own name, so the numbering starts at
    // 1. SpanImageName rewrites the string it is given, hence a fresh copy of the name for each
    // image.
    for (int n = 1; n < volumes; ++n) {
        std::string image = name;
        SpanImageName(image, static_cast<uint16_t>(n));
        std::cout << FileSystem().HostPath(image) << "\n";
    }
    std::cout << volumes << (volumes == 1 ? " volume" : " volumes") << ", " << archive->Count()
              << (archive->Count() == 1 ? " entry" : " entries") << "\n";
    return 0;
}
