#include "cli/Commands.h"

#include "cli/GameFolderOptions.h"
#include "install/PackStore.h"
#include "base/DisplayText.h"

#include <iostream>

const TCommandSyntax& InstalledSyntax() {
    static const TCommandSyntax syntax = [] {
        TCommandSyntax s("installed", "list the installed map packs, newest first");
        s.Flag({"--tsv"}, "tab-separated lines: pack, map files, time (UTC), state, "
                          "SHA-256 of the pack");
        AddGameFolderOptions(s).Note(
            "A pack whose install was cut short shows as 'incomplete'; 'uninstall' undoes it.\n"
            "Exit status: 0 listed (also when none is installed), 2 no game folder.");
        return s;
    }();
    return syntax;
}

int RunInstalledCommand(const TParsedArguments& args) {
    const std::string dataFolder = ChosenDataFolder(args);
    if (dataFolder.empty()) return 2;
    const TPackStore store(dataFolder);
    const std::vector<TPackRecord> records = store.Records();
    const bool tsv = args.Has("--tsv");
    for (const auto& record : records) {
        const int maps = record.MapCount();
        if (tsv) {
            std::cout << TsvField(record.pack) << "\t" << maps << "\t" << record.time << "\t"
                      << (record.complete ? "complete" : "incomplete") << "\t"
                      << record.packSha256 << "\n";
        } else {
            std::cout << DisplayText(record.pack) << "  " << maps
                      << (maps == 1 ? " map file" : " map files") << "  installed " << record.time
                      << " UTC" << (record.complete ? "" : "  (incomplete)") << "\n";
        }
    }
    if (!tsv && records.empty()) std::cout << "No map pack installed in " << DisplayText(dataFolder) << "\n";
    return 0;
}
