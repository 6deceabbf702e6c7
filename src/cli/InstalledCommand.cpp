/*
 * Lists the packs recorded in a game's store as bare names, as tab-separated lines or as text for
 * people. The names form returns early and just reads the records. The other two take the folder
 * lock, let an interrupted install or uninstall be undone or finished, and copy the records out;
 * the loop then judges each readable record with LookAtPack and prints it. Damaged records are
 * reported on standard error and turn the exit status into 1.
 */
#include "cli/Commands.h"

#include "cli/ErrorLine.h"
#include "cli/GameFolderOptions.h"
#include "install/InstallTexts.h"
#include "install/PackCheck.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "base/DisplayText.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"

#include <iostream>
#include <memory>

const TCommandSyntax& InstalledSyntax() {
    static const TCommandSyntax syntax = [] {
        TCommandSyntax s("installed", "list the installed map packs, newest first");
        s.Flag({"--tsv"}, "tab-separated lines: pack, map files, time (UTC), state, "
                          "SHA-256 of the pack");
        s.Flag({"--names"}, "only the packs' names, one a line (reads no map and undoes "
                            "nothing: for completion)");
        AddGameFolderOptions(s).Note(
            "The state of a pack comes from each map's presence, size and time, without\n"
            "reading it ('verify' reads them): complete, changed (a map was changed since),\n"
            "missing (a map was deleted), damaged (the record cannot be read), interrupted.\n"
            "An install or uninstall that was interrupted (a kill, a power cut) is undone or\n"
            "finished first, and said so. A record that cannot be read is named as damaged\n"
            "and kept as it is, with every backup ('uninstall --forget' removes it).\n"
            "Exit status: 0 listed (also when none is installed), 1 listed, but some\n"
            "records are damaged, 2 no game folder or the store cannot be read.");
        return s;
    }();
    return syntax;
}

int RunInstalledCommand(const TParsedArguments& args) {
    const std::string dataFolder = ChosenDataFolder(args);
    if (dataFolder.empty()) return 2;
    const bool tsv = args.Has("--tsv");
    // Handled before anything else, so --tsv has no effect beside --names.
    if (args.Has("--names")) {
        // For completion: quiet, no lock, no recovery, no map read.
        try {
            // A missing Data folder gives no names and status 0, so a completion script sees an
            // empty list instead of an error.
            if (!IsHostFolder(dataFolder)) return 0;
            TPackStore store(dataFolder);
            // A record without a pack name would print a blank line and is skipped; a damaged one
            // that still has its name is printed.
            for (const auto& record : store.Records())
                if (!record.pack.empty()) std::cout << DisplayText(record.pack) << "\n";
        } catch (const std::exception&) {
            return 2;
        }
        return 0;
    }
    // Both outlive the try block because the loop below uses them. Without a Data folder the store
    // stays null, but records is then empty too, so the loop that dereferences the store does not
    // run.
    std::vector<TPackRecord> records;
    std::unique_ptr<TPackStore> store;
    if (IsHostFolder(dataFolder)) {
        try {
            store = std::make_unique<TPackStore>(dataFolder);
            auto waiting = [&] {
                ErrorLine() << DisplayText(WaitingLine(store->DataFolder()))
                          << "\n";
            };
            // Listing shares the store; undoing what a kill left needs it alone.
            std::unique_ptr<TFolderLock> lock;
            if (NeedsRecovery(*store)) {
                // The second argument asks for the lock alone (true) or shared with other listings
                // (false); recovery changes the store and so takes it alone.
                lock = std::make_unique<TFolderLock>(store->DataHandle(), true, waiting,
                                                     std::function<bool()>());
                // What was recovered is told on standard error, which keeps standard output to the
                // list itself, as a reader of --tsv needs.
                for (const auto& line : RecoverInterrupted(*store))
                    ErrorLine() << DisplayText(line) << "\n";
            } else {
                lock = std::make_unique<TFolderLock>(store->DataHandle(), false, waiting,
                                                     std::function<bool()>());
            }
            // Read under the lock and after any recovery, so the list shows the store as recovery
            // left it. The lock ends with this try block; the looks at the map files further down
            // run without it.
            records = store->Records();
        } catch (const std::exception& e) {
            ErrorLine() << DisplayText(dataFolder) << ": "
                      << DisplayText(e.what()) << "\n";
            return 2;
        }
    }
    int damaged = 0;
    int listed = 0;
    for (const auto& record : records) {
        // A damaged record is not passed to LookAtPack. Damaged() has to imply at least one entry
        // in damage, because front() is called on it.
        if (record.Damaged()) {
            ++damaged;
            ErrorLine() << "damaged record " << DisplayText(record.fileName)
                      << ": kept as it is, with every backup (" << DisplayText(record.damage.front())
                      << ")\n";
            // The row keeps the same five columns as an intact pack, with a fixed state, so a
            // script sees the damaged record too; the text form names it on standard error only.
            if (tsv)
                std::cout << TsvField(record.pack) << "\t" << record.MapCount() << "\t"
                          << record.time << "\tdamaged\t" << record.packSha256 << "\n";
            continue;
        }
        ++listed;
        const int maps = record.MapCount();
        const TPackCheck check = LookAtPack(*store, record, records);
        const std::string state = PackStateName(check.state);
        if (tsv) {
            std::cout << TsvField(record.pack) << "\t" << maps << "\t" << record.time << "\t"
                      << state << "\t" << record.packSha256 << "\n";
        } else {
            // Counts take the place of the state's name when there are some: two changed maps and
            // one missing give "2 changed, 1 missing". With none, said stays empty and the state's
            // name is printed.
            std::string said;
            if (!check.changed.empty()) said += std::to_string(check.changed.size()) + " changed";
            if (!check.missing.empty())
                said += (said.empty() ? "" : ", ") + std::to_string(check.missing.size()) + " missing";
            // Replaces the counts, which say little about a pack whose install or uninstall did
            // not end.
            if (check.state == TPackState::Interrupted) said = "interrupted";
            std::cout << DisplayText(record.pack) << "  " << maps
                      << (maps == 1 ? " map file" : " map files") << "  installed " << record.time
                      << " UTC  " << (said.empty() ? state : said) << "\n";
        }
    }
    // Kept out of --tsv, where this sentence would be read as a record; there an empty list is
    // empty output.
    if (!tsv && listed == 0) std::cout << "No map pack installed in " << DisplayText(dataFolder) << "\n";
    return damaged ? 1 : 0;
}
