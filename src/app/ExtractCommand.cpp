#include "app/Commands.h"

#include <iostream>

int RunExtractCommand(const TArguments&) {
    std::cerr << "skarnveil-maps: 'extract' is not available yet in this build; see --help\n";
    return 2;
}
