// The task-modal message box: a question with OK, or OK and Cancel. The window installs
// a dialog; the command line asks on its terminal; tests install a scripted answerer.
#pragma once

#include <memory>
#include <string>

class TUserPrompt {
  public:
    enum TButtons { bsOk, bsOkCancel };
    virtual ~TUserPrompt() = default;
    // True for OK, false for Cancel.
    virtual bool Ask(const std::string& caption, const std::string& text, TButtons buttons) = 0;
};

// The prompt in use; by default one that answers Cancel (nobody to ask).
TUserPrompt& UserPrompt();
// Installs a prompt for the rest of the run (or until the next call); null restores the default.
void SetUserPrompt(std::shared_ptr<TUserPrompt> prompt);
