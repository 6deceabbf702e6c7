#include "app/Commands.h"

#include <iostream>

int RunTestCommand(const TArguments&) {
    std::cerr << "skarnveil-maps: 'test' is not available yet in this build; see --help\n";
    return 2;
}
