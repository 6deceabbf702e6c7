#include "cli/ArchiveSession.h"
#include "cli/Commands.h"
#include "cli/OverwriteChoice.h"
#include "cli/ProgressBar.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"
#include "zip/ZipDecodeAhead.h"
#include "zip/ZipExtract.h"

#include <iostream>
#include <set>

namespace {

bool IsFolderEntry(const std::string& name) {
    return IsFolderName(name);
}

// A folder entry fits a mask by its name without the final separator ("*" takes "dir/").
std::string FolderName(std::string name) {
    while (IsFolderName(name)) name.pop_back();
    return name;
}

// A host path as the user reads it: "./" in front says nothing.
std::string Shown(const std::string& hostPath) {
    return hostPath.rfind("./", 0) == 0 ? hostPath.substr(2) : hostPath;
}

struct TExtractSettings {
    std::vector<std::string> masks;
    std::vector<std::string> excludes;
    bool junkPaths = false;
    bool quiet = false;
    bool verbose = false;
    TOverwriteChoice::TMode overwrite = TOverwriteChoice::TMode::Ask;
};

// One extraction over an opened archive: which entries it takes, what to do with files
// already there (asked by the archive when it finds one, before the entry's file is
// written), what it says of the ones that fail, and whether any did.
class TExtraction {
  public:
    TExtraction(TArchiveSession& session, TExtractSettings settings)
        : session_(session), archive_(*session.Archive()), settings_(std::move(settings)),
          matched_(settings_.masks.size(), false),
          choice_(settings_.overwrite, std::cin, std::cerr) {
        explicitMasks_ = !settings_.masks.empty();
        if (!explicitMasks_) settings_.masks.push_back("*");
    }

    // The exit status: 0 all extracted, 1 an entry failed or a mask matched nothing,
    // 2 the archive failed.
    int Run() {
        archive_.OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                               TAbErrorClass, int32_t) {
            ReportFailure(*item, session_.LastFailure());
        };
        archive_.OnArchiveItemProgress = [this](void*, TAbArchiveItem* item, uint8_t percent,
                                                bool&) {
            progress_.Show(percent, item ? item->StoredName() : "");
        };
        archive_.OnConfirmOverwrite = [this](std::string& path, bool& confirm) {
            confirm = MayReplace(path);
        };
        // Entries are decoded on every core ahead of their turns; the turns keep the order.
        TAbZipDecodeAhead ahead(archive_, TAbZipDecodeAhead::Extract,
                                [this](const TAbZipItem& item) { return WouldExtract(item); });
        try {
            archive_.UnpackWhere(
                [this](int32_t index, TAbArchiveItem& item) { return Accepts(index, item); },
                [this](TAbArchiveItem& item, const std::exception& e) {
                    ReportFailure(item, e.what());
                });
        } catch (const std::exception& e) {
            progress_.Clear();
            std::cerr << "skarnveil-maps: " << session_.HostPath() << ": " << DisplayText(e.what())
                      << "\n";
            return 2;
        }
        progress_.Clear();
        ListWritten();
        return (ReportUnmatchedMasks() + failures_) == 0 ? 0 : 1;
    }

  private:
    // Files that fit a mask are left to the archive; entries without a name, folder
    // entries and unsafe names are dealt with here.
    bool Accepts(int32_t index, TAbArchiveItem& item) {
        const std::string name = item.StoredName();
        const bool fits = FitsAnyMask(item);
        if (name.empty()) {
            // No file can be made without a name; when everything is asked for, say so.
            if (!explicitMasks_) {
                progress_.Clear();
                std::cerr << "(entry " << index + 1 << "): empty name, not extracted\n";
                ++failures_;
            }
            return false;
        }
        if (!fits || IsExcluded(item)) return false;
        if (IsFolderEntry(name)) {
            // The archive makes it, with its time once all below it is written.
            return !settings_.junkPaths && !RefusesUnsafeName(FolderName(name), name);
        }
        if (RefusesUnsafeName(name, name)) return false;
        accepted_.push_back(&item);
        return true;
    }

