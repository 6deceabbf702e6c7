#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "app/InstallFlow.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "zip/ZipDecodeAhead.h"
#include "zip/ZipExtract.h"

#include <iostream>

namespace {

bool IsFolderEntry(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// One extraction over an opened archive: which entries it takes, what it says of the
// ones that fail, and whether any did.
class TExtraction {
  public:
    TExtraction(TArchiveSession& session, std::vector<std::string> masks, bool restorePaths)
        : session_(session), archive_(*session.Archive()), masks_(std::move(masks)),
          restorePaths_(restorePaths) {
        if (masks_.empty()) masks_.push_back("*");
        for (const auto& mask : masks_) matchesAll_ = matchesAll_ || mask == "*" || mask == "*.*";
    }

    // The exit status: 0 all extracted, 1 an entry failed, 2 the archive failed.
    int Run() {
        archive_.OnProcessItemFailure = [this](void*, TAbArchiveItem* item, TAbProcessType,
                                               TAbErrorClass, int32_t) {
            ReportFailure(item->StoredName(), session_.LastFailure());
        };
        archive_.OnArchiveItemProgress = [this](void*, TAbArchiveItem* item, uint8_t percent,
                                                bool&) {
            progress_.Show(percent, item ? item->StoredName() : "");
        };
        // Entries are decoded on every core ahead of their turns; the turns keep the order.
        TAbZipDecodeAhead ahead(archive_, TAbZipDecodeAhead::Extract,
                                [this](const TAbZipItem& item) { return WouldExtract(item); });
        try {
            archive_.UnpackWhere(
                [this](int32_t index, TAbArchiveItem& item) { return Accepts(index, item); },
                [this](TAbArchiveItem& item, const std::exception& e) {
                    ReportFailure(item.StoredName(), e.what());
                });
        } catch (const std::exception& e) {
            progress_.Clear();
            std::cerr << "skarnveil-maps: " << session_.HostPath() << ": " << DisplayText(e.what())
                      << "\n";
            return 2;
        }
        progress_.Clear();
        return failures_ == 0 ? 0 : 1;
    }

  private:
    // Files that fit a mask are left to the archive; entries without a name and folder
    // entries are dealt with here.
    bool Accepts(int32_t index, TAbArchiveItem& item) {
        const std::string name = item.StoredName();
        if (name.empty()) {
            // No file can be made without a name; when everything is asked for, say so.
            if (matchesAll_) {
                progress_.Clear();
                std::cerr << "(entry " << index + 1 << "): empty name, not extracted\n";
                ++failures_;
            }
            return false;
        }
        if (IsFolderEntry(name)) {
            if (restorePaths_ && (masks_ == std::vector<std::string>{"*"} || FitsAnyMask(item)))
                MakeFolder(name);
            return false;
        }
        return FitsAnyMask(item);
    }

    // What Accepts answers, without its side effects.
    bool WouldExtract(const TAbArchiveItem& item) const {
        const std::string name = item.StoredName();
        return !name.empty() && !IsFolderEntry(name) && FitsAnyMask(item);
    }

    bool FitsAnyMask(const TAbArchiveItem& item) const {
        for (const auto& mask : masks_)
            if (item.NameMatches(mask)) return true;
        return false;
    }

    // Folders are made only when stored paths are kept, and only inside the target.
    void MakeFolder(std::string name) {
        name.pop_back();
        try {
            MakeEntryFolder(archive_.BaseDirectory(), name);
        } catch (const std::exception& e) { ReportFailure(name + "/", e.what()); }
    }

    void ReportFailure(const std::string& name, const std::string& reason) {
        progress_.Clear();
        std::cerr << DisplayText(name) << ": " << DisplayText(reason) << "\n";
        ++failures_;
    }

    TArchiveSession& session_;
    TAbZipArchive& archive_;
    std::vector<std::string> masks_;
    bool restorePaths_;
    bool matchesAll_ = false;
    TProgressBar progress_;
    int failures_ = 0;
};

} // namespace

const TCommandSyntax& ExtractSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("extract", "extract the entries that fit a mask")
            .Positional("ARCHIVE", "the zip archive")
            .RepeatedPositional("MASK", "extract the entries whose names fit any MASK "
                                        "(default: all)")
            .Option({"-d"}, "DIR", "the folder to extract into (default: the current one)")
            .Flag({"--restore-paths"}, "keep the stored folders of the entries")
            .Option({"--password-file"}, "FILE",
                    "the password is its first line (default: asked on the terminal)");
    return syntax;
}

int RunExtractCommand(const TParsedArguments& args) {
    const std::string directory = args.Value("-d", ".");
    const std::string passwordFile = args.Value("--password-file");
    const bool restorePaths = args.Has("--restore-paths");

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
    archive->ExtractOptions = restorePaths ? (eoCreateDirs | eoRestorePath) : 0;
    return TExtraction(session, args.Positionals("MASK"), restorePaths).Run();
}
