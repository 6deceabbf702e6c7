/*
 * Undoes one installed pack, or with --forget drops only its record. The work on the store runs
 * under an exclusive folder lock: interrupted work is settled first, then the pack is looked up,
 * then it is uninstalled or forgotten. UninstallPack returns lists of what happened to the files,
 * and these are printed after the lock is released. What was done goes to standard output, what
 * was kept or could not be done to the error line.
 */
#include "cli/Commands.h"

#include "cli/ErrorLine.h"
#include "cli/GameFolderOptions.h"
#include "install/InstallTexts.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "install/PackUninstall.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"

#include <iostream>
#include <optional>

const TCommandSyntax& UninstallSyntax() {
    // The syntax is built once, on the first call. It needs a lambda because AddGameFolderOptions
    // takes the half-built object, adds to it and hands it back for the note.
    static const TCommandSyntax syntax = [] {
        TCommandSyntax s("uninstall", "undo the install of a map pack");
        s.Positional("PACK", "the pack's file name in any case, with or without \".zip\", or "
                             "its file's path");
        s.Flag({"--forget"}, "remove the pack's record without undoing anything (for a damaged "
                             "record); its files stay as they are");
        AddGameFolderOptions(s).Note(
            "Removes the files the pack wrote and puts back what it replaced, with its mode\n"
            "and time, and the folders the install made; a file changed since is kept and\n"
            "named. A file a later pack wrote is left to that pack. An install or uninstall\n"
            "that was interrupted is finished or undone first.\n"
            "Exit status: 0 uninstalled, 1 uninstalled but some files were kept or could\n"
            "not be put back (named), 2 unknown pack or no game folder.");
        return s;
    }();
    return syntax;
}

namespace {

void Said(const std::vector<std::string>& lines) {
    for (const auto& line : lines) std::cout << DisplayText(line) << "\n";
}

} // namespace

int RunUninstallCommand(const TParsedArguments& args) {
    const std::string pack = args.Positional("PACK", "");
    const std::string dataFolder = ChosenDataFolder(args);
    if (dataFolder.empty()) return 2;
    // Shared by two cases, a data folder that does not exist and a pack the store does not find,
    // so both give the same message and status 2.
    auto notInstalled = [&] {
        ErrorLine() << DisplayText(pack) << " is not installed in "
                  << DisplayText(dataFolder) << " (see 'skarnveil-maps installed')\n";
        return 2;
    };
    if (!IsHostFolder(dataFolder)) return notInstalled();
    // Both live outside the try block: the handler names the pack by its record once one was
    // found, and the reports below need them after the lock is gone. Past the block the record is
    // always set, since the other paths have returned.
    std::optional<TPackRecord> record;
    TUninstallOutcome outcome;
    try {
        TPackStore store(dataFolder);
        TFolderLock lock(
            store.DataHandle(), true,
            [&] {
                ErrorLine() << DisplayText(WaitingLine(store.DataFolder()))
                          << "\n";
            },
            {});
        // This has to run under the lock and before the lookup, because settling an interrupted
        // install or uninstall can change which packs are recorded.
        Said(RecoverInterrupted(store));
        record = store.Find(pack);
        if (!record) return notInstalled();
        // Forgetting returns before UninstallPack, so the pack's files are listed but not touched.
        // It is the way out for a damaged record, which an ordinary uninstall keeps.
        if (args.Has("--forget")) {
            for (const auto& file : record->files)
                std::cout << "Left " << DisplayText(file.path) << " as it is\n";
            for (const auto& why : record->damage)
                std::cout << "Left what the record could not tell (" << DisplayText(why) << ")\n";
            // The record has to go first: while it is stored, the backups it refers to still count
            // as used and would not be dropped.
            store.Remove(*record);
            store.DropUnusedBackups();
            std::cout << "Forgot " << DisplayText(record->pack)
                      << ": its record is removed; what it replaced can no longer be put back\n";
            return 0;
        }
        outcome = UninstallPack(store, *record);
    } catch (const std::exception& e) {
        ErrorLine() << DisplayText(record ? record->pack : pack) << ": "
                  << DisplayText(e.what()) << "\n";
        return 2;
    }
    for (const auto& path : outcome.removed) std::cout << "Removed " << DisplayText(path) << "\n";
    for (const auto& path : outcome.restored)
        std::cout << "Restored " << DisplayText(path) << "\n";
    // The two lists run in parallel: handedOn[i] is the path and handedTo[i] the pack that now has
    // it, so they must have the same length.
    for (size_t i = 0; i < outcome.handedOn.size(); ++i)
        std::cout << "Left " << DisplayText(outcome.handedOn[i]) << " to "
                  << DisplayText(outcome.handedTo[i]) << "\n";
    for (const auto& path : outcome.gone)
        std::cout << "Nothing to remove at " << DisplayText(path) << ": it was deleted already\n";
    for (const auto& path : outcome.kept)
        ErrorLine() << DisplayText(path) << " changed since "
                  << DisplayText(record->pack) << " was installed: kept\n";
    for (const auto& path : outcome.notRestored)
        ErrorLine() << "cannot put back " << DisplayText(path)
                  << ": its backup is gone\n";
    for (const auto& path : outcome.unknown)
        ErrorLine() << "kept " << DisplayText(path)
                  << ": not known to be the pack's\n";
    for (const auto& why : outcome.unread)
        ErrorLine() << "damaged record " << DisplayText(record->fileName)
                  << ": cannot undo what it cannot tell (" << DisplayText(why) << ")\n";
    // A partly unreadable record ends here with status 1, before the "uninstalled" line, because
    // the record stays in the store and the pack still counts as installed. The lists above have
    // already told what was undone.
    if (!outcome.unread.empty()) {
        ErrorLine() << "damaged record " << DisplayText(record->fileName)
                  << ": kept as it is, with every backup; 'uninstall --forget "
                  << DisplayText(record->pack) << "' removes it\n";
        return 1;
    }
    std::cout << DisplayText(record->pack) << " uninstalled from " << DisplayText(dataFolder)
              << "\n";
    // The pack is uninstalled in both cases; status 1 tells a script that the outcome was only
    // partial.
    return outcome.Partial() ? 1 : 0;
}
