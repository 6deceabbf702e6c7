#include "app/ConsoleView.h"

#include "base/DisplayText.h"

#include <algorithm>
#include <ostream>

namespace {
constexpr int kBarWidth = 40;
}

TConsoleView::TConsoleView(std::string archive, std::ostream& out, std::ostream& err, bool showBar)
    : archive_(std::move(archive)), out_(out), err_(err), showBar_(showBar) {}

TConsoleView::~TConsoleView() {
    ClearBar();
}

void TConsoleView::LogLine(const std::string& line) {
    ClearBar();
    out_ << DisplayText(line) << "\n" << std::flush;
}

void TConsoleView::SetProgress(int progress) {
    progress = std::clamp(progress, 0, 100);
    if (!showBar_ || progress == shown_) return;
    shown_ = progress;
    int filled = progress * kBarWidth / 100;
    err_ << "\r[" << std::string(static_cast<size_t>(filled), '#')
         << std::string(static_cast<size_t>(kBarWidth - filled), '.') << "] " << progress << "%"
         << std::flush;
    barShown_ = true;
}

void TConsoleView::ClearBar() {
    if (!barShown_) return;
    err_ << "\r\033[K" << std::flush;
    barShown_ = false;
    shown_ = -1;
}

bool TConsoleView::RunFileDialog(std::string& chosenName) {
    chosenName = archive_;
    return true;
}
