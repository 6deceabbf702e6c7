// The commands of the program's command line, one file each. Each takes the arguments
// after its name and returns the process exit status.
#pragma once

#include <string>
#include <vector>

using TArguments = std::vector<std::string>;

int RunInstallCommand(const TArguments& args);
int RunListCommand(const TArguments& args);
int RunExtractCommand(const TArguments& args);
int RunTestCommand(const TArguments& args);
int RunSplitCommand(const TArguments& args);
// Starts the window program; returns 2 with a one-line message when there is no display
// or no window program.
int RunWindow(int argc, char** argv);
