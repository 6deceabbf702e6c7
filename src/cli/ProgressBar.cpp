/*
 * Draws a progress bar over itself on one terminal line. Show skips calls that would change
 * nothing or come before showFrom_, and Clear wipes the line, as does the destructor. Both do
 * nothing to the stream when the bar is disabled.
 */
#include "cli/ProgressBar.h"

#include "base/DisplayText.h"
#include "platform/Terminal.h"

#include <algorithm>
#include <iostream>

namespace {

constexpr int kBarWidth = 40;
constexpr size_t kLabelWidth = 30;

// The label's end fits the line: the name of a file says most at its end.
std::string FittedLabel(const std::string& label) {
    std::string text = DisplayText(label);
    if (text.size() <= kLabelWidth) return text;
    // Keeps the last 27 bytes, leaving three for the dots: a 40-byte text is cut at 13, or
    // slightly later within a multi-byte character.
    size_t cut = text.size() - (kLabelWidth - 3);
    // Cut at a character's start.
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    return "..." + text.substr(cut);
}

} // namespace

TProgressBar::TProgressBar(std::chrono::milliseconds delay)
    : TProgressBar(std::cerr, StandardErrorIsTerminal(), delay) {}

TProgressBar::TProgressBar(std::ostream& out, bool enabled, std::chrono::milliseconds delay)
    : out_(out), enabled_(enabled), showFrom_(std::chrono::steady_clock::now() + delay) {}

TProgressBar::~TProgressBar() {
    Clear();
}

void TProgressBar::Show(int percent, const std::string& label) {
    if (!enabled_) return;
    percent = std::clamp(percent, 0, 100);
    if (shown_ && percent == lastPercent_ && label == lastLabel_) return;
    // The delay holds back only the first drawing; after a Clear it has already passed.
    if (!shown_ && std::chrono::steady_clock::now() < showFrom_) return;
    lastPercent_ = percent;
    lastLabel_ = label;
    // Rounded down, so 99% fills 39 of 40 and only 100% fills the bar.
    int filled = percent * kBarWidth / 100;
    out_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << percent << "%";
    if (!label.empty()) out_ << " " << FittedLabel(label);
    // The rest of an earlier, longer line goes.
    out_ << "\033[K" << std::flush;
    shown_ = true;
}

void TProgressBar::Clear() {
    if (!shown_) return;
    out_ << "\r\033[K" << std::flush;
    shown_ = false;
    lastPercent_ = -1;
}