    // What Accepts answers about a file entry, without its side effects.
    bool WouldExtract(const TAbArchiveItem& item) const {
        const std::string name = item.StoredName();
        if (name.empty() || IsFolderEntry(name) || IsExcluded(item)) return false;
        for (const auto& mask : settings_.masks)
            if (item.NameMatches(mask)) return true;
        return false;
    }

    // Every mask an entry fits counts as matched.
    bool FitsAnyMask(const TAbArchiveItem& item) {
        bool fits = false;
        for (size_t i = 0; i < settings_.masks.size(); ++i)
            if (Fits(item, settings_.masks[i])) {
                fits = true;
                if (i < matched_.size()) matched_[i] = true;
            }
        return fits;
    }

    bool IsExcluded(const TAbArchiveItem& item) const {
        for (const auto& mask : settings_.excludes)
            if (Fits(item, mask)) return true;
        return false;
    }

    static bool Fits(const TAbArchiveItem& item, const std::string& mask) {
        if (item.NameMatches(mask)) return true;
        const std::string name = item.StoredName();
        if (!IsFolderEntry(name)) return false;
        TAbStoredItem folder;
        folder.SetStoredName(FolderName(name));
        return folder.NameMatches(mask);
    }

    // Said here, with the name as stored rather than in the engine's path dialect.
    bool RefusesUnsafeName(const std::string& name, const std::string& entryName) {
        try {
            EntryTargetPath(archive_.BaseDirectory(), name, !settings_.junkPaths);
        } catch (const EAbZipUnsafeName&) {
            ReportFailure(entryName, "unsafe name refused: the file would land outside the folder");
            return true;
        } catch (const std::exception&) {
            // The archive refuses the name and says why.
        }
        return false;
    }

    // The archive found something under the name of the entry it is about to write (path,
    // in its dialect): a file there is replaced only when the choice says so.
    bool MayReplace(std::string& path) {
        const std::string host = FileSystem().HostPath(path);
        // A folder in the way is no file to keep: the archive says it cannot replace it.
        if (HostNameKind(host) == TNameKind::Folder) return true;
        progress_.Clear();
        std::string newName;
        switch (choice_.Decide(Shown(host), newName)) {
        case TOverwriteChoice::TAnswer::Replace: return true;
        case TOverwriteChoice::TAnswer::Keep:
            kept_.insert(archive_.ActiveItem);
            if (!settings_.quiet)
                std::cout << Shown(DisplayText(host)) << ": already there, kept\n";
            return false;
        case TOverwriteChoice::TAnswer::Rename:
            path = TFileSystem::FromHostPath(
                newName.front() == '/' ? newName : host.substr(0, host.rfind('/') + 1) + newName);
            return true;
        }
        return false;
    }

    void ReportFailure(TAbArchiveItem& item, const std::string& reason) {
        failed_.insert(&item);
        ReportFailure(item.StoredName(), reason);
    }

    void ReportFailure(const std::string& name, const std::string& reason) {
        progress_.Clear();
        std::cerr << DisplayText(name) << ": " << DisplayText(reason) << "\n";
        ++failures_;
    }

    void ListWritten() const {
        if (!settings_.verbose || settings_.quiet) return;
        for (TAbArchiveItem* item : accepted_)
            if (!failed_.count(item) && !kept_.count(item))
                std::cout << "extracted " << DisplayText(item->StoredName()) << "\n";
    }

    int ReportUnmatchedMasks() const {
        int unmatched = 0;
        for (size_t i = 0; i < matched_.size(); ++i)
            if (!matched_[i]) {
                std::cerr << "skarnveil-maps: no entry matches " << DisplayText(settings_.masks[i])
                          << "\n";
                ++unmatched;
            }
        return unmatched;
    }

