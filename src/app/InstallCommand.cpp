#include "app/Commands.h"

#include "app/ConsoleView.h"
#include "app/InstallFlow.h"
#include "app/Registry.h"
#include "app/TerminalPrompt.h"
#include "base/DisplayText.h"
#include "platform/FileSystem.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

void PrintUsage(std::ostream& out) {
    out << "Usage: skarnveil-maps install [ARCHIVE] [--game-dir DIR] [--wine-prefix DIR]\n"
           "Installs the maps of ARCHIVE (default: All_In_One.zip in the current folder):\n"
           "every *.txt entry into DIR/Data/data and every *.dat entry into DIR/Data/worlds.\n"
           "Without --game-dir the game folder is read from the registry of the Wine prefix\n"
           "($WINEPREFIX, else ~/.wine, or --wine-prefix DIR).\n"
           "Exit status: 0 installed, 1 some entries could not be extracted, 2 failed.\n";
}

int UsageError(const std::string& message) {
    std::cerr << "skarnveil-maps install: " << message << "\n";
    PrintUsage(std::cerr);
    return 2;
}

std::string GameDataFolder(const std::string& gameDir) {
    std::string folder = std::filesystem::absolute(gameDir).lexically_normal().string();
    if (folder.back() != '/') folder += '/';
    return folder + "Data/";
}

} // namespace

int RunInstallCommand(const TArguments& args) {
    std::string archive, gameDir, winePrefix;
    bool haveArchive = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
        if (arg == "--game-dir" || arg == "--wine-prefix") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return UsageError(arg + " needs a folder");
            (arg == "--game-dir" ? gameDir : winePrefix) = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else if (haveArchive) {
            return UsageError("only one archive can be installed at a time");
        } else {
            archive = arg;
            haveArchive = true;
        }
    }
    if (!haveArchive) archive = InstallTexts::kDefaultArchive;

    FileSystem().SetWinePrefix(winePrefix.empty() ? DefaultWinePrefix() : winePrefix);
    InstallTerminalPrompt();
    TConsoleView view(archive, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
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
