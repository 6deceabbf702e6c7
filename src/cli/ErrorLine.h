// How the command line reports a failure: a line on standard error after the program's
// name. ErrorLine is the one place that writes "skarnveil-maps: "; the caller writes the
// rest of the line and its end.
#pragma once

#include <iosfwd>

std::ostream& ErrorLine();
// The same on another stream (a view that writes to the one it was given).
std::ostream& ErrorLine(std::ostream& err);
