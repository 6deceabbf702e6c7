// The task-modal message box of the window: a Qt message box with OK, or OK and Cancel,
// shown on the GUI thread whichever thread asks.
#pragma once

#include "platform/UserPrompt.h"

class TMessageBoxPrompt : public TUserPrompt {
  public:
    bool Ask(const std::string& caption, const std::string& text, TButtons buttons) override;
};
