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
#include <vector>

enum class TMapFolder { Data, Worlds };

class TInstallObserver {
  public:
    virtual ~TInstallObserver() = default;

    // Appends one line at the end of the log.
    virtual void LogLine(const std::string& line) = 0;
    // The gauge clamps to 0..100.
    virtual void SetProgress(int progress) = 0;

    // A map folder is there: hostPath is where, created whether this run made it. Said
    // once the first map is written, so a failure before says nothing of folders.
    virtual void FolderReady(TMapFolder folder, const std::string& hostPath, bool created);
    // The last line of an install: count map files written into the Data folder.
    virtual void MapsInstalled(int count, const std::string& dataFolder);
    // The last line of an install that installed nothing ("Nothing installed: REASON"),
    // after the installation's own failure line.
    virtual void ShowFailure(const std::string& reason);
    // What the install is about to change beyond adding maps, said before anything is
    // written: an update's added, replaced and removed maps, the files of the game and
    // of other packs it replaces. False stops the install (nothing written). The default
    // logs the lines and goes on.
    virtual bool ConfirmChanges(const std::string& pack, const std::vector<std::string>& lines);

    // The password of an encrypted pack. CanAskPassword says whether asking can get an
    // answer at all (a dialog, a terminal, a password file); AskPassword asks for pack's
    // password, hint empty the first time and "Wrong password for PACK (N tries left)"
    // after a wrong answer; it returns false when the player gives up (the install is
    // cancelled) or there is nothing more to try. The answer is never logged.
    virtual bool CanAskPassword() const { return false; }
    // Whether a wrong answer is worth asking again (not for a password file).
    virtual bool CanRetryPassword() const { return CanAskPassword(); }
    virtual bool AskPassword(const std::string& pack, const std::string& hint,
                             std::string& password);

    // An entry of the pack is about to be extracted (entryName as stored).
    virtual void EntryStarting(const std::string& entryName) { (void)entryName; }

    // Another install or uninstall holds the Data folder: said once, after a second.
    virtual void WaitingForStore(const std::string& dataFolder);

    // Asked at every progress event of the engine: true stops the installation there, in
    // the middle of an entry too. Asked on the installation's thread and, while maps are
    // decoded on other threads, on a watching thread: it must only read a flag.
    virtual bool CancelRequested() const { return false; }
};
