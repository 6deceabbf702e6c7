#include "cli/ArchiveSession.h"
#include "cli/Commands.h"
#include "cli/EntryMasks.h"
#include "cli/EntryPasswords.h"
#include "cli/ErrorLine.h"
#include "cli/NameCharset.h"
#include "cli/OverwriteChoice.h"
#include "cli/ProgressBar.h"
#include "cli/StandardOutputStream.h"
#include "base/DisplayText.h"
#include "base/MessageIds.h"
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

// A folder entry's name without its final separator.
std::string FolderName(std::string name) {
    while (IsFolderName(name)) name.pop_back();
    return name;
}

// A host path as the user reads it: "./" in front says nothing.
std::string Shown(const std::string& hostPath) {
    return hostPath.rfind("./", 0) == 0 ? hostPath.substr(2) : hostPath;
}

struct TExtractSettings {
    std::vector<TEntryMask> masks;
    std::vector<TEntryMask> excludes;
    std::string charset;
    std::string passwordFile;
    bool toStandardOutput = false;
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
          charset_(settings_.charset), matched_(settings_.masks.size(), false),
          choice_(settings_.overwrite, std::cin, std::cerr),
          passwords_(archive_, [this] { progress_.Clear(); }),
          // Standard output on the terminal takes the entries' bytes: no bar between them.
          progress_(std::cerr, StandardErrorIsTerminal() &&
                                   !(settings_.toStandardOutput && StandardOutputIsTerminal()),
                    std::chrono::milliseconds(700)) {}

    // The exit status: 0 all extracted, 1 an entry failed or a mask matched nothing,
    // 2 the archive failed.
    // Reads the password file, before anything is made; false after a line saying why.
    bool Start() { return passwords_.Start(settings_.passwordFile); }

