#include "cli/ErrorLine.h"

#include <iostream>

std::ostream& ErrorLine() {
    return std::cerr << "skarnveil-maps: ";
}
