// What the installation flow needs of a window: the path text, the log, the gauge, the
// cursor and the file chooser. The Qt window and the command line each provide one;
// tests use a fake. Paths here are host paths, as the user sees them.
#pragma once

#include <string>

class TInstallView {
  public:
    virtual ~TInstallView() = default;

    virtual std::string PathText() const = 0;
    virtual void SetPathText(const std::string& text) = 0;
    // Appends one line at the end of the log.
    virtual void LogLine(const std::string& line) = 0;
    // The gauge clamps to 0..100.
    virtual void SetProgress(int progress) = 0;
    virtual void ShowBusyCursor() = 0;
    virtual void RestoreCursor() = 0;

    // The file chooser: its initial folder, then a modal run that gives the chosen file
    // (the default extension added when none was typed) or false when cancelled.
    virtual void SetDialogInitialFolder(const std::string& folder) = 0;
    virtual bool RunFileDialog(std::string& chosenName) = 0;
};
