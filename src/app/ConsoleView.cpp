#include "app/ConsoleView.h"

#include "base/DisplayText.h"
#include "platform/Terminal.h"

#include <algorithm>
#include <iostream>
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

void TConsoleView::FolderReady(TMapFolder folder, const std::string& hostPath, bool created) {
    const char* what = folder == TMapFolder::Data ? "data" : "worlds";
    LogLine(std::string(created ? "Created the " : "Using the existing ") + what + " folder " +
            hostPath);
}

bool TConsoleView::CanAskPassword() const {
    return hasFilePassword_ || StandardInputIsTerminal();
}

bool TConsoleView::AskPassword(const std::string& pack, std::string& password) {
    if (hasFilePassword_) {
        // The file has one answer: a wrong one is not worth asking again.
        if (filePasswordGiven_) return false;
        filePasswordGiven_ = true;
        password = filePassword_;
        return true;
    }
    if (!StandardInputIsTerminal()) return false;
    ClearBar();
    err_ << "Password for " << DisplayText(pack) << ": " << std::flush;
    password = ReadLineUnechoed(std::cin);
    err_ << "\n" << std::flush;
    return true;
}
