#include "app/Commands.h"

#include "app/ConsoleView.h"
#include "app/GameLocator.h"
#include "app/InstallFlow.h"
#include "app/TerminalPrompt.h"
#include "base/DisplayText.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "platform/Terminal.h"

#include <iostream>

namespace {

std::string GameDataFolder(const std::string& gameDir) {
    std::string folder = FileSystem().AbsoluteHostPath(gameDir);
    if (folder.back() != '/') folder += '/';
    return folder + "Data/";
}

// The prefix to read the game's folder from: the one given, else $WINEPREFIX, else the
// only one the game was found in. Empty (after saying why on standard error) when the
// search found none or several.
std::string ChosenPrefix(const std::string& given) {
    if (!given.empty()) return given;
    std::string fromEnvironment = EnvironmentValue("WINEPREFIX");
    if (!fromEnvironment.empty()) return fromEnvironment;
    const std::vector<TGameInstall> games = LocateGames();
    if (games.size() == 1) return games.front().prefix;
    if (games.empty()) {
        std::cerr << "skarnveil-maps: " << InstallTexts::kNotFoundAnywhere
                  << "; give the game's folder with --game-dir DIR or its Wine prefix with "
                     "--wine-prefix DIR\n";
        return "";
    }
    std::cerr << "skarnveil-maps: " << InstallTexts::kFoundSeveral
              << "; choose one with --wine-prefix DIR:\n";
    for (const auto& game : games) std::cerr << "  " << GameSummary(game) << "\n";
    return "";
}

} // namespace

const TCommandSyntax& InstallSyntax() {
    static const TCommandSyntax syntax =
        TCommandSyntax("install", "install a map pack without the window")
            .OptionalPositional("ARCHIVE", "the map pack (default: All_In_One.zip in the "
                                           "current folder)")
            .Option({"--game-dir"}, "DIR", "the game's folder (default: read from the registry)")
            .Option({"--wine-prefix"}, "DIR",
                    "the Wine prefix to read the registry of (default: $WINEPREFIX, else the "
                    "one prefix the game is found in, see 'locate')")
            .Note("Every *.txt entry goes into DIR/Data/data, every *.dat entry into\n"
                  "DIR/Data/worlds.\n"
                  "Exit status: 0 installed, 1 some entries could not be extracted, 2 failed.");
    return syntax;
}

int RunInstallCommand(const TParsedArguments& args) {
    const std::string archive = args.Positional("ARCHIVE", InstallTexts::kDefaultArchive);
    const std::string gameDir = args.Value("--game-dir");
    const std::string winePrefix = args.Value("--wine-prefix");

    if (gameDir.empty()) {
        std::string prefix = ChosenPrefix(winePrefix);
        if (prefix.empty()) return 2;
        FileSystem().SetWinePrefix(prefix);
    }
    InstallTerminalPrompt();
    TConsoleView view(archive, std::cout, std::cerr, StandardErrorIsTerminal());
    TInstallFlow flow(view);
    if (!gameDir.empty()) {
        view.SetPathText(GameDataFolder(gameDir));
    } else {
        try {
            flow.StartupLookup();
        } catch (const std::exception& e) {
            view.ClearBar();
            std::cerr << "skarnveil-maps: " << InstallTexts::kException << ": "
                      << DisplayText(e.what()) << "\n";
            return 2;
        }
    }
    TInstallResult result = flow.InstallMaps();
    view.ClearBar();
    switch (result) {
    case irInstalled: return 0;
    case irInstalledWithFailures: return 1;
    default:
        std::cerr << "skarnveil-maps: " << InstallTexts::kException << ": "
                  << DisplayText(flow.FailureReason()) << "\n";
        return 2;
    }
}
