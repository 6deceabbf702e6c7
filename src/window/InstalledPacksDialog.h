// The packs installed in the game's Data folder, newest first, each with its map count,
// time and state (from each map's size and time); the chosen one's maps and the files of
// the game and of other packs it replaced; a Verify button that reads its maps against
// their SHA-256, and an Uninstall button that asks first, then undoes the chosen one and
// says what it did.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <string>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TInstalledPacksDialog : public QDialog {
    Q_OBJECT
  public:
    // dataFolder: the host path of the game's Data folder (any case).
    TInstalledPacksDialog(const std::string& dataFolder, QWidget* parent = nullptr);

    // Asks OK or Cancel before a pack is uninstalled; tests replace it.
    using TConfirmer = std::function<bool(const QString& question)>;
    void SetConfirmer(TConfirmer confirmer) { confirmer_ = std::move(confirmer); }

    QListWidget* lbPacks;
    QPushButton* buVerify;
    QPushButton* buUninstall;
    QPlainTextEdit* meDetails;
    QPlainTextEdit* meResult;

  private slots:
    void buUninstallClick();
    void buVerifyClick();

  private:
    void Refresh();
    void ShowDetails(int row);

    std::string dataFolder_;
    TConfirmer confirmer_;
    QStringList details_;
};
