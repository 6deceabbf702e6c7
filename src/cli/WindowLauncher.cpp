// The command-line program opens the window by starting the window program, so that the
// command line itself never loads the toolkit.
#include "cli/Commands.h"
#include "cli/ErrorLine.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"

#include <cstring>
#include <iostream>

bool IsPackFile(const std::string& argument) {
    if (argument.empty()) return false;
    try {
        return FileSystem().FileExists(
            TFileSystem::FromHostPath(FileSystem().AbsoluteHostPath(argument)));
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// What to run instead of the window, with the pack when one was given.
std::string InsteadText(int argc, char** argv) {
    std::string command = argc >= 2 ? "skarnveil-maps install " + std::string(argv[1])
                                     : "skarnveil-maps install [ARCHIVE] [--game-dir DIR]";
    return "use '" + command + "' instead";
}

} // namespace

int RunWindow(int argc, char** argv) {
    if (!HasDisplay()) {
        ErrorLine() << "no display to open the window on; " << InsteadText(argc, argv) << "\n";
        return 2;
    }
    std::string program = FindCompanionProgram(SKARNVEIL_WINDOW_PROGRAM);
    if (program.empty()) {
        ErrorLine() << "the window (" << SKARNVEIL_WINDOW_PROGRAM << ") is not installed; "
                    << InsteadText(argc, argv) << "\n";
        return 2;
    }
    // The pack is never taken for an option of the window program, whatever its name.
    std::vector<std::string> arguments{program};
    if (argc > 1) arguments.emplace_back("--");
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    int error = ExecuteProgram(program, arguments);
    ErrorLine() << "cannot start " << program << ": " << std::strerror(error) << "\n";
    return 2;
}
