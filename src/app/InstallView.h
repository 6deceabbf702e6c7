// What the installation flow needs of a window: the path text, the log, the gauge, the
// cursor and the file chooser. The Qt window and the command line each provide one;
// tests use a fake. Paths here are host paths, as the user sees them.
//
// The flow reports facts (a folder made or found, the maps written, why it failed); each
// view words them: the defaults keep the window's log texts, the command line says them
// the Linux way.
#pragma once

#include <string>

enum class TMapFolder { Data, Worlds };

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

    // A map folder is there: hostPath is where, created whether this run made it.
    virtual void FolderReady(TMapFolder folder, const std::string& hostPath, bool created);
    // The last line of an install: count map files written into the Data folder.
    virtual void MapsInstalled(int count, const std::string& dataFolder);
    // Why the installation failed (after the flow's own failure line).
    virtual void ShowFailure(const std::string& reason);

    // The password of an encrypted pack. CanAskPassword says whether asking can get an
    // answer at all (a dialog, a terminal, a password file); AskPassword asks once more
    // after a wrong answer and returns false when there is nothing more to try. The
    // answer is never logged.
    virtual bool CanAskPassword() const { return false; }
    virtual bool AskPassword(const std::string& pack, std::string& password);
};