    int Run() {
        archive_.OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                               TAbErrorClass errorClass, int32_t errorCode) {
            ReportFailure(*item, Reason(errorClass, errorCode, session_.LastFailure()));
        };
        archive_.OnArchiveItemProgress = [this](void*, TAbArchiveItem*, uint8_t percent,
                                                bool&) { progress_.Show(percent, shownName_); };
        if (settings_.toStandardOutput) return RunToStandardOutput();
        archive_.OnConfirmOverwrite = [this](std::string& path, bool& confirm) {
            confirm = MayReplace(path);
        };
        // Entries are decoded, and their files made and named, on every core ahead of their
        // turns; the turns keep the order of what is said and asked. Names decoded with -O
        // are not the ones the workers would compare, so then the turns name the files.
        TAbZipDecodeAhead ahead(archive_, TAbZipDecodeAhead::Extract,
                                [this](const TAbZipItem& item) { return WouldExtract(item); },
                                settings_.charset.empty() ? TAbZipDecodeAhead::OnWorkers
                                                          : TAbZipDecodeAhead::InTurn);
        try {
            archive_.UnpackWhere(
                [this](int32_t index, TAbArchiveItem& item) { return Accepts(index, item); },
                [this](TAbArchiveItem& item, const std::exception& e) {
                    ReportFailure(item, e.what());
                });
        } catch (const std::exception& e) {
            return ArchiveFailed(e);
        }
        progress_.Clear();
        ListWritten();
        return (ReportUnmatchedMasks() + failures_) == 0 ? 0 : 1;
    }

  private:
    // -p: the bytes of the chosen file entries one after another on standard output, in
    // archive order; a failed entry's bytes stay written (its CRC is checked at its end).
    int RunToStandardOutput() {
        TStandardOutputStream out;
        try {
            for (int32_t i = 0; i < archive_.Count(); ++i) {
                TAbZipItem* item = archive_.ZipItem(i);
                std::optional<std::string> name = Chosen(i, *item);
                if (!name || IsFolderEntry(*name)) continue;
                Begin(*item, *name);
                archive_.ActiveItem = item;
                try {
                    archive_.UnpackItemToStream(i, out);
                    out.Flush();
                } catch (const EWriteError&) {
                    throw;
                } catch (const std::exception& e) {
                    ReportFailure(*item, IsInvalidPassword(e) ? passwords_.InvalidPasswordReason(
                                                                    e.what())
                                                              : std::string(e.what()));
                    if (archive_.State == stUnusable) return 2;
                }
            }
            out.Flush();
        } catch (const EWriteError&) {
            progress_.Clear();
            ErrorLine() << "standard output: cannot be written\n";
            return 2;
        } catch (const std::exception& e) {
            return ArchiveFailed(e);
        }
        progress_.Clear();
        return (ReportUnmatchedMasks() + failures_) == 0 ? 0 : 1;
    }

    int ArchiveFailed(const std::exception& e) {
        progress_.Clear();
        ErrorLine() << session_.HostPath() << ": " << DisplayText(e.what()) << "\n";
        return 2;
    }

    static bool IsInvalidPassword(const std::exception& e) {
        return dynamic_cast<const EAbZipInvalidPassword*>(&e) != nullptr;
    }

    std::string Reason(TAbErrorClass errorClass, int32_t errorCode,
                       const std::string& engineReason) const {
        if (errorClass == ecArchiveEngine && errorCode == MessageId::InvalidPassword)
            return passwords_.InvalidPasswordReason(engineReason);
        return engineReason;
    }

    // The entry's decoding comes next: its name for the bar and the password questions.
    void Begin(const TAbZipItem& item, const std::string& name) {
        current_ = &item;
        shownName_ = name;
        passwords_.Before(item, name);
    }

    // The name the entry is taken under when a mask and no -x fits it; nothing when it
    // is not taken (an entry whose name does not decode is refused here, with a line).
    std::optional<std::string> Chosen(int32_t index, const TAbZipItem& item) {
        const std::optional<std::string> name = charset_.NameOf(item);
        if (!name) {
            ReportFailure(DisplayText(item.NameText()), UndecodableNameReason(charset_.Charset()));
            return {};
        }
        const bool fits = FitsAnyMask(*name);
        if (name->empty()) {
            // No file can be made without a name; when everything is asked for, say so.
            if (settings_.masks.empty()) {
                progress_.Clear();
                std::cerr << "(entry " << index + 1 << "): empty name, not extracted\n";
                ++failures_;
            }
            return {};
        }
        if (!fits || IsExcluded(*name)) return {};
        return name;
    }

    // Files that fit a mask are left to the archive; entries without a name, folder
    // entries and unsafe names are dealt with here, and so are names decoded with -O,
    // which the archive is given in their decoded form.
    bool Accepts(int32_t index, TAbArchiveItem& archiveItem) {
        auto& item = static_cast<TAbZipItem&>(archiveItem);
        const std::optional<std::string> name = Chosen(index, item);
        if (!name) return false;
        if (IsFolderEntry(*name)) {
            // The archive makes it, with its time once all below it is written.
            if (settings_.junkPaths || RefusesUnsafeName(FolderName(*name), *name)) return false;
        } else {
            if (RefusesUnsafeName(*name, *name)) return false;
            // Kept for -v only: a name per entry is megabytes in a large archive.
            if (settings_.verbose && !settings_.quiet) accepted_.emplace_back(&item, *name);
        }
        Begin(item, *name);
        if (*name == item.StoredName()) return true;
        try {
            archive_.UnpackAt(index, *name);
        } catch (const EAbUserAbort&) {
            throw;
        } catch (const std::exception& e) { ReportFailure(item, e.what()); }
        return false;
    }

    // What Accepts answers about a file entry, without its side effects; entries the bar
    // should follow while they are decoded, and names decoded with -O, wait for their turn.
    bool WouldExtract(const TAbZipItem& item) const {
        if (charset_.Decodes(item)) return false;
        if (progress_.Enabled() && item.GetUnpackedSize() >= kLiveProgressBytes) return false;
        const std::string name = item.StoredName();
        if (name.empty() || IsFolderEntry(name) || IsExcluded(name)) return false;
        if (settings_.masks.empty()) return true;
        for (const auto& mask : settings_.masks)
            if (mask.Fits(name)) return true;
        return false;
    }

    // Every mask an entry fits counts as matched; no masks take every entry.
    bool FitsAnyMask(const std::string& name) {
        if (settings_.masks.empty()) return true;
        bool fits = false;
        for (size_t i = 0; i < settings_.masks.size(); ++i)
            if (settings_.masks[i].Fits(name)) {
                fits = true;
                matched_[i] = true;
            }
        return fits;
    }

    bool IsExcluded(const std::string& name) const {
        for (const auto& mask : settings_.excludes)
            if (mask.Fits(name)) return true;
        return false;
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
                newName.front() == '/' ? newName : SplitHostPath(host).folder + newName);
            return true;
        }
        return false;
    }

    void ReportFailure(TAbArchiveItem& item, const std::string& reason) {
        failed_.insert(&item);
        ReportFailure(&item == current_ ? shownName_ : item.StoredName(), reason);
    }

    void ReportFailure(const std::string& name, const std::string& reason) {
        progress_.Clear();
        std::cerr << DisplayText(name) << ": " << DisplayText(reason) << "\n";
        ++failures_;
    }

    void ListWritten() const {
        if (!settings_.verbose || settings_.quiet) return;
        for (const auto& [item, name] : accepted_)
            if (!failed_.count(item) && !kept_.count(item))
                std::cout << "extracted " << DisplayText(name) << "\n";
    }

    int ReportUnmatchedMasks() const {
        int unmatched = 0;
        for (size_t i = 0; i < matched_.size(); ++i)
            if (!matched_[i]) {
                ErrorLine() << "no entry matches " << DisplayText(settings_.masks[i].Text())
                            << "\n";
                ++unmatched;
            }
        return unmatched;
    }

    TArchiveSession& session_;
    TAbZipArchive& archive_;
    TExtractSettings settings_;
    TNameCharset charset_;
    std::vector<bool> matched_;
    TOverwriteChoice choice_;
    TEntryPasswords passwords_;
    // The file entries taken, with the names they are written under.
    std::vector<std::pair<TAbArchiveItem*, std::string>> accepted_;
    std::set<TAbArchiveItem*> failed_;
    std::set<TAbArchiveItem*> kept_;
    TProgressBar progress_;
    const TAbArchiveItem* current_ = nullptr; // the entry being decoded
    std::string shownName_;                   // its name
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
            .Flag({"--to-stdout", "-p"}, "write the entries' bytes to standard output, one "
                                         "after another, instead of files")
            .Option({"-x"}, "MASK", "leave out the entries that fit MASK (may be repeated)")
            .Flag({"--ignore-case", "-C"},
                  "masks match names of any case (Latin, Greek and Cyrillic letters)")
            .Option({"--name-charset", "-O"}, "CHARSET",
                    "names stored without the UTF-8 flag or a Unicode path field are CHARSET "
                    "text (CP932, CP936, CP949, CP866, KOI8-R, CP1251, ...: any name iconv "
                    "knows), whatever system made them")
            .Flag({"--junk-paths", "-j"}, "drop the stored folders: every file goes into DIR "
                                           "(no folders, no links)")
            .Flag({"--restore-paths"}, "keep the stored folders of the entries (the default)")
            .Flag({"--overwrite", "-o"}, "replace files that are there without asking")
            .Flag({"--never-overwrite", "-n"}, "never replace a file that is there")
            .Flag({"--quiet", "-q"}, "say only what failed")
            .Flag({"--verbose", "-v"}, "one line per file written")
            .Option({"--password-file"}, "FILE",
                    "the password is its first line (default: asked on the terminal)")
            .Note("Masks: * and ? match any characters, / included, [a-z] a set ([!a-z] its "
                  "complement), \\ takes the next character as it is; a MASK that fits a folder "
                  "(top, top/, t*) takes everything below it; case counts unless -C.\n"
                  "A file that is there already is replaced only after a yes on the terminal "
                  "(y, n, A for all, N for none, r to rename); without a terminal it is kept, "
                  "with a line saying so.\n"
                  "Files and folders get the archive's times; empty folders are made. A "
                  "symbolic link is made (after every file) when its target stays inside DIR "
                  "and passes through no link; any other link is refused with a line.\n"
                  "An encrypted entry takes the password of --password-file, else asks on the "
                  "terminal (naming the entry, up to 3 tries), else it is not extracted.\n"
                  "With -p only the entries' bytes go to standard output (an entry that fails "
                  "its CRC check is written whole, then named on standard error).\n"
                  "Exit status: 0 all extracted (kept files included), 1 an entry failed or a "
                  "MASK matched no entry, 2 the archive or the arguments could not be used.");
    return syntax;
}

