// The installer window: the path field, the install and cancel buttons, the log, the
// guide and the gauge, in a layout that grows with the window. It only shows what the
// installation reports; the form's flow (InstallForm.h) runs on a worker thread, so the window repaints and can cancel while it runs. A pack can be
// given on the command line or dropped on the window.
#pragma once

#include "discovery/GameLocator.h"
#include "window/InstallForm.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QThread;
class TGauge;
class TPathEdit;

class TfmMain : public QWidget, public TInstallFormView {
    Q_OBJECT
  public:
    // Builds the controls, opens the default pack when it is in the working folder, then
    // runs the start-up lookup of the game folder: in winePrefix when one is given
    // ($WINEPREFIX by default), else in every prefix the game is found in (a list to
    // choose from when there are several; the choice is remembered for the next start).
    explicit TfmMain(QWidget* parent = nullptr);
    TfmMain(const std::string& winePrefix, QWidget* parent);
    ~TfmMain() override;

    // Runs the prepared file dialog; tests replace it. Returns false when cancelled.
    using TFileChooser = std::function<bool(QFileDialog& dialog, QString& chosen)>;
    void SetFileChooser(TFileChooser chooser) { fileChooser_ = std::move(chooser); }
    // Asks OK or Cancel before a pack from outside is installed; tests replace it.
    using TConfirmer = std::function<bool(const QString& question)>;
    void SetConfirmer(TConfirmer confirmer) { confirmer_ = std::move(confirmer); }
    // Asks an encrypted pack's password without echo, the prompt naming the pack (and
    // the tries left after a wrong one); false when the user gave up.
    using TPasswordAsker = std::function<bool(const QString& prompt, QString& password)>;
    void SetPasswordAsker(TPasswordAsker asker) { passwordAsker_ = std::move(asker); }
    // Asks for a folder (Browse...); false when cancelled. Tests replace it.
    using TFolderChooser = std::function<bool(QString& folder)>;
    void SetFolderChooser(TFolderChooser chooser) { folderChooser_ = std::move(chooser); }
    // Shows a failure with the warning icon; tests replace it.
    using TWarningShower = std::function<void(const QString& text)>;
    void SetWarningShower(TWarningShower shower) { warningShower_ = std::move(shower); }

    // Told, on the installation's thread, before each entry is extracted; tests watch it.
    using TEntryWatcher = std::function<void(const std::string& entryName)>;
    void SetEntryWatcher(TEntryWatcher watcher) { entryWatcher_ = std::move(watcher); }

    TInstallForm& Flow() { return *flow_; }
    // The prefix the game folder was looked up in; empty when none was.
    const std::string& WinePrefix() const { return winePrefix_; }

    // Installs pack (a host path) after the confirmation: the flow runs as from the button,
    // the pack standing in for the file dialog's answer.
    void OpenPack(const QString& pack);
    bool IsInstalling() const { return worker_ != nullptr; }

    // --- TInstallFormView ---
    std::string PathText() const override;
    void SetPathText(const std::string& text) override;
    void LogLine(const std::string& line) override;
    void SetProgress(int progress) override;
    void ShowBusyCursor() override;
    void RestoreCursor() override;
    void SetDialogInitialFolder(const std::string& folder) override;
    bool RunFileDialog(std::string& chosenName) override;
    // Why the installation failed: logged at once, shown in a warning box when it ends.
    void ShowFailure(const std::string& reason) override;
    // An encrypted pack's password, asked in a dialog without echo on the GUI thread.
    bool CanAskPassword() const override { return true; }
    bool AskPassword(const std::string& pack, const std::string& hint,
                     std::string& password) override;
    bool ConfirmChanges(const std::string& pack, const std::vector<std::string>& lines) override;
    void EntryStarting(const std::string& entryName) override;
    bool CancelRequested() const override { return cancelRequested_; }

    QLabel* Label1;
    TGauge* gaZips;
    QPushButton* buInstall;
    QPushButton* buCancel;
    // Picks the game's folder; the field then shows the Data folder it means.
    QPushButton* buBrowse;
    // Shown while the field holds the folder found in the registry (read-only then).
    QPushButton* buChange;
    // Opens the installed packs.
    QPushButton* buPacks;
    TPathEdit* stPath;
    QPlainTextEdit* meLog;
    QPlainTextEdit* meGuide;
    QFileDialog* odZips;
    // The prefixes the game was found in; shown only when there are several.
    QComboBox* cbGames;
    // Opens the installed packs, with Uninstall.
    QAction* acPacks;
    // The row of buttons under the path; more buttons go here.
    QHBoxLayout* buttonRow;

  signals:
    // After every installation the button or a pack started, with its TInstallResult.
    void installationFinished(int result);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private slots:
    void buInstallClick();
    void buCancelClick();
    void cbGamesChange(int index);
    void buBrowseClick();
    void buChangeClick();

  private:
    void BuildLayout();
    void FormCreate();
    void LookUpIn(const std::string& prefix);
    void OfferGames();
    void StartInstallation();
    void FinishInstallation(TInstallResult result);
    void SetInstalling(bool installing);
    // The field shows the registry's folder (read-only, Change... offered) or an editable one.
    void ShowRegistryFolder(bool shown);
    void ShowWarning(const QString& text);
    bool AskPasswordInDialog(const QString& prompt, std::string& password);

    std::unique_ptr<TInstallForm> flow_;
    std::string winePrefix_;
    std::vector<TGameInstall> games_;
    TFileChooser fileChooser_;
    TConfirmer confirmer_;
    TPasswordAsker passwordAsker_;
    TWarningShower warningShower_;
    TFolderChooser folderChooser_;
    bool registryFolderShown_ = false;
    TEntryWatcher entryWatcher_;
    bool busyCursorShown_ = false;
    // The pack from outside that answers the next file dialog.
    QString pendingPack_;
    QThread* worker_ = nullptr;
    std::atomic<bool> cancelRequested_ = false;
    // Set when the flow reported its failure's reason itself.
    std::atomic<bool> failureShown_ = false;
    bool closeWhenFinished_ = false;
};
