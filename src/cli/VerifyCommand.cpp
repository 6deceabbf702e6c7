/*
 * Checks the maps of one named pack, or of every recorded pack, and prints the findings pack by
 * pack. It takes a lock on the store, reads the records under it and passes each chosen record to
 * VerifyPack together with the full list. A damaged or interrupted pack is reported and skipped,
 * so the others are still checked. The worst finding decides the status, while an exception ends
 * the whole run with 2.
 */
#include "cli/Commands.h"

#include "cli/ErrorLine.h"
#include "cli/GameFolderOptions.h"
#include "install/InstallTexts.h"
#include "install/PackCheck.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "base/DisplayText.h"
#include "platform/FolderFiles.h"

#include <iostream>
#include <memory>

const TCommandSyntax& VerifySyntax() {
    static const TCommandSyntax syntax = [] {
        TCommandSyntax s("verify", "check the maps of installed packs against their SHA-256");
        s.OptionalPositional("PACK", "the pack's file name in any case, with or without \".zip\", "
                                     "or its file's path (default: every installed pack)");
        AddGameFolderOptions(s).Note(
            "Reads every map the pack wrote and compares it with the SHA-256 recorded when\n"
            "it was written; names each map changed or missing since. A map a later pack\n"
            "wrote over is that pack's, and is checked with it. An install or uninstall that\n"
            "was interrupted is finished or undone first.\n"
            "Exit status: 0 every map intact, 1 some maps changed or missing (named), or a\n"
            "damaged record, 2 no such pack, no pack installed or no game folder.");
        return s;
    }();
    return syntax;
}

int RunVerifyCommand(const TParsedArguments& args) {
    // An empty name stands for every installed pack, which is what the default gives when the
    // argument is left out.
    const std::string pack = args.Positional("PACK", "");
    const std::string dataFolder = ChosenDataFolder(args);
    if (dataFolder.empty()) return 2;
    auto none = [&] {
        ErrorLine() << "no map pack installed in " << DisplayText(dataFolder) << "\n";
        return 2;
    };
    if (!IsHostFolder(dataFolder)) return none();
    // Only ever raised to 1 and never set back, so an intact pack cannot hide an earlier one that
    // failed.
    int status = 0;
    try {
        TPackStore store(dataFolder);
        if (!store.Exists()) return none();
        auto waiting = [&] {
            ErrorLine() << DisplayText(WaitingLine(store.DataFolder())) << "\n";
        };
        // Verifying shares the store; undoing what a kill left needs it alone.
        std::unique_ptr<TFolderLock> lock;
        // The third argument selects the mode: true takes the folder exclusively, false shares it
        // with other readers. Recovery messages go to the error line, so standard output carries
        // only the findings.
        if (NeedsRecovery(store)) {
            lock = std::make_unique<TFolderLock>(store.DataHandle(), true, waiting, std::function<bool()>());
            for (const auto& line : RecoverInterrupted(store))
                ErrorLine() << DisplayText(line) << "\n";
        } else {
            lock = std::make_unique<TFolderLock>(store.DataHandle(), false, waiting, std::function<bool()>());
        }
        // Read after recovery, so that the list reflects its result. The full list is needed even
        // for a single pack, since a map may have been written over by a pack that was not asked
        // for.
        const std::vector<TPackRecord> records = store.Records();
        std::vector<TPackRecord> chosen;
        if (!pack.empty()) {
            std::optional<TPackRecord> record = store.Find(pack);
            if (!record) {
                ErrorLine() << DisplayText(pack) << " is not installed in "
                          << DisplayText(dataFolder) << " (see 'skarnveil-maps installed')\n";
                return 2;
            }
            chosen.push_back(*record);
        } else {
            chosen = records;
        }
        // Reached empty only when no pack was named and the store holds no records; a named pack
        // that is missing has returned above.
        if (chosen.empty()) return none();
        for (const auto& record : chosen) {
            const std::string name = DisplayText(record.pack);
            const TPackCheck check = VerifyPack(store, record, records);
            if (check.state == TPackState::Damaged) {
                // Taking the first reason relies on a Damaged state coming with at least one entry
                // in record.damage.
                std::cout << name << ": damaged record " << DisplayText(record.fileName)
                          << ", cannot be verified (" << DisplayText(record.damage.front()) << ")\n";
                status = 1;
                continue;
            }
            if (check.state == TPackState::Interrupted) {
                std::cout << name << ": its install was interrupted, cannot be verified\n";
                status = 1;
                continue;
            }
            for (const auto& path : check.changed) std::cout << name << ": " << DisplayText(path) << " changed\n";
            for (const auto& path : check.missing) std::cout << name << ": " << DisplayText(path) << " missing\n";
            // Overwritten maps are reported but leave the status alone, since they now belong to
            // another pack. The two lists are parallel: overwrittenBy[i] names the pack that has
            // overwritten[i].
            for (size_t i = 0; i < check.overwritten.size(); ++i)
                std::cout << name << ": " << DisplayText(check.overwritten[i]) << " is "
                          << DisplayText(check.overwrittenBy[i]) << "'s now\n";
            // With nothing changed or missing, one map gives "its map is intact" and three give
            // "all 3 maps are intact".
            if (check.changed.empty() && check.missing.empty()) {
                std::cout << name << ": "
                          << (check.maps == 1 ? std::string("its map is")
                                              : "all " + std::to_string(check.maps) + " maps are")
                          << " intact\n";
            } else {
                status = 1;
                // For a pack of 3 maps with one altered this prints "1 changed, 0 missing of 3
                // maps", after the lines that name the paths.
                std::cout << name << ": " << check.changed.size() << " changed, " << check.missing.size()
                          << " missing of " << check.maps << (check.maps == 1 ? " map" : " maps") << "\n";
            }
        }
    } catch (const std::exception& e) {
        // The message names the data folder, not a pack, because the failure may come from the
        // store, the lock or any of the checks. Findings already printed stand, but the status
        // gathered so far gives way to 2.
        ErrorLine() << DisplayText(dataFolder) << ": " << DisplayText(e.what()) << "\n";
        return 2;
    }
    return status;
}
