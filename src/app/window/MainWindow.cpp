/*
 * Builds the installer's fixed-size window and serves as the view that the installation flow
 * reports to. The constructor lays out the widgets, creates the flow with the window as its view,
 * and then looks for the game. That search either fills the path field from one Wine prefix,
 * offers several prefixes in a list, or asks the user to type the folder. The install button only
 * starts the flow, which comes back through the view methods for the path, the file dialog, the
 * log, the gauge and the cursor.
 */
#include "app/window/MainWindow.h"

#include "app/GameChoice.h"
#include "app/window/Gauge.h"
#include "app/window/InstalledPacksDialog.h"
#include "base/DisplayText.h"
#include "platform/FileSystem.h"
#include "platform/UserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// The form was drawn with "MS Sans Serif" and "Courier New"; these are their nearest
// equivalents on a Linux desktop, metric-compatible where one exists.
QFont SansFont(int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    // Sizes are in pixels, not points, so the text keeps fitting the fixed geometry whatever the
    // screen's resolution setting.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont MonoFont(int pixelSize) {
    QFont font;
    font.setFamilies({"Courier New", "Liberation Mono", "DejaVu Sans Mono"});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

TfmMain::TfmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("fmMain");
    setWindowTitle("Skarnveil maps");
    setWindowIcon(QIcon(":/skarnveil.png"));
    // The children are placed by absolute coordinates without a layout, so a change to this size
    // or to one widget means adjusting its neighbours by hand.
    setFixedSize(548, 453);
    setFont(SansFont(11));
    QPalette face = palette();
    // The window background takes the button colour of the current palette, so it follows the
    // desktop's theme.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Label1 = new QLabel("Path to Skarnveil folder", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(6, 8, 201, 13);

    gaZips = new TGauge(this);
    gaZips->setObjectName("gaZips");
    gaZips->setGeometry(6, 408, 537, 40);
    gaZips->SetForeColor(Qt::blue);
    gaZips->SetBackColor(Qt::yellow);
    gaZips->setFont(SansFont(16, true));

    buInstall = new QPushButton("&Install maps", this);
    buInstall->setObjectName("buInstall");
    buInstall->setGeometry(468, 24, 75, 25);

    // Editable, so that a game folder missing from the registry can be typed in, as the
    // guide asks.
    stPath = new QLineEdit(this);
    stPath->setObjectName("stPath");
    stPath->setGeometry(6, 24, 455, 25);
    stPath->setFont(SansFont(16));

    meLog = new QPlainTextEdit(this);
    meLog->setObjectName("meLog");
    meLog->setGeometry(6, 56, 536, 120);
    meLog->setReadOnly(true);
    meLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meLog->setFont(MonoFont(13));

    meGuide = new QPlainTextEdit(this);
    meGuide->setObjectName("meGuide");
    meGuide->setGeometry(6, 184, 536, 216);
    meGuide->setReadOnly(true);
    meGuide->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meGuide->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meGuide->setFont(MonoFont(13));
    QStringList guide;
    for (const auto& line : GuideLines()) guide << QString::fromStdString(line);
    meGuide->setPlainText(guide.join('\n'));

    setTabOrder(stPath, buInstall);
    setTabOrder(buInstall, meLog);
    setTabOrder(meLog, meGuide);

    odZips = new QFileDialog(this);
    odZips->setObjectName("odZips");
    odZips->setWindowTitle("Skarnveil map zipfile");
    odZips->setNameFilter("Zip files (*.zip)");
    odZips->setDefaultSuffix("zip");
    odZips->setFileMode(QFileDialog::ExistingFile);
    odZips->setAcceptMode(QFileDialog::AcceptOpen);
    odZips->selectFile("All_In_One");

    // Beside the label, so the form keeps its size; hidden unless there is a choice.
    cbGames = new QComboBox(this);
    cbGames->setObjectName("cbGames");
    // Ends at 212 + 331 = 543, the same right edge as the install button (468 + 75) and the gauge
    // (6 + 537).
    cbGames->setGeometry(212, 2, 331, 21);
    cbGames->setPlaceholderText("Choose the game's Wine prefix");
    cbGames->hide();

    connect(buInstall, &QPushButton::clicked, this, &TfmMain::buInstallClick);

    // The installed packs, to undo one: the window's context menu, or Ctrl+P.
    acPacks = new QAction("Installed &packs...", this);
    acPacks->setObjectName("acPacks");
    acPacks->setShortcut(QKeySequence("Ctrl+P"));
    addAction(acPacks);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The path is read when the action fires, so the dialog gets the folder shown at that moment,
    // typed or looked up.
    connect(acPacks, &QAction::triggered, this,
            [this] { TInstalledPacksDialog(PathText(), this).exec(); });

    // The flow comes after the widgets because it calls back into this view, and before FormCreate
    // because the lookup there goes through flow_.
    flow_ = std::make_unique<TInstallFlow>(*this);
    FormCreate();
}

