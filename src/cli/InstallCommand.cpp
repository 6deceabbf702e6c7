/*
 * Installs one map pack into a game's Data folder from the terminal and turns the outcome into an
 * exit status. The arguments are settled first, a folder or a prefix and then the password file,
 * so that a bad one ends the command with 2 before the console view exists. From then on the view
 * serves both the registry lookup and InstallPack, and its bar is cleared before a closing error
 * or the return. The result of InstallPack, together with a caught signal, picks the status.
 */
#include "cli/Commands.h"

#include "cli/ConsoleView.h"
#include "cli/ErrorLine.h"
#include "cli/GameFolderOptions.h"
#include "install/GameLookup.h"
#include "install/InstallTexts.h"
#include "install/PackInstall.h"
#include "cli/TerminalPrompt.h"
#include "base/DisplayText.h"
#include "base/TextFile.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "platform/Terminal.h"

#include <iostream>

const TCommandSyntax& InstallSyntax() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const TCommandSyntax syntax = [] {
        TCommandSyntax s("install", "install a map pack without the window");
        s.OptionalPositional("ARCHIVE", "the map pack (default: All_In_One.zip in the "
                                        "current folder)");
        AddGameFolderOptions(s)
            .Option({"--password-file"}, "FILE",
                    "an encrypted pack's password is its first line (default: asked on the "
                    "terminal)")
            .Note("Every *.txt entry goes into DIR/Data/data, every *.dat entry into\n"
                  "DIR/Data/worlds; names of any case that exist are used as they are.\n"
                  "Replaced files are kept: 'uninstall' undoes the install. The install is\n"
                  "one transaction: a map that cannot be written, or SIGINT, SIGTERM or\n"
                  "SIGHUP, undoes it and leaves the game as it was.\n"
                  "Before writing it names each file it replaces with its owner (the game or\n"
                  "a pack) and an update of an installed pack of its name: the maps it adds,\n"
                  "replaces and removes. The same pack again repairs missing or changed maps.\n"
                  "A wrong password is asked again (three tries in all). The last line is\n"
                  "'N map files installed into DIR', 'Cancelled: nothing installed; the game\n"
                  "is as it was', or 'Nothing installed: REASON' on standard error.\n"
                  "Exit status: 0 installed (or installed already, intact), 1 entries that are\n"
                  "no maps were skipped or the pack holds no map, 2 failed (nothing\n"
                  "installed), 128+N stopped by signal N (nothing installed).");
        return s;
    }();
    return syntax;
}

int RunInstallCommand(const TParsedArguments& args) {
    // From here a signal cancels: the install notices it and undoes itself.
    CatchCancelSignals();
    const std::string archive = args.Positional("ARCHIVE", InstallTexts::kDefaultArchive);
    const std::string gameDir = args.Value("--game-dir");
    const std::string passwordFile = args.Value("--password-file");

    // ChosenDataFolder is not used here because its two steps are taken apart: the prefix is
    // chosen now, while the registry is read further down through LookUpGameDataFolder, which
    // needs the view. After this block exactly one of the two strings is filled.
    std::string dataFolder;
    std::string prefix;
    if (!gameDir.empty()) {
        dataFolder = GameDirDataFolder(gameDir);
        if (dataFolder.empty()) return 2;
    } else {
        prefix = ChosenPrefix(args.Value("--wine-prefix"));
        if (prefix.empty()) return 2;
    }
    std::string password;
    if (!passwordFile.empty()) {
        try {
            password = ReadPasswordFile(passwordFile);
        } catch (const std::exception& e) {
            ErrorLine() << e.what() << "\n"; // the name is escaped
            return 2;
        }
    }
    InstallTerminalPrompt();
    TConsoleView view(std::cout, std::cerr, StandardErrorIsTerminal());
    // The test is on the file's name, not on the password, so whatever the file yielded goes to
    // the view, even an empty string.
    if (!passwordFile.empty()) view.UsePassword(password);
    if (gameDir.empty()) {
        try {
            dataFolder = LookUpGameDataFolder(prefix, view);
        } catch (const std::exception& e) {
            // The bar goes first, or the error would land on the terminal line where it is still
            // drawn.
            view.ClearBar();
            ErrorLine() << InstallTexts::kException << ": " << DisplayText(e.what()) << "\n";
            return 2;
        }
        // No exception but an empty folder means that the prefix was read and names no game.
        if (dataFolder.empty()) {
            view.ClearBar();
            ReportNoGameIn(prefix);
            return 2;
        }
    }
    const TInstallOutcome outcome = InstallPack(archive, dataFolder, {}, view);
    view.ClearBar();
    // The shell's convention for a stopped program: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143. Both conditions are needed, since a signal that came too late to cancel must not
    // hide a finished install, and a cancel without a signal is left to the switch.
    if (outcome.cancelled && CancelSignal() != 0) return 128 + CancelSignal();
    switch (outcome.result) {
    // The install said its last line: the reason of a failure went to standard error.
    case irInstalled:
    case irUpToDate: return 0;
    case irInstalledWithFailures:
    case irNoMaps: return 1;
    // Any result not named above counts as a failure, so a new result that means success needs its
    // own case here.
    default: return 2;
    }
}
