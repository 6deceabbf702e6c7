/*
 * Runs one install and turns its outcome into the exit status. The game's folder or prefix is
 * settled first, then the password, and only then is the view built and handed to the flow, so an
 * unusable option ends with 2 before the flow starts. With --game-dir the Data folder goes
 * straight into the view's path text; otherwise StartupLookup has to fill that text, and finding
 * it empty afterwards means the prefix holds no game.
 */
#include "app/Commands.h"

#include "app/ConsoleView.h"
#include "app/GameFolderOptions.h"
#include "app/InstallFlow.h"
#include "app/TerminalPrompt.h"
#include "base/DisplayText.h"
#include "platform/FileSystem.h"
#include "platform/Terminal.h"

#include <fstream>
#include <iostream>

namespace {

bool ReadPasswordFile(const std::string& hostFile, std::string& password) {
    std::ifstream in(hostFile);
    // An empty file fails here because getline reads nothing, while a file that starts with a line
    // break gives an empty password and succeeds.
    if (!in || !std::getline(in, password)) {
        std::cerr << "skarnveil-maps: cannot read the password file " << DisplayText(hostFile)
                  << "\n";
        return false;
    }
    // Windows line ends leave a carriage return behind getline, which would otherwise become part
    // of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

// The flow's reason names the pack's file.
void ReportFailure(const std::string& reason) {
    std::cerr << "skarnveil-maps: " << DisplayText(reason) << "\n";
}

} // namespace

const TCommandSyntax& InstallSyntax() {
    // AddGameFolderOptions takes a non-const reference, so the syntax is built in a named object
    // inside a lambda that runs once, on the first call.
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
                  "Replaced files are kept: 'uninstall' undoes the install.\n"
                  "Exit status: 0 installed, 1 some entries could not be extracted or the\n"
                  "pack holds no map, 2 failed.");
        return s;
    }();
    return syntax;
}

int RunInstallCommand(const TParsedArguments& args) {
    const std::string archive = args.Positional("ARCHIVE", InstallTexts::kDefaultArchive);
    const std::string gameDir = args.Value("--game-dir");
    const std::string passwordFile = args.Value("--password-file");

    std::string dataFolder;
    if (!gameDir.empty()) {
        dataFolder = GameDirDataFolder(gameDir);
        if (dataFolder.empty()) return 2;
    } else {
        std::string prefix = ChosenPrefix(args.Value("--wine-prefix"));
        if (prefix.empty()) return 2;
        FileSystem().SetWinePrefix(prefix);
    }
    std::string password;
    if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, password)) return 2;
    InstallTerminalPrompt();
    TConsoleView view(archive, std::cout, std::cerr, StandardErrorIsTerminal());
    // Tests the option rather than the password, so an empty first line still counts as the answer
    // and no question is asked.
    if (!passwordFile.empty()) view.UsePassword(password);
    TInstallFlow flow(view);
    if (!gameDir.empty()) {
        view.SetPathText(dataFolder);
    } else {
        try {
            flow.StartupLookup();
        } catch (const std::exception& e) {
            view.ClearBar();
            std::cerr << "skarnveil-maps: " << InstallTexts::kException << ": "
                      << DisplayText(e.what()) << "\n";
            return 2;
        }
        if (view.PathText().empty()) {
            view.ClearBar();
            ReportNoGameIn(FileSystem().WinePrefix());
            return 2;
        }
    }
    TInstallResult result = flow.InstallMaps();
    // The view's destructor clears the bar too, but only after the failure below has been written.
    view.ClearBar();
    switch (result) {
    case irInstalled: return 0;
    case irInstalledWithFailures: return 1;
    // A pack without maps gives its reason like a failure but exits with 1, as the syntax note
    // says.
    case irNoMaps: ReportFailure(flow.FailureReason()); return 1;
    default: ReportFailure(flow.FailureReason()); return 2;
    }
}
