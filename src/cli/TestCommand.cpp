/*
 * Verifies the entries of one zip archive in order, then prints a summary. The password helper and
 * the decode-ahead helper work on the same archive object as the loop, which gives an entry its
 * shown name, its password step and its check. The progress handler reads the name the loop last
 * set, so that has to be set before the check starts. A failed entry is counted and the run goes
 * on; the count decides the exit status.
 */
#include "cli/ArchiveSession.h"
#include "cli/Commands.h"
#include "cli/EntryPasswords.h"
#include "cli/NameCharset.h"
#include "cli/ProgressBar.h"
#include "base/DisplayText.h"
#include "platform/Exceptions.h"
#include "zip/ZipDecodeAhead.h"

#include <iostream>

const TCommandSyntax& TestSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("test", "check every entry of a zip archive")
            .Positional("ARCHIVE", "the zip archive; - reads it from standard input")
            .Flag({"--quiet", "-q"}, "only the entries that failed, and the summary")
            .Option({"--password-file"}, "FILE",
                    "the password is its first line (default: asked on the terminal)")
            .Option({"--name-charset", "-O"}, "CHARSET",
                    "names stored without the UTF-8 flag or a Unicode path field are CHARSET "
                    "text (any name iconv knows), whatever system made them")
            .Note("One line per entry (OK or the reason), then one summary line.\n"
                  "Exit status: 0 every entry passed, 1 some entries failed, 2 the archive or "
                  "the arguments could not be used.");
    return syntax;
}

int RunTestCommand(const TParsedArguments& args) {
    const std::string path = args.Positional("ARCHIVE");
    const bool quiet = args.Has("--quiet");
    const TNameCharset charset(args.Value("--name-charset"));
    TArchiveSession session(path);
    TAbZipArchive* archive = session.Archive();
    if (!archive) return 2;

    TProgressBar progress;
    TEntryPasswords passwords(*archive, [&progress] { progress.Clear(); });
    if (!passwords.Start(args.Value("--password-file"))) return 2;
    // Captured by reference in the handler below, so it must outlive the checks and hold the
    // current entry's name while they run.
    std::string shownName;
    archive->OnArchiveItemProgress = [&](void*, TAbArchiveItem*, uint8_t percent, bool&) {
        progress.Show(percent, shownName);
    };
    // Entries are decoded on every core ahead of their turns; the turns keep the order.
    // Long entries wait for their turn while a bar is drawn, so that it moves with them.
    TAbZipDecodeAhead ahead(*archive, TAbZipDecodeAhead::Test, [&](const TAbZipItem& item) {
        // An entry with an empty name is left out because the loop fails it without verifying its
        // data.
        return !item.StoredName().empty() &&
               !(progress.Enabled() && item.GetUnpackedSize() >= kLiveProgressBytes);
    });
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
        const std::optional<std::string> name = charset.NameOf(*item);
        // The fallback text is for display only: an entry whose name cannot be decoded still needs
        // something to be listed under, but it fails without its data being checked.
        shownName = name ? *name : item->NameText();
        if (!name) {
            result = UndecodableNameReason(charset.Charset());
            ++failures;
        } else {
            passwords.Before(*item, shownName);
            try {
                archive->VerifyItemAt(i);
            } catch (const EAbZipInvalidPassword& e) {
                // This handler has to stand before the catch-all, which would otherwise take the
                // exception and lose the password-specific wording.
                result = passwords.InvalidPasswordReason(e.what());
                ++failures;
            } catch (...) {
                // Catching everything keeps one bad entry from ending the run; the exception
                // becomes that entry's result line.
                result = FailureText(std::current_exception());
                ++failures;
            }
        }
        // The bar has to go before the result is printed, or the two could share a line.
        progress.Clear();
        if (!quiet || result != "OK")
            std::cout << DisplayText(shownName) << ": " << DisplayText(result) << "\n";
    }
    progress.Clear();
    const int count = archive->Count();
    const std::string entries = std::to_string(count) + (count == 1 ? " entry" : " entries");
    if (failures == 0)
        std::cout << "No errors detected in " << entries << " of " << path << "\n";
    else
        std::cout << failures << " of " << entries << " failed\n";
    // With 3 entries and 1 failure the summary reads "1 of 3 entries failed" and the status is 1.
    // An archive with no entries passes with 0.
    return failures == 0 ? 0 : 1;
}
