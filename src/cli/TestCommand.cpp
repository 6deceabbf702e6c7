#include "cli/ArchiveSession.h"
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "base/DisplayText.h"
#include "zip/ZipDecodeAhead.h"

#include <iostream>

const TCommandSyntax& TestSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("test", "check every entry of a zip archive")
            .Positional("ARCHIVE", "the zip archive; - reads it from standard input")
            .Flag({"--quiet", "-q"}, "only the entries that failed, and the summary")
            .Option({"--password-file"}, "FILE",
                    "the password is its first line (default: asked on the terminal)")
            .Note("One line per entry (OK or the reason), then one summary line.\n"
                  "Exit status: 0 every entry passed, 1 some entries failed, 2 the archive or "
                  "the arguments could not be used.");
    return syntax;
}

int RunTestCommand(const TParsedArguments& args) {
    const std::string path = args.Positional("ARCHIVE");
    const std::string passwordFile = args.Value("--password-file");
    const bool quiet = args.Has("--quiet");
    TArchiveSession session(path);
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;
    if (!passwordFile.empty() && !session.UsePasswordFile(passwordFile)) return 2;
    if (passwordFile.empty()) session.AskPasswordOnTerminal();

    TProgressBar progress;
    archive->OnArchiveItemProgress = [&](void*, TAbArchiveItem* item, uint8_t percent, bool&) {
        progress.Show(percent, item ? item->StoredName() : "");
    };
    // Entries are decoded on every core ahead of their turns; the turns keep the order.
    TAbZipDecodeAhead ahead(*archive, TAbZipDecodeAhead::Test,
                            [](const TAbZipItem& item) { return !item.StoredName().empty(); });
    int failures = 0;
    for (int32_t i = 0; i < archive->Count(); ++i) {
        TAbZipItem* item = archive->ZipItem(i);
        archive->ActiveItem = item;
        std::string result = "OK";
        if (item->StoredName().empty()) {
            // Nothing could be extracted under it, so it does not pass.
            progress.Clear();
            std::cout << "(entry " << i + 1 << "): empty name\n";
            ++failures;
            continue;
        }
        try {
            archive->VerifyItemAt(i);
        } catch (...) {
            result = CurrentExceptionMessage();
            ++failures;
        }
        progress.Clear();
        if (!quiet || result != "OK")
            std::cout << DisplayText(item->StoredName()) << ": " << DisplayText(result) << "\n";
    }
    progress.Clear();
    const int count = archive->Count();
    const std::string entries = std::to_string(count) + (count == 1 ? " entry" : " entries");
    if (failures == 0)
        std::cout << "No errors detected in " << entries << " of " << path << "\n";
    else
        std::cout << failures << " of " << entries << " failed\n";
    return failures == 0 ? 0 : 1;
}
