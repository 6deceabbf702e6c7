/*
 * Asks the system whether the standard streams are terminals, and reads a line with the terminal's
 * echo switched off.
 */
#include "platform/Terminal.h"

#include <istream>
#include <termios.h>
#include <unistd.h>

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::string ReadLineUnechoed(std::istream& in) {
    termios old{};
    // This fails when standard input is not a terminal; the line is then read with no mode changed
    // or restored.
    const bool restore = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (restore) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(in, line);
    if (restore) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    return line;
}
