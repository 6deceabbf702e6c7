/*
 * Turns the program's arguments into one command call and its result into the exit status.
 * RunCommand picks the command, and CheckStandardOutput then flushes what it printed. Lost output
 * turns even a successful status into 2.
 */
#include "app/CommandLine.h"

#include "app/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {


void PrintHelp(std::ostream& out) {
    out << "Usage: skarnveil-maps [COMMAND] [OPTIONS]\n"
           "Installs Skarnveil map packs (zip archives) into the game's folder.\n"
           "\n"
           "Without a command the installer window opens.\n"
           "\n"
           "Commands:\n"
           "  install [ARCHIVE] [--game-dir DIR] [--wine-prefix DIR]\n"
           "                      install a map pack without the window\n"
           "  list [--tsv] ARCHIVE\n"
           "                      list the entries of a zip archive\n"
           "  extract ARCHIVE [MASK ...] [-d DIR] [--restore-paths] [--password-file FILE]\n"
           "                      extract the entries that fit a mask\n"
           "  test ARCHIVE [--password-file FILE]\n"
           "                      check every entry of a zip archive\n"
           "  split ARCHIVE --volume-size SIZE\n"
           "                      rewrite an archive as a spanned set\n"
           "\n"
           "Options:\n"
           "  --help              show this help\n"
           "  --version           show the version\n";
}

// Output that did not reach standard output (a full disk, a closed pipe) is a failure:
// a listing cut short must not pass for a complete one.
int CheckStandardOutput(int status) {
    // stdout first: flushing std::cout flushes it too and would lose the error number.
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    // Saved at once, because the calls that follow may overwrite errno.
    int error = errno;
    std::cout.flush();
    // ferror also catches a write that failed earlier, when the last flush had nothing left to
    // report. The error number may then be 0, and the message falls back to "write error".
    if (flushed && !std::ferror(stdout) && std::cout.good()) return status;
    std::cerr << "skarnveil-maps: standard output: "
              << (error != 0 ? std::strerror(error) : "write error") << "\n";
    return 2;
}

int RunCommand(int argc, char** argv) {
    // Help and version are recognised only as the first argument; after a command name they are
    // passed to that command.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintHelp(std::cout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "skarnveil-maps " << SKARNVEIL_VERSION << "\n";
        return 0;
    }
    // Must come before argv[1] is used below: with argc 1 there is no command to read.
    if (argc < 2) return RunWindow(argc, argv);
    std::string command = argv[1];
    // Drops the program and command names: "list --tsv a.zip" passes "--tsv" and "a.zip", and
    // "list" alone passes an empty vector.
    TArguments args(argv + 2, argv + argc);
    if (command == "install") return RunInstallCommand(args);
    if (command == "list") return RunListCommand(args);
    if (command == "extract") return RunExtractCommand(args);
    if (command == "test") return RunTestCommand(args);
    if (command == "split") return RunSplitCommand(args);
    // An archive named without a command also ends here, as an unknown command.
    std::cerr << "skarnveil-maps: unknown command '" << command << "'; see --help\n";
    return 2;
}

} // namespace

int RunCommandLine(int argc, char** argv) {
    return CheckStandardOutput(RunCommand(argc, argv));
}
