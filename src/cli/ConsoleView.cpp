/*
 * Shows an installation on two streams: log lines go to out_, while the progress bar, the password
 * question and failures go to err_. Both may be the same terminal, so a method that writes a line
 * takes the bar off first. A password comes from UsePassword's value or from the terminal, never
 * from both.
 */
#include "cli/ConsoleView.h"

#include "cli/ErrorLine.h"
#include "base/DisplayText.h"
#include "install/InstallTexts.h"
#include "platform/FolderFiles.h"
#include "platform/Terminal.h"

#include <iostream>

TConsoleView::TConsoleView(std::ostream& out, std::ostream& err, bool showBar)
    : out_(out), err_(err), bar_(err, showBar) {}

TConsoleView::~TConsoleView() {
    // A bar left standing would share its terminal line with whatever is written next.
    ClearBar();
}

void TConsoleView::LogLine(const std::string& line) {
    ClearBar();
    out_ << DisplayText(line) << "\n" << std::flush;
}

void TConsoleView::SetProgress(int progress) {
    bar_.Show(progress);
}

void TConsoleView::ClearBar() {
    bar_.Clear();
}

void TConsoleView::FolderReady(TMapFolder folder, const std::string& hostPath, bool created) {
    const char* what = folder == TMapFolder::Data ? "data" : "worlds";
    LogLine(std::string(created ? "Created the " : "Using the existing ") + what + " folder " +
            hostPath);
}

bool TConsoleView::CanAskPassword() const {
    return hasFilePassword_ || StandardInputIsTerminal();
}

void TConsoleView::ShowFailure(const std::string& reason) {
    ClearBar();
    // Brings out what is still buffered for out_, so that the reason appears after it.
    out_ << std::flush;
    ErrorLine(err_) << DisplayText(reason) << "\n" << std::flush;
}

bool TConsoleView::AskPassword(const std::string& pack, const std::string& hint,
                               std::string& password) {
    // A password from the file settles the matter: the terminal is not asked even when there is
    // one.
    if (hasFilePassword_) {
        // The file has one answer: a wrong one is not worth asking again.
        if (filePasswordGiven_) return false;
        filePasswordGiven_ = true;
        password = filePassword_;
        return true;
    }
    if (!StandardInputIsTerminal()) return false;
    ClearBar();
    if (!hint.empty()) err_ << DisplayText(hint) << "\n";
    err_ << "Password for " << DisplayText(pack) << ": " << std::flush;
    password = ReadLineUnechoed(std::cin);
    err_ << "\n" << std::flush;
    // A signal ends the read (the echo is back on): the install is cancelled, not answered.
    if (CancelSignal() != 0) {
        // What was typed before the signal must not reach the caller as an answer.
        password.clear();
        return false;
    }
    return true;
}

bool TConsoleView::CancelRequested() const {
    return CancelSignal() != 0;
}

void TConsoleView::WaitingForStore(const std::string& dataFolder) {
    ClearBar();
    ErrorLine(err_) << DisplayText(WaitingLine(dataFolder)) << "\n" << std::flush;
}