TfmMain::~TfmMain() {
    // The override cursor belongs to the whole application, so a window destroyed while busy must
    // give it back.
    if (busyCursorShown_) QApplication::restoreOverrideCursor();
}

// A Wine prefix that is already set wins and no search is made. Otherwise the number of games
// found decides: none asks for a typed folder, one is looked up at once, several are offered in
// the list.
void TfmMain::FormCreate() {
    if (!FileSystem().WinePrefix().empty()) {
        LookUpIn(FileSystem().WinePrefix());
        return;
    }
    games_ = LocateGames();
    if (games_.empty()) {
        LogLine(InstallTexts::kNotFoundAnywhere);
        LogLine("Type the game's folder above, or start with WINEPREFIX=DIR");
    } else if (games_.size() == 1) {
        LookUpIn(games_.front().prefix);
    } else {
        OfferGames();
    }
}

void TfmMain::LookUpIn(const std::string& prefix) {
    FileSystem().SetWinePrefix(prefix);
    // Cleared before the lookup, so that a failed one does not leave the previous game's folder in
    // the field as if it belonged to this prefix.
    SetPathText("");
    try {
        flow_->StartupLookup();
    } catch (const std::exception& e) {
        // The registry names a game folder this system cannot reach (an unmapped drive).
        UserPrompt().Ask("Skarnveil maps", e.what(), TUserPrompt::bsOk);
    }
}

void TfmMain::OfferGames() {
    for (const auto& game : games_) {
        QString line = QString::fromStdString(GameSummary(game));
        cbGames->addItem(line);
        // The summary is repeated as a tooltip because the box may be too narrow to show it whole.
        cbGames->setItemData(cbGames->count() - 1, line, Qt::ToolTipRole);
    }
    // Clearing the selection before connecting keeps the filling of the list from counting as a
    // choice. The connection must in turn exist before the remembered prefix is selected below,
    // because that selection runs cbGamesChange, which does the lookup.
    cbGames->setCurrentIndex(-1);
    cbGames->show();
    connect(cbGames, &QComboBox::currentIndexChanged, this, &TfmMain::cbGamesChange);
    const std::string remembered = RememberedPrefix();
    for (size_t i = 0; i < games_.size(); ++i) {
        if (games_[i].prefix == remembered) {
            cbGames->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
    LogLine(std::string(InstallTexts::kFoundSeveral) + ": choose one in the list");
}

void TfmMain::cbGamesChange(int index) {
    // The box reports -1 when nothing is selected. Other rows index games_ directly, so the list
    // must keep the order in which OfferGames added it.
    if (index < 0 || static_cast<size_t>(index) >= games_.size()) return;
    const std::string& prefix = games_[static_cast<size_t>(index)].prefix;
    LookUpIn(prefix);
    try {
        RememberPrefix(prefix);
    } catch (const std::exception& e) {
        // Failing to store the choice only costs a log line; the lookup has been done and the game
        // stays selected.
        LogLine("Choice not remembered: " + std::string(e.what()));
    }
}

void TfmMain::buInstallClick() {
    // The returned result can be dropped because the flow reports its outcome through the view
    // methods.
    flow_->InstallMaps();
}

std::string TfmMain::PathText() const {
    return stPath->text().toStdString();
}

void TfmMain::SetPathText(const std::string& text) {
    stPath->setText(QString::fromStdString(text));
}

void TfmMain::LogLine(const std::string& line) {
    // Lines may quote entry names; control characters would garble the log.
    meLog->appendPlainText(QString::fromStdString(DisplayText(line)));
    meLog->verticalScrollBar()->setValue(meLog->verticalScrollBar()->maximum());
}

void TfmMain::SetProgress(int progress) {
    gaZips->SetProgress(progress);
}

void TfmMain::ShowBusyCursor() {
    // Qt stacks override cursors, so each one set needs its own restore. The flag keeps at most
    // one from this window on the stack, however often the flow calls either method.
    if (busyCursorShown_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursorShown_ = true;
}

void TfmMain::RestoreCursor() {
    if (!busyCursorShown_) return;
    QApplication::restoreOverrideCursor();
    busyCursorShown_ = false;
}

void TfmMain::SetDialogInitialFolder(const std::string& folder) {
    odZips->setDirectory(QString::fromStdString(folder));
}

bool TfmMain::RunFileDialog(std::string& chosenName) {
    // The dialog object is reused between runs, so the suggested name is set again each time.
    odZips->selectFile("All_In_One");
    QString chosen;
    // A chooser set in fileChooser_ replaces the modal run and gets the same dialog. On either
    // path a cancel returns false and leaves chosenName as it was.
    if (fileChooser_) {
        if (!fileChooser_(*odZips, chosen)) return false;
    } else {
        if (odZips->exec() != QDialog::Accepted || odZips->selectedFiles().isEmpty()) return false;
        chosen = odZips->selectedFiles().first();
    }
    chosenName = chosen.toStdString();
    return true;
}
