#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "zip/ZipExtract.h"

#include <filesystem>
#include <iostream>

namespace {

bool IsFolderEntry(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool FitsAnyMask(const TAbArchiveItem& item, const std::vector<std::string>& masks) {
    for (const auto& mask : masks)
        if (item.NameMatches(mask)) return true;
    return false;
}

// Folders are made only when stored paths are kept, and only inside the target.
int MakeFolderEntry(TAbZipArchive& archive, std::string name, TProgressBar& progress) {
    try {
        name.pop_back();
        MakeEntryFolder(archive.BaseDirectory(), name);
        return 0;
    } catch (const std::exception& e) {
        progress.Clear();
        std::cerr << DisplayText(name) << "/: " << DisplayText(e.what()) << "\n";
        return 1;
    }
}

} // namespace

const TCommandSyntax& ExtractSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("extract", "extract the entries that fit a mask")
            .Positional("ARCHIVE", "the zip archive")
            .RepeatedPositional("MASK", "extract the entries whose names fit any MASK "
                                        "(default: all)")
            .Option({"-d"}, "DIR", "the folder to extract into (default: the current one)")
            .Flag({"--restore-paths"}, "keep the stored folders of the entries")
            .Option({"--password-file"}, "FILE", "the password is its first line (default: "
                                                 "asked on the terminal)");
    return syntax;
}

int RunExtractCommand(const TParsedArguments& args) {
    const std::string directory = args.Value("-d", ".");
    const std::string passwordFile = args.Value("--password-file");
    const bool restorePaths = args.Has("--restore-paths");
    std::vector<std::string> masks = args.Positionals("MASK");
    if (masks.empty()) masks.push_back("*");
    const bool everyFolder = masks == std::vector<std::string>{"*"};
    bool matchesAll = false;
    for (const auto& mask : masks) matchesAll = matchesAll || mask == "*" || mask == "*.*";

    TArchiveSession session(args.Positional("ARCHIVE"));
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;
    if (!passwordFile.empty() && !session.UsePasswordFile(passwordFile)) return 2;
    if (passwordFile.empty()) session.AskPasswordOnTerminal();

    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    try {
        archive->SetBaseDirectory(TFileSystem::FromHostPath(directory));
    } catch (const std::exception& e) {
        std::cerr << "skarnveil-maps: " << directory << ": " << e.what() << "\n";
        return 2;
    }
    archive->ExtractOptions = restorePaths ? (eoCreateDirs | eoRestorePath) : 0;

    TProgressBar progress;
    int failures = 0;
    auto reportFailure = [&](const std::string& name, const std::string& reason) {
        progress.Clear();
        std::cerr << DisplayText(name) << ": " << DisplayText(reason) << "\n";
        ++failures;
    };
    archive->OnProcessItemFailure = [&](void*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass,
                                        int32_t) {
        reportFailure(item->StoredName(), session.LastFailure());
    };
    archive->OnArchiveItemProgress = [&](void*, TAbArchiveItem* item, uint8_t percent, bool&) {
        progress.Show(percent, item ? item->StoredName() : "");
    };

    // Entries without a name and folder entries are dealt with here, the files unpacked
    // by the archive.
    auto accepts = [&](int32_t index, TAbArchiveItem& item) {
        const std::string name = item.StoredName();
        if (name.empty()) {
            // No file can be made without a name; when everything is asked for, say so.
            if (matchesAll) {
                progress.Clear();
                std::cerr << "(entry " << index + 1 << "): empty name, not extracted\n";
                ++failures;
            }
            return false;
        }
        if (IsFolderEntry(name)) {
            if (restorePaths && (everyFolder || FitsAnyMask(item, masks)))
                failures += MakeFolderEntry(*archive, name, progress);
            return false;
        }
        return FitsAnyMask(item, masks);
    };
    try {
        archive->UnpackWhere(accepts, [&](TAbArchiveItem& item, const std::exception& e) {
            reportFailure(item.StoredName(), e.what());
        });
    } catch (const std::exception& e) {
        progress.Clear();
        std::cerr << "skarnveil-maps: " << session.HostPath() << ": " << DisplayText(e.what())
                  << "\n";
        return 2;
    }
    progress.Clear();
    return failures == 0 ? 0 : 1;
}
