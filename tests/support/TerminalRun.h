// The program on a real pseudo-terminal (Python's pty), its questions answered as a player
// would type the answers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// Which output is a question: what the terminal showed since the last answer holds mark
// and ends (trailing blanks aside) in one of ends. With unechoed, each answer waits (up
// to 5 s) for the terminal's echo to go off, as a password's question turns it off right
// after asking.
struct TTerminalQuestions {
    std::string mark;
    std::vector<std::string> ends;
    bool unechoed = false;
};

struct TTerminalRun {
    int status = -1;              // the program's; 128 + N when signal N ended it
    std::string shown;            // what the terminal showed, CR LF as LF
    bool echoOffWhenAsked = true; // at every question answered
    bool echoOnAtEnd = false;     // as the terminal was left
};

// Runs argv (no shell) in folder, typing the next of answers at each question; the answer
// "INT" sends SIGINT instead, a question left without an answer kills the program, and so
// do 30 s without output.
TTerminalRun RunOnTerminal(const std::filesystem::path& folder,
                           const std::vector<std::string>& argv,
                           const std::vector<std::string>& answers,
                           const TTerminalQuestions& questions);

} // namespace testing_support
