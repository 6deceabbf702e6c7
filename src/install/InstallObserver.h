// What an installation tells its front end and asks of it: log lines, the gauge, the map
// folders, the last line, a failure's reason, the password of an encrypted pack and
// whether the player cancelled. The window and the command line each provide one; tests
// use a fake. Paths here are host paths, as the user sees them.
//
// The installation reports facts (a folder made or found, the maps written, why it
// failed); each observer words them: the defaults keep the window's log texts, the
// command line says them the Linux way.
#pragma once

#include <string>

enum class TMapFolder { Data, Worlds };

class TInstallObserver {
  public:
    virtual ~TInstallObserver() = default;

    // Appends one line at the end of the log.
    virtual void LogLine(const std::string& line) = 0;
    // The gauge clamps to 0..100.
    virtual void SetProgress(int progress) = 0;

    // A map folder is there: hostPath is where, created whether this run made it.
    virtual void FolderReady(TMapFolder folder, const std::string& hostPath, bool created);
    // The last line of an install: count map files written into the Data folder.
    virtual void MapsInstalled(int count, const std::string& dataFolder);
    // Why the installation failed (after the installation's own failure line).
    virtual void ShowFailure(const std::string& reason);

    // The password of an encrypted pack. CanAskPassword says whether asking can get an
    // answer at all (a dialog, a terminal, a password file); AskPassword asks once more
    // after a wrong answer and returns false when there is nothing more to try. The
    // answer is never logged.
    virtual bool CanAskPassword() const { return false; }
    virtual bool AskPassword(const std::string& pack, std::string& password);

    // An entry of the pack is about to be extracted (entryName as stored).
    virtual void EntryStarting(const std::string& entryName) { (void)entryName; }

    // Another install or uninstall holds the Data folder: said once, after a second.
    virtual void WaitingForStore(const std::string& dataFolder);

    // Asked at every progress event of the engine: true stops the installation there, in
    // the middle of an entry too. Asked on the installation's thread and, while maps are
    // decoded on other threads, on a watching thread: it must only read a flag.
    virtual bool CancelRequested() const { return false; }
};
