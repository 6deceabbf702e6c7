/*
 * Declares the locate command and prints what LocateGames finds, one line per install, as readable
 * text or tab-separated fields; an empty result gives one line through ErrorLine and exit status
 * 1.
 */
#include "cli/Commands.h"

#include "cli/ErrorLine.h"
#include "discovery/GameLocator.h"
#include "base/DisplayText.h"

#include <iostream>

const TCommandSyntax& LocateSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("locate", "show every Wine prefix the game is installed in")
            .Flag({"--tsv"}, "tab-separated lines: kind, id, prefix, AppPath, folder")
            .Note("Searches $WINEPREFIX, Steam's Proton prefixes in every library, Lutris\n"
                  "games and ~/Games, Bottles (also as Flatpaks) and ~/.wine.\n"
                  "Kinds: steam (id: app id), lutris (id: game), bottles (id: bottle),\n"
                  "wine (id: -).\n"
                  "Exit status: 0 found, 1 not found.");
    return syntax;
}

namespace {

void PrintGame(const TGameInstall& game) {
    // An empty gameFolder means there is no folder to show, so the line falls back to appPath with
    // a remark instead of leaving a gap.
    std::cout << game.kind << " " << DisplayText(game.id) << ": "
              << DisplayText(game.gameFolder.empty() ? game.appPath + " (drive not mapped)"
                                                     : game.gameFolder)
              << " (prefix " << DisplayText(game.prefix) << ")\n";
}

void PrintTsvGame(const TGameInstall& game) {
    // Five fields on each line: an empty gameFolder still leaves its tab, so the columns keep
    // their positions for a script that reads them.
    std::cout << game.kind << "\t" << TsvField(game.id) << "\t" << TsvField(game.prefix) << "\t"
              << TsvField(game.appPath) << "\t" << TsvField(game.gameFolder) << "\n";
}

} // namespace

int RunLocateCommand(const TParsedArguments& args) {
    const std::vector<TGameInstall> games = LocateGames();
    for (const auto& game : games) args.Has("--tsv") ? PrintTsvGame(game) : PrintGame(game);
    if (!games.empty()) return 0;
    ErrorLine() << LocateTexts::kNotFoundAnywhere << "\n";
    return 1;
}
