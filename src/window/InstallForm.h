// The installer form's flow over the installation call, without a toolkit: the start-up
// lookup that fills the path field, and the install button (the file chooser, then the
// chosen pack installed into the folder of the path field, under a busy cursor). The
// form's unzipper opens "All_In_One.zip" at once when it is in the working folder, as
// the form did. TfmMain is its view; tests use a fake.
#pragma once

#include "install/PackInstall.h"

#include <memory>
#include <string>
#include <vector>

class TAbUnZipper;

namespace FormTexts {
inline const char* const kNotInstalled = "Skarnveil maps not installed";
} // namespace FormTexts

// The thirteen lines of the guide beside the log.
const std::vector<std::string>& GuideLines();

// What the form adds to an installation's observer: the path field, the cursor and the
// file chooser. Paths are host paths, as the user sees them.
class TInstallFormView : public TInstallObserver {
  public:
    virtual std::string PathText() const = 0;
    virtual void SetPathText(const std::string& text) = 0;
    virtual void ShowBusyCursor() = 0;
    virtual void RestoreCursor() = 0;
    // The file chooser: its initial folder, then a modal run that gives the chosen file
    // (the default extension added when none was typed) or false when cancelled.
    virtual void SetDialogInitialFolder(const std::string& folder) = 0;
    virtual bool RunFileDialog(std::string& chosenName) = 0;
};

class TInstallForm {
  public:
    explicit TInstallForm(TInstallFormView& view);
    ~TInstallForm();

    // Shows the game's Data folder that the prefix's registry names (see GameLookup.h).
    void StartupLookup(const std::string& winePrefix);
    // The installation flow of the install button.
    TInstallResult InstallMaps();

    TAbUnZipper& Unzip() { return *unzip_; }
    TInstallOptions& Options() { return options_; }
    // The failure that ended the last installation (empty when none).
    const std::string& FailureReason() const { return last_.failureReason; }
    int FailedEntries() const { return last_.failedEntries; }
    // The map files the last installation wrote.
    int MapsInstalled() const { return last_.mapsInstalled; }
    // The last installation was cancelled (and undid itself).
    bool LastCancelled() const { return last_.cancelled; }
    bool LastUndidWrites() const { return last_.undidWrites; }

  private:
    TInstallFormView& view_;
    std::unique_ptr<TAbUnZipper> unzip_;
    TInstallOptions options_;
    TInstallOutcome last_;
};