int RunExtractCommand(const TParsedArguments& args) {
    const std::string directory = args.Value("-d", ".");
    TExtractSettings settings;
    const bool ignoreCase = args.Has("--ignore-case");
    for (const std::string& mask : args.Positionals("MASK"))
        settings.masks.emplace_back(mask, ignoreCase);
    for (const std::string& mask : args.Values("-x"))
        settings.excludes.emplace_back(mask, ignoreCase);
    settings.charset = args.Value("--name-charset");
    // A charset iconv does not know is refused before the archive is read.
    { const TNameCharset known(settings.charset); }
    settings.passwordFile = args.Value("--password-file");
    settings.toStandardOutput = args.Has("--to-stdout");
    if (settings.toStandardOutput && args.Has("-d"))
        throw EUsageError("-p writes to standard output: -d has no place beside it");
    settings.junkPaths = args.Has("--junk-paths");
    settings.quiet = args.Has("--quiet");
    settings.verbose = args.Has("--verbose");
    settings.overwrite = OverwriteMode(args);

    TArchiveSession session(args.Positional("ARCHIVE"));
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;
    const bool toStandardOutput = settings.toStandardOutput;
    const bool junkPaths = settings.junkPaths;
    TExtraction extraction(session, std::move(settings));
    if (!extraction.Start()) return 2;
    if (toStandardOutput) return extraction.Run();

    try {
        ForceDirectories(TFileSystem::FromHostPath(FileSystem().AbsoluteHostPath(directory)));
    } catch (const std::exception&) {
        // Said below, where the folder is taken as the base.
    }
    try {
        archive->SetBaseDirectory(TFileSystem::FromHostPath(directory));
    } catch (const std::exception& e) {
        ErrorLine() << directory << ": " << e.what() << "\n";
        return 2;
    }
    // The tree as it was: links (the safe ones) and folders, empty ones too, with their times.
    archive->ExtractOptions = eoRestoreLinks | eoRestoreFolders |
                              (junkPaths ? 0 : (eoCreateDirs | eoRestorePath));
    return extraction.Run();
}
