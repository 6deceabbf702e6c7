/*
 * Puts a message or question to the user over a pair of streams: those given to the constructor,
 * or else a terminal opened anew for each call. Ask picks the streams, and AskOn holds the
 * dialogue on them.
 */
#include "cli/TerminalPrompt.h"

#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>

namespace {

// Lowers ASCII letters only and trims both ends, so " Yes\r" becomes "yes". A blank line becomes
// empty and so counts as Enter.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t first = text.find_first_not_of(" \t\r");
    size_t last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

bool TTerminalPrompt::Ask(const std::string& caption, const std::string& text, TButtons buttons) {
    if (in_ && out_) return AskOn(*in_, *out_, caption, text, buttons);
    std::fstream tty("/dev/tty", std::ios::in | std::ios::out);
    if (!tty) {
        if (buttons == bsOk) {
            std::cerr << caption << ": " << text << "\n";
            return true;
        }
        return false; // nobody to ask
    }
    return AskOn(tty, tty, caption, text, buttons);
}

bool TTerminalPrompt::AskOn(std::istream& in, std::ostream& out, const std::string& caption,
                            const std::string& text, TButtons buttons) {
    out << caption << ": " << text << "\n";
    if (buttons == bsOk) {
        out << "Press Enter to continue. " << std::flush;
        std::string line;
        // The result is ignored because end of input and Enter lead to the same answer.
        std::getline(in, line);
        return true;
    }
    for (;;) {
        out << "OK or Cancel? [O/c] " << std::flush;
        std::string line;
        // End of input has to leave the loop, which would otherwise ask forever; it counts as
        // Cancel.
        if (!std::getline(in, line)) return false;
        std::string answer = Lower(line);
        // Enter takes the default button, which is OK.
        if (answer.empty() || answer == "o" || answer == "ok" || answer == "y" || answer == "yes")
            return true;
        if (answer == "c" || answer == "cancel" || answer == "n" || answer == "no") return false;
    }
}

void InstallTerminalPrompt() {
    SetUserPrompt(std::make_shared<TTerminalPrompt>());
}
