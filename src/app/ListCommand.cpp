#include "app/Commands.h"

#include <iostream>

int RunListCommand(const TArguments&) {
    std::cerr << "skarnveil-maps: 'list' is not available yet in this build; see --help\n";
    return 2;
}
