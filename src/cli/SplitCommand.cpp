// split ARCHIVE --volume-size SIZE: writes the archive anew as a spanned set of volume
// files under another name, never touching the archive itself. The common naming puts
// the end of the set last: NAME.z01, NAME.z02, ..., NAME.zip; --first-volume-naming gives
// NAME.zip, NAME.z01, NAME.z02, ... instead.
#include "cli/ArchiveSession.h"
#include "cli/Commands.h"
#include "cli/ErrorLine.h"
#include "cli/ProgressBar.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "zip/ZipArchive.h"
#include "zip/ZipWriter.h"

#include <climits>
#include <cstdio>
#include <iostream>

namespace {

constexpr int kMostVolumes = 100; // NAME.zip and NAME.z01 up to NAME.z99

// Digits with an optional suffix k (KiB) or M (MiB).
bool ParseVolumeSize(const std::string& text, int64_t& bytes) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 10) return false;
    std::string suffix = text.substr(digits);
    int64_t unit = suffix.empty()                   ? 1
                   : suffix == "k" || suffix == "K" ? 1024
                   : suffix == "M"                  ? 1024 * 1024
                                                    : 0;
    if (unit == 0) return false;
    bytes = std::stoll(text.substr(0, digits)) * unit;
    return bytes > 0 && bytes <= INT32_MAX;
}

bool EndsWithZip(const std::string& name) {
    if (name.size() < 5) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return end == ".zip" && name[name.size() - 5] != '/';
}

// maps.zip gives maps-split.zip; a name without .zip gets it added.
std::string DefaultSetName(const std::string& archive) {
    std::string stem = EndsWithZip(archive) ? archive.substr(0, archive.size() - 4) : archive;
    return stem + "-split.zip";
}

// The names of one set, host paths.
class TSetNames {
  public:
    TSetNames(std::string name, bool firstVolumeNaming)
        : name_(std::move(name)), firstVolumeNaming_(firstVolumeNaming) {}

    const std::string& Name() const { return name_; }
    bool OpenedByLastVolume() const { return !firstVolumeNaming_; }

    // NAME.z01 for number 1: the case of the z follows the name's.
    std::string Numbered(int number) const {
        char digits[12];
        std::snprintf(digits, sizeof digits, "%02d", number);
        return name_.substr(0, name_.size() - 2) + digits;
    }

    std::string VolumeName(int disk, int count) const {
        if (firstVolumeNaming_) return disk == 0 ? name_ : Numbered(disk);
        return disk + 1 == count ? name_ : Numbered(disk + 1);
    }

    // Every name a set of this name may have: NAME.zip and NAME.z01 up to NAME.z99.
    std::vector<std::string> EveryName() const {
        std::vector<std::string> names{name_};
        for (int n = 1; n < kMostVolumes; ++n) names.push_back(Numbered(n));
        return names;
    }

  private:
    std::string name_;
    bool firstVolumeNaming_;
};

std::string FolderOf(const std::string& hostPath) {
    return SplitHostPath(hostPath).folder;
}

// What the rewrite could not turn into a readable set; empty when the split may go ahead.
std::string Refusal(TAbZipArchive& archive, const std::string& setName, int64_t volumeSize) {
    if (archive.IsSpanned) return EAbZipSpanOverwrite().what();
    int64_t smallest = SmallestVolumeSize(archive);
    if (volumeSize < smallest)
        return "volumes of " + std::to_string(volumeSize) +
               " bytes are too small for this archive: a header of its entries needs " +
               std::to_string(smallest);
    int64_t free = FileSystem().FreeBytesIn(FileSystem().AbsoluteHostPath(FolderOf(setName)));
    if (free >= 0 && free < archive.Stream->Size() + 65536)
        return "not enough free space in " + FolderOf(setName) + " to write the set";
    return "";
}

// A name of the set that is already there; empty when there is none. The archive itself
// is never one of them, --overwrite or not.
std::string TakenName(const TSetNames& names, const std::string& archive, bool overwrite,
                      bool& isArchive) {
    const auto archiveIdentity = IdentityOfPath(archive);
    for (const std::string& name : names.EveryName()) {
        if (!HostNameIsTaken(name)) continue;
        isArchive = archiveIdentity && IdentityOfPath(name) == archiveIdentity;
        if (isArchive || !overwrite) return name;
    }
    return "";
}

