/*
 * Picks what to run from the first argument and turns the outcome into the exit status. RunCommand
 * answers the help and version options itself, opens the window when there is no argument, and
 * otherwise looks the name up in kCommands. Whatever status comes back passes through
 * CheckStandardOutput, which replaces it with 2 when output was lost.
 */
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/ErrorLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// The syntax is held as a function, so the table can be constexpr although an object such as
// ExtractSyntax's is built on its first call.
struct TCommand {
    const TCommandSyntax& (*syntax)();
    int (*run)(const TParsedArguments&);
};

// The help lists the commands in this order.
constexpr TCommand kCommands[] = {
    {InstallSyntax, RunInstallCommand}, {ListSyntax, RunListCommand},
    {ExtractSyntax, RunExtractCommand}, {TestSyntax, RunTestCommand},
    {SplitSyntax, RunSplitCommand},     {LocateSyntax, RunLocateCommand},
    {InstalledSyntax, RunInstalledCommand}, {UninstallSyntax, RunUninstallCommand},
    {VerifySyntax, RunVerifyCommand},
};

void PrintHelp(std::ostream& out) {
    out << "Usage: skarnveil-maps [COMMAND] [OPTIONS]\n"
           "Installs Skarnveil map packs (zip archives) into the game's folder.\n"
           "\n"
           "Without a command the installer window opens.\n"
           "\n"
           "Commands:\n";
    const std::string program = "skarnveil-maps ";
    for (const TCommand& command : kCommands) {
        const TCommandSyntax& syntax = command.syntax();
        // Cuts the 15 characters of the program's name off the usage line, which must therefore
        // begin with them.
        out << "  " << syntax.UsageLine().substr(program.size()) << "\n"
            << "                      " << syntax.Summary() << "\n";
    }
    out << "\n"
           "Options:\n"
           "  --help              show this help (COMMAND --help: the command's)\n"
           "  --version           show the version\n"
           "\n"
           "An ARCHIVE of - is read from standard input.\n"
           "Exit status: 0 all good, 1 some entries failed (locate: the game was not found),\n"
           "2 the archive or the arguments could not be used.\n";
}

// Output that did not reach standard output (a full disk, a closed pipe) is a failure:
// a listing cut short must not pass for a complete one.
int CheckStandardOutput(int status) {
    // stdout first: flushing std::cout flushes it too and would lose the error number.
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    // Kept before std::cout.flush(), which may change errno.
    int error = errno;
    std::cout.flush();
    // ferror also catches a write that failed earlier. Its error number may be gone by now, hence
    // the plain "write error".
    if (flushed && !std::ferror(stdout) && std::cout.good()) return status;
    ErrorLine() << "standard output: " << (error != 0 ? std::strerror(error) : "write error")
                << "\n";
    return 2;
}

int RunCommand(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintHelp(std::cout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "skarnveil-maps " << SKARNVEIL_VERSION << "\n";
        return 0;
    }
    if (argc < 2) return RunWindow(argc, argv);
    std::string name = argv[1];
    TArguments args(argv + 2, argv + argc);
    // Commands are looked up before files: a pack named "list" in the current folder opens the
    // window only as "./list".
    for (const TCommand& command : kCommands)
        if (command.syntax().Command() == name)
            return RunWithSyntax(command.syntax(), args, command.run);
    // A pack given alone, as a file manager's "Open with" does: the window installs it.
    if (argc == 2 && IsPackFile(name)) return RunWindow(argc, argv);
    ErrorLine() << "unknown command '" << name << "' (see 'skarnveil-maps --help')\n";
    return 2;
}

} // namespace

int RunCommandLine(int argc, char** argv) {
    return CheckStandardOutput(RunCommand(argc, argv));
}
