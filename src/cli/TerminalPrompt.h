// The task-modal message box of the command line: the question is asked on the
// controlling terminal (not on standard input, which may carry data). Without a terminal
// an OK/Cancel question is answered Cancel; an OK-only message is shown on standard error.
#pragma once

#include "platform/UserPrompt.h"

#include <iosfwd>

class TTerminalPrompt : public TUserPrompt {
  public:
    // Asks on /dev/tty.
    TTerminalPrompt() = default;
    // Asks on the given streams (tests).
    TTerminalPrompt(std::istream& in, std::ostream& out) : in_(&in), out_(&out) {}

    bool Ask(const std::string& caption, const std::string& text, TButtons buttons) override;

  private:
    static bool AskOn(std::istream& in, std::ostream& out, const std::string& caption,
                      const std::string& text, TButtons buttons);

    std::istream* in_ = nullptr;
    std::ostream* out_ = nullptr;
};

// Makes a terminal prompt the process's prompt.
void InstallTerminalPrompt();
