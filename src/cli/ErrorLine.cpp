/*
 * Begins a failure line and returns the stream for the rest.
 */
#include "cli/ErrorLine.h"

#include <iostream>

std::ostream& ErrorLine() {
    return ErrorLine(std::cerr);
}

std::ostream& ErrorLine(std::ostream& err) {
    return err << "skarnveil-maps: ";
}
