#include "cli/Commands.h"

#include "cli/ErrorLine.h"
#include "cli/GameFolderOptions.h"
#include "install/InstallTexts.h"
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
        AddGameFolderOptions(s).Note(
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
    std::vector<TPackRecord> records;
    if (IsHostFolder(dataFolder)) {
        try {
            TPackStore store(dataFolder);
            auto waiting = [&] {
                ErrorLine() << DisplayText(WaitingLine(store.DataFolder()))
                          << "\n";
            };
            // Listing shares the store; undoing what a kill left needs it alone.
            std::unique_ptr<TFolderLock> lock;
            if (NeedsRecovery(store)) {
                lock = std::make_unique<TFolderLock>(store.DataHandle(), true, waiting,
                                                     std::function<bool()>());
                for (const auto& line : RecoverInterrupted(store))
                    ErrorLine() << DisplayText(line) << "\n";
            } else {
                lock = std::make_unique<TFolderLock>(store.DataHandle(), false, waiting,
                                                     std::function<bool()>());
            }
            records = store.Records();
        } catch (const std::exception& e) {
            ErrorLine() << DisplayText(dataFolder) << ": "
                      << DisplayText(e.what()) << "\n";
            return 2;
        }
    }
    int damaged = 0;
    int listed = 0;
    for (const auto& record : records) {
        if (record.Damaged()) {
            ++damaged;
            ErrorLine() << "damaged record " << DisplayText(record.fileName)
                      << ": kept as it is, with every backup (" << DisplayText(record.damage.front())
                      << ")\n";
            continue;
        }
        ++listed;
        const int maps = record.MapCount();
        const bool complete = record.complete;
        if (tsv) {
            std::cout << TsvField(record.pack) << "\t" << maps << "\t" << record.time << "\t"
                      << (complete ? "complete" : "incomplete") << "\t" << record.packSha256
                      << "\n";
        } else {
            std::cout << DisplayText(record.pack) << "  " << maps
                      << (maps == 1 ? " map file" : " map files") << "  installed " << record.time
                      << " UTC" << (complete ? "" : "  (incomplete)") << "\n";
        }
    }
    if (!tsv && listed == 0) std::cout << "No map pack installed in " << DisplayText(dataFolder) << "\n";
    return damaged ? 1 : 0;
}
