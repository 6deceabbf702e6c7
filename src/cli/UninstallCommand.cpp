#include "cli/Commands.h"

#include "cli/GameFolderOptions.h"
#include "install/PackStore.h"
#include "install/PackUninstall.h"
#include "base/DisplayText.h"

#include <iostream>

const TCommandSyntax& UninstallSyntax() {
    static const TCommandSyntax syntax = [] {
        TCommandSyntax s("uninstall", "undo the install of a map pack");
        s.Positional("PACK", "the pack's file name as 'installed' shows it (\".zip\" may be left "
                             "out)");
        AddGameFolderOptions(s).Note(
            "Removes the files the pack wrote and puts back what it replaced; a file changed\n"
            "since is kept and named. A file a later pack wrote is left to that pack.\n"
            "Exit status: 0 uninstalled, 1 some files were kept, 2 unknown pack or no game\n"
            "folder.");
        return s;
    }();
    return syntax;
}

int RunUninstallCommand(const TParsedArguments& args) {
    const std::string pack = args.Positional("PACK", "");
    const std::string dataFolder = ChosenDataFolder(args);
    if (dataFolder.empty()) return 2;
    TPackStore store(dataFolder);
    const std::optional<TPackRecord> record = store.Find(pack);
    if (!record) {
        std::cerr << "skarnveil-maps: " << DisplayText(pack) << " is not installed in "
                  << DisplayText(dataFolder) << " (see 'skarnveil-maps installed')\n";
        return 2;
    }
    TUninstallOutcome outcome;
    try {
        outcome = UninstallPack(store, *record);
    } catch (const std::exception& e) {
        std::cerr << "skarnveil-maps: " << DisplayText(record->pack) << ": "
                  << DisplayText(e.what()) << "\n";
        return 2;
    }
    for (const auto& path : outcome.removed) std::cout << "Removed " << DisplayText(path) << "\n";
    for (const auto& path : outcome.restored)
        std::cout << "Restored " << DisplayText(path) << "\n";
    for (const auto& path : outcome.handedOn)
        std::cout << "Left " << DisplayText(path) << " to the pack installed after it\n";
    for (const auto& path : outcome.kept)
        std::cerr << "skarnveil-maps: " << DisplayText(path) << " changed since "
                  << DisplayText(record->pack) << " was installed: kept\n";
    std::cout << DisplayText(record->pack) << " uninstalled from " << DisplayText(dataFolder)
              << "\n";
    return outcome.kept.empty() ? 0 : 1;
}