    TArchiveSession& session_;
    TAbZipArchive& archive_;
    TExtractSettings settings_;
    bool explicitMasks_ = false;
    std::vector<bool> matched_;
    TOverwriteChoice choice_;
    std::vector<TAbArchiveItem*> accepted_;
    std::set<TAbArchiveItem*> failed_;
    std::set<TAbArchiveItem*> kept_;
    TProgressBar progress_;
    int failures_ = 0;
};

TOverwriteChoice::TMode OverwriteMode(const TParsedArguments& args) {
    if (args.Has("--overwrite") && args.Has("--never-overwrite"))
        throw EUsageError("-o and -n exclude each other");
    if (args.Has("--overwrite")) return TOverwriteChoice::TMode::Always;
    if (args.Has("--never-overwrite")) return TOverwriteChoice::TMode::Never;
    // Nobody to ask: what is there stays.
    return StandardInputIsTerminal() ? TOverwriteChoice::TMode::Ask
                                     : TOverwriteChoice::TMode::Never;
}

} // namespace

const TCommandSyntax& ExtractSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("extract", "extract the entries that fit a mask")
            .Positional("ARCHIVE", "the zip archive; - reads it from standard input")
            .RepeatedPositional("MASK", "extract the entries whose names fit any MASK "
                                        "(default: all)")
            .Option({"-d"}, "DIR", "the folder to extract into (default: the current one)")
            .Option({"-x"}, "MASK", "leave out the entries that fit MASK (may be repeated)")
            .Flag({"--junk-paths", "-j"}, "drop the stored folders: every file goes into DIR "
                                           "(no folders, no links)")
            .Flag({"--restore-paths"}, "keep the stored folders of the entries (the default)")
            .Flag({"--overwrite", "-o"}, "replace files that are there without asking")
            .Flag({"--never-overwrite", "-n"}, "never replace a file that is there")
            .Flag({"--quiet", "-q"}, "say only what failed")
            .Flag({"--verbose", "-v"}, "one line per file written")
            .Option({"--password-file"}, "FILE",
                    "the password is its first line (default: asked on the terminal)")
            .Note("A file that is there already is replaced only after a yes on the terminal "
                  "(y, n, A for all, N for none, r to rename); without a terminal it is kept, "
                  "with a line saying so.\n"
                  "Files and folders get the archive's times; empty folders are made. A "
                  "symbolic link is made (after every file) when its target stays inside DIR "
                  "and passes through no link; any other link is refused with a line.\n"
                  "Exit status: 0 all extracted (kept files included), 1 an entry failed or a "
                  "MASK matched no entry, 2 the archive or the arguments could not be used.");
    return syntax;
}

int RunExtractCommand(const TParsedArguments& args) {
    const std::string directory = args.Value("-d", ".");
    const std::string passwordFile = args.Value("--password-file");
    TExtractSettings settings;
    settings.masks = args.Positionals("MASK");
    settings.excludes = args.Values("-x");
    settings.junkPaths = args.Has("--junk-paths");
    settings.quiet = args.Has("--quiet");
    settings.verbose = args.Has("--verbose");
    settings.overwrite = OverwriteMode(args);

    TArchiveSession session(args.Positional("ARCHIVE"));
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;
    if (!passwordFile.empty() && !session.UsePasswordFile(passwordFile)) return 2;
    if (passwordFile.empty()) session.AskPasswordOnTerminal();

    try {
        ForceDirectories(TFileSystem::FromHostPath(FileSystem().AbsoluteHostPath(directory)));
    } catch (const std::exception&) {
        // Said below, where the folder is taken as the base.
    }
    try {
        archive->SetBaseDirectory(TFileSystem::FromHostPath(directory));
    } catch (const std::exception& e) {
        std::cerr << "skarnveil-maps: " << directory << ": " << e.what() << "\n";
        return 2;
    }
    // The tree as it was: links (the safe ones) and folders, empty ones too, with their times.
    archive->ExtractOptions = eoRestoreLinks | eoRestoreFolders |
                              (settings.junkPaths ? 0 : (eoCreateDirs | eoRestorePath));
    return TExtraction(session, std::move(settings)).Run();
}
