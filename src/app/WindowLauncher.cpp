// The command-line program opens the window by starting the window program, so that the
// command line itself never loads the toolkit.
#include "app/Commands.h"
#include "platform/Program.h"

#include <cstring>
#include <iostream>

int RunWindow(int argc, char** argv) {
    const char* const instead = "use 'skarnveil-maps install [ARCHIVE] [--game-dir DIR]' instead";
    if (!HasDisplay()) {
        std::cerr << "skarnveil-maps: no display to open the window on; " << instead << "\n";
        return 2;
    }
    std::string program = FindCompanionProgram(SKARNVEIL_WINDOW_PROGRAM);
    if (program.empty()) {
        std::cerr << "skarnveil-maps: the window (" << SKARNVEIL_WINDOW_PROGRAM
                  << ") is not installed; " << instead << "\n";
        return 2;
    }
    std::vector<std::string> arguments{program};
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    int error = ExecuteProgram(program, arguments);
    std::cerr << "skarnveil-maps: cannot start " << program << ": " << std::strerror(error) << "\n";
    return 2;
}
