/*
 * Drives the installer through its view. At start-up the folder found is shown and an interrupted
 * install there is rolled back; later the button asks for a pack and hands it to InstallPack with
 * the path field's text. The outcome is kept in last_, which the accessors read until the next run
 * replaces it.
 */
#include "window/InstallForm.h"

#include "install/GameLookup.h"
#include "install/InstallTexts.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "components/UnZipper.h"

namespace {

// Ties the busy cursor to a scope, so that it is restored on an exception as well as on a normal
// return.
class TCursorRestore {
  public:
    explicit TCursorRestore(TInstallFormView& view) : view_(view) { view_.ShowBusyCursor(); }
    ~TCursorRestore() { view_.RestoreCursor(); }

  private:
    TInstallFormView& view_;
};

} // namespace

const std::vector<std::string>& GuideLines() {
    static const std::vector<std::string> lines = {
        "How to install new maps for Skarnveil",
        std::string(54, '-'),
        "Write your Skarnveil path in the above field, if this program did not",
        "found it. Something like this :",
        "  ",
        "   \"Program...\\Skarnveil...\\data\\\". ",
        "",
        "Then push the button \"Install\" and browse for the downloaded",
        "file \"All_In_One.zip\". When it is found the program will install",
        "and extract all maps in correct folders.",
        "",
        "Have fun",
        "Brannock",
    };
    return lines;
}

TInstallForm::TInstallForm(TInstallFormView& view) : view_(view) {
    unzip_ = std::make_unique<TAbUnZipper>(nullptr);
    unzip_->SetName("Unzip");
    // The callback holds this and uses the view, so the view must stay alive as long as the
    // unzipper can report progress.
    unzip_->OnArchiveProgress = [this](void*, uint8_t progress, bool&) {
        view_.SetProgress(progress);
    };
    unzip_->BeginLoading();
    try {
        unzip_->SetFileName(InstallTexts::kDefaultArchive);
    } catch (const std::exception&) {
        // An unreadable pack in the working folder must not keep the installer from
        // starting; the install button opens the file the user chooses.
    }
    unzip_->Loaded();
}

// Defined here, where TAbUnZipper is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TInstallForm::~TInstallForm() = default;

void TInstallForm::StartupLookup(const std::string& winePrefix) {
    const std::string folder = LookUpGameDataFolder(winePrefix, view_);
    if (folder.empty()) return;
    view_.SetPathText(folder);
    // What a kill or a power cut left of an install is undone before the player installs.
    try {
        if (!IsHostFolder(folder)) return;
        TPackStore store(folder);
        // Asked before locking, so a folder with nothing to undo is never locked. When there is
        // something, the lock is held until the last line is logged and is released before the
        // store it was made from.
        if (!NeedsRecovery(store)) return;
        TFolderLock lock(store.DataHandle(), true, {}, {});
        for (const std::string& line : RecoverInterrupted(store)) view_.LogLine(line);
    } catch (const std::exception& e) {
        // A failed recovery is only logged; the path already shown stays in the field.
        view_.LogLine(e.what());
    }
}

TInstallResult TInstallForm::InstallMaps() {
    // Cleared first, so a cancelled file chooser does not leave the previous run's counts and
    // failure reason showing.
    last_ = {};
    view_.SetProgress(0);
    view_.SetDialogInitialFolder(view_.PathText());
    std::string chosen;
    if (!view_.RunFileDialog(chosen)) {
        view_.LogLine(FormTexts::kNotInstalled);
        last_.result = irNotInstalled;
        return last_.result;
    }
    TCursorRestore cursor(view_);
    last_ = InstallPack(chosen, view_.PathText(), options_, view_);
    return last_.result;
}
