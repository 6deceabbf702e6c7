/*
 * Drives a TConsoleView over two string streams, with the terminal reduced to a constructor flag.
 * Log lines must arrive in the first stream and the bar in the second.
 */
#include "cli/ConsoleView.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ConsoleViewTest, BarOnTerminalIsClearedBeforeEachLogLine) {
    std::ostringstream out, err;
    {
        TConsoleView view(out, err, true);
        view.SetProgress(0);
        view.SetProgress(50);
        view.SetProgress(50); // unchanged: not drawn again
        view.SetProgress(150);
        view.LogLine("New *.txt files extracted");
    }
    EXPECT_EQ(out.str(), "New *.txt files extracted\n");
    std::string bar = err.str();
    // Forty cells wide, so 50 fills 20; 150 is held at 100.
    EXPECT_NE(bar.find("\r[" + std::string(20, '#') + std::string(20, '.') + "] 50%"),
              std::string::npos);
    EXPECT_NE(bar.find("\r[" + std::string(40, '#') + "] 100%"), std::string::npos);
    EXPECT_EQ(bar.find("50%", bar.find("50%") + 1), std::string::npos);
    // Cleared before the log line, and nothing left behind at the end.
    EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K");
}

TEST(ConsoleViewTest, NoBarWithoutTerminal) {
    std::ostringstream out, err;
    TConsoleView view(out, err, false);
    view.SetProgress(70);
    EXPECT_EQ(err.str(), "");
}

} // namespace