// After --overwrite: the volumes of an earlier, longer set would pass for a part of this one.
void RemoveStaleVolumes(const TSetNames& names, int count) {
    for (int n = count; n < kMostVolumes; ++n) {
        std::string stale = names.Numbered(n);
        if (!HostNameIsTaken(stale)) continue;
        if (!FileSystem().DeleteFile(TFileSystem::FromHostPath(stale)))
            ErrorLine() << stale << ": could not remove this older volume\n";
    }
}

int Fail(const std::string& path, const std::string& message) {
    ErrorLine() << path << ": " << message << "\n";
    return 2;
}

} // namespace

const TCommandSyntax& SplitSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("split", "write a zip archive anew as a spanned set of volumes")
            .Positional("ARCHIVE", "the zip archive (left as it is)")
            .RequiredOption({"--volume-size"}, "SIZE",
                            "the most bytes of a volume (suffix k or M: KiB, MiB)")
            .Option({"--output"}, "NAME.zip",
                    "the set's name (default: ARCHIVE's with -split before .zip)")
            .Flag({"--overwrite"}, "replace a set of that name, older volumes included")
            .Flag({"--first-volume-naming"},
                  "name the first volume NAME.zip, then NAME.z01, ... (default: NAME.z01, "
                  "NAME.z02, ..., NAME.zip last)")
            .Note("The volumes are written under temporary names and named when the set is "
                  "complete.\n"
                  "Exit status: 0 the set was written, 2 the archive or the arguments could "
                  "not be used (nothing written).");
    return syntax;
}

int RunSplitCommand(const TParsedArguments& args) {
    const std::string archivePath = args.Positional("ARCHIVE");
    const std::string sizeText = args.Value("--volume-size");
    int64_t volumeSize = 0;
    if (!ParseVolumeSize(sizeText, volumeSize))
        throw EUsageError("invalid volume size '" + sizeText + "'");
    const std::string setName = args.Value("--output", DefaultSetName(archivePath));
    if (!EndsWithZip(setName))
        throw EUsageError("the set's name must end in .zip: '" + setName + "'");
    const TSetNames names(setName, args.Has("--first-volume-naming"));

    std::unique_ptr<TAbZipArchive> archive;
    try {
        archive = std::make_unique<TAbZipArchive>(TFileSystem::FromHostPath(archivePath),
                                                  fmOpenRead | fmShareDenyNone);
        archive->LoadItems();
    } catch (...) { return Fail(archivePath, FailureText(std::current_exception())); }
    std::string refusal = Refusal(*archive, setName, volumeSize);
    if (!refusal.empty()) return Fail(archivePath, refusal);
    try {
        bool isArchive = false;
        std::string taken = TakenName(names, archivePath, args.Has("--overwrite"), isArchive);
        if (isArchive) return Fail(taken, "is the archive itself; choose another --output");
        if (!taken.empty()) return Fail(taken, "already exists (--overwrite replaces the set)");
    } catch (...) { return Fail(setName, FailureText(std::current_exception())); }

    TProgressBar progress;
    archive->OnArchiveProgress = [&progress](void*, uint8_t percent, bool&) {
        progress.Show(percent, "splitting");
    };
    archive->SetSpanLimit(static_cast<int32_t>(volumeSize));
    archive->Modified = true;
    TVolumeNaming naming;
    naming.NameOf = [&names](int32_t disk, int32_t count) {
        return TFileSystem::FromHostPath(names.VolumeName(disk, count));
    };
    naming.OpenedByLastVolume = names.OpenedByLastVolume();
    try {
        RewriteZipArchive(*archive, naming);
    } catch (const EAbZipBadSpanLimit& e) {
        progress.Clear();
        return Fail(archivePath, std::string(e.what()) + " (volumes of " +
                                     std::to_string(volumeSize) +
                                     " bytes would need more than 99 image files)");
    } catch (...) {
        progress.Clear();
        return Fail(archivePath, FailureText(std::current_exception()));
    }
    progress.Clear();

    const int volumes = archive->IsSpanned ? archive->EndRecord.ThisDisk + 1 : 1;
    if (args.Has("--overwrite")) RemoveStaleVolumes(names, volumes);
    for (int disk = 0; disk < volumes; ++disk) std::cout << names.VolumeName(disk, volumes) << "\n";
    std::cout << volumes << (volumes == 1 ? " volume" : " volumes") << ", " << archive->Count()
              << (archive->Count() == 1 ? " entry" : " entries") << "\n";
    return 0;
}
