#include "app/Commands.h"

#include <iostream>

int RunSplitCommand(const TArguments&) {
    std::cerr << "skarnveil-maps: 'split' is not available yet in this build; see --help\n";
    return 2;
}
