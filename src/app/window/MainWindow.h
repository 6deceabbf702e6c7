// The installer window: the path field, the install button, the log, the guide and the
// gauge at the places of the original form. It only shows what the installation flow
// reports; the flow itself lives in app/InstallFlow.
#pragma once

#include "app/GameLocator.h"
#include "app/InstallFlow.h"
#include "app/InstallView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TGauge;

class TfmMain : public QWidget, public TInstallView {
    Q_OBJECT
  public:
    // Builds the controls, opens the default pack when it is in the working folder, then
    // runs the start-up lookup of the game folder: in the file system's Wine prefix when
    // one is set, else in every prefix the game is found in (a list to choose from when
    // there are several; the choice is remembered for the next start).
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    // Runs the prepared file dialog; tests replace it. Returns false when cancelled.
    using TFileChooser = std::function<bool(QFileDialog& dialog, QString& chosen)>;
    void SetFileChooser(TFileChooser chooser) { fileChooser_ = std::move(chooser); }

    TInstallFlow& Flow() { return *flow_; }

    // --- TInstallView ---
    std::string PathText() const override;
    void SetPathText(const std::string& text) override;
    void LogLine(const std::string& line) override;
    void SetProgress(int progress) override;
    void ShowBusyCursor() override;
    void RestoreCursor() override;
    void SetDialogInitialFolder(const std::string& folder) override;
    bool RunFileDialog(std::string& chosenName) override;

    QLabel* Label1;
    TGauge* gaZips;
    QPushButton* buInstall;
    QLineEdit* stPath;
    QPlainTextEdit* meLog;
    QPlainTextEdit* meGuide;
    QFileDialog* odZips;
    // The prefixes the game was found in; shown only when there are several.
    QComboBox* cbGames;
    // Opens the installed packs, with Uninstall.
    QAction* acPacks;

  private slots:
    void buInstallClick();
    void cbGamesChange(int index);

  private:
    void FormCreate();
    void LookUpIn(const std::string& prefix);
    void OfferGames();

    std::unique_ptr<TInstallFlow> flow_;
    std::vector<TGameInstall> games_;
    TFileChooser fileChooser_;
    bool busyCursorShown_ = false;
};
