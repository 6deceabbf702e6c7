/*
 * Checks the entries of a zip archive one after another and prints a line for each, "OK" or the
 * reason it failed. RunTestCommand opens a session and settles where the password comes from
 * before it creates the decode-ahead helper and starts the loop. The helper's filter and the loop
 * both pass over entries with an empty name, so the two must be changed together.
 */
#include "app/ArchiveSession.h"
#include "app/Commands.h"
#include "base/DisplayText.h"
#include "zip/ZipDecodeAhead.h"

#include <iostream>

const TCommandSyntax& TestSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("test", "check every entry of a zip archive")
            .Positional("ARCHIVE", "the zip archive")
            .Option({"--password-file"}, "FILE",
                    "the password is its first line (default: asked on the terminal)");
    return syntax;
}

int RunTestCommand(const TParsedArguments& args) {
    const std::string path = args.Positional("ARCHIVE");
    const std::string passwordFile = args.Value("--password-file");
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
        // The archive is told which entry is current before anything is done with it, since this
        // loop drives the entries itself.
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
            // A failure becomes this entry's result text and the loop goes on, so one damaged
            // entry does not hide the state of the later ones.
            archive->VerifyItemAt(i);
        } catch (...) {
            result = CurrentExceptionMessage();
            ++failures;
        }
        progress.Clear();
        std::cout << DisplayText(item->StoredName()) << ": " << DisplayText(result) << "\n";
    }
    return failures == 0 ? 0 : 1;
}
