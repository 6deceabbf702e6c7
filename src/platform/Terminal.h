// The terminal the program was started from, when there is one.
#pragma once

#include <iosfwd>
#include <string>

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();
// A line of in, not echoed while it is typed (a password); the echo comes back after,
// also when a signal ends the process during the read.
std::string ReadLineUnechoed(std::istream& in);
