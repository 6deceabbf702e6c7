/*
 * Prints log lines and a progress bar without mixing them: each line clears the bar first, and the
 * next SetProgress draws it again.
 */
#include "app/ConsoleView.h"

#include "base/DisplayText.h"

#include <ostream>

TConsoleView::TConsoleView(std::string archive, std::ostream& out, std::ostream& err, bool showBar)
    : archive_(std::move(archive)), out_(out), bar_(err, showBar) {}

TConsoleView::~TConsoleView() {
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

// Always accepts, answering with the archive given at construction.
bool TConsoleView::RunFileDialog(std::string& chosenName) {
    chosenName = archive_;
    return true;
}
