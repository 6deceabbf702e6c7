#include "platform/Terminal.h"

#include <csignal>
#include <istream>
#include <iterator>
#include <termios.h>
#include <unistd.h>

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

namespace {

// The terminal's settings and the signals' actions while a line is read unechoed: a
// signal that comes then gives the echo back before its own action (the process's, else
// the default one that ends it).
termios gEchoed{};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPrevious[std::size(kEndingSignals)] = {};

extern "C" void RestoreEchoAndRaise(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gEchoed);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) ::sigaction(signal, &gPrevious[i], nullptr);
    // Blocked until this handler returns, then delivered with the action put back.
    ::raise(signal);
}

} // namespace

std::string ReadLineUnechoed(std::istream& in) {
    termios old{};
    const bool restore = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (restore) {
        gEchoed = old;
        struct sigaction restoring = {};
        restoring.sa_handler = RestoreEchoAndRaise;
        sigemptyset(&restoring.sa_mask);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &restoring, &gPrevious[i]);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(in, line);
    if (restore) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i)
            ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    }
    return line;
}
