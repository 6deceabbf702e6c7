#include "app/Commands.h"

#include <iostream>

int RunInstallCommand(const TArguments&) {
    std::cerr << "skarnveil-maps: 'install' is not available yet in this build; see --help\n";
    return 2;
}
