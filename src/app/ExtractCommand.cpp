#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "zip/ZipExtract.h"

#include <filesystem>
#include <iostream>

namespace {

struct TExtractOptions {
    std::string archive;
    std::vector<std::string> masks;
    std::string directory = ".";
    bool restorePaths = false;
    std::string passwordFile;
};

bool ParseArguments(const TArguments& args, TExtractOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        if (arg == "-d" && hasValue)
            options.directory = args[++i];
        else if (arg == "--restore-paths")
            options.restorePaths = true;
        else if (arg == "--password-file" && hasValue)
            options.passwordFile = args[++i];
        else if (!arg.empty() && arg[0] == '-')
            return false;
        else if (options.archive.empty())
            options.archive = arg;
        else
            options.masks.push_back(arg);
    }
    if (options.masks.empty()) options.masks.push_back("*");
    return !options.archive.empty();
}

bool IsFolderEntry(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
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

int RunExtractCommand(const TArguments& args) {
    TExtractOptions options;
    if (!ParseArguments(args, options)) {
        std::cerr << "usage: skarnveil-maps extract ARCHIVE [MASK ...] [-d DIR] "
                     "[--restore-paths] [--password-file FILE]\n";
        return 2;
    }
    TArchiveSession session(options.archive);
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;
    if (!options.passwordFile.empty() && !session.UsePasswordFile(options.passwordFile)) return 2;
    if (options.passwordFile.empty()) session.AskPasswordOnTerminal();

    std::error_code ec;
    std::filesystem::create_directories(options.directory, ec);
    try {
        archive->SetBaseDirectory(TFileSystem::FromHostPath(options.directory));
    } catch (const std::exception& e) {
        std::cerr << "skarnveil-maps: " << options.directory << ": " << e.what() << "\n";
        return 2;
    }
    archive->ExtractOptions = options.restorePaths ? (eoCreateDirs | eoRestorePath) : 0;

    TProgressBar progress;
    int failures = 0;
    bool matchesAll = false;
    for (const auto& mask : options.masks) matchesAll = matchesAll || mask == "*" || mask == "*.*";
    archive->OnProcessItemFailure = [&](void*, TAbArchiveItem* item, TAbProcessType, TAbErrorClass,
                                        int32_t) {
        progress.Clear();
        std::cerr << DisplayText(item->StoredName()) << ": " << DisplayText(session.LastFailure())
                  << "\n";
        ++failures;
    };
    archive->OnArchiveItemProgress = [&](void*, TAbArchiveItem* item, uint8_t percent, bool&) {
        progress.Show(percent, item ? item->StoredName() : "");
    };

    for (int32_t i = 0; i < archive->Count(); ++i) {
        TAbZipItem* item = archive->ZipItem(i);
        std::string name = item->StoredName();
        bool fits = false;
        for (const auto& mask : options.masks) fits = fits || item->NameMatches(mask);
        if (name.empty()) {
            // No file can be made without a name; when everything is asked for, say so.
            if (matchesAll) {
                progress.Clear();
                std::cerr << "(entry " << i + 1 << "): empty name, not extracted\n";
                ++failures;
            }
            continue;
        }
        if (IsFolderEntry(name)) {
            if (options.restorePaths && (fits || options.masks == std::vector<std::string>{"*"}))
                failures += MakeFolderEntry(*archive, name, progress);
            continue;
        }
        if (!fits) continue;
        try {
            archive->UnpackAt(i, "");
        } catch (const std::exception& e) {
            progress.Clear();
            std::cerr << DisplayText(name) << ": " << DisplayText(e.what()) << "\n";
            ++failures;
            if (archive->State == stUnusable) break;
        }
    }
    progress.Clear();
    return failures == 0 ? 0 : 1;
}
