/*
 * Keeps one prompt for the whole process, made on first use, which callers borrow and
 * SetUserPrompt replaces.
 */
#include "platform/UserPrompt.h"

namespace {

class TNobodyToAsk : public TUserPrompt {
  public:
    bool Ask(const std::string&, const std::string&, TButtons) override { return false; }
};

std::shared_ptr<TUserPrompt>& Current() {
    static std::shared_ptr<TUserPrompt> current = std::make_shared<TNobodyToAsk>();
    return current;
}

} // namespace

// The reference shares no ownership: replacing the prompt may destroy the object behind it.
TUserPrompt& UserPrompt() {
    return *Current();
}

void SetUserPrompt(std::shared_ptr<TUserPrompt> prompt) {
    Current() = prompt ? std::move(prompt) : std::make_shared<TNobodyToAsk>();
}
