/*
 * Builds the installer window, finds the game folder and runs one installation at a time on a
 * worker thread. Button, drop and OpenPack requests end in StartInstallation, which starts the
 * flow; the flow calls back through the view methods, and those that touch widgets hop to the GUI
 * thread and wait there for the answer. The thread's finished signal brings control to
 * FinishInstallation, which frees the worker, shows the outcome and unlocks the controls. A
 * non-null worker_ is what marks an installation as running. Cancelling just sets an atomic flag
 * that the flow reads, so closing the window midway is put off until the worker has ended.
 */
#include "window/MainWindow.h"

#include "discovery/GameChoice.h"
#include "install/DataFolder.h"
#include "window/Gauge.h"
#include "window/InstalledPacksDialog.h"
#include "window/GuideText.h"
#include "window/GuiThread.h"
#include "window/PackFolder.h"
#include "window/PathEdit.h"
#include "base/DisplayText.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "platform/UserPrompt.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QThread>

// The window's resources live in this static library: the linker keeps them only when
// they are registered by name.
static void InitWindowResources() {
    // The macro declares a function by name and does not work inside a namespace, so this wrapper
    // stands outside the anonymous one below.
    Q_INIT_RESOURCE(window);
}

namespace {

const char* const kCaption = "Skarnveil maps";

// The form was drawn with "MS Sans Serif" and "Courier New"; these are their nearest
// equivalents on a Linux desktop, metric-compatible where one exists.
QFont SansFont(int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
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

// The icon at every size it was drawn at, so it stays sharp on a scaled screen.
QIcon ProgramIcon() {
    // The ":/icons" paths below resolve only once the resource is registered. Calling this again
    // does no harm.
    InitWindowResources();
    QIcon icon;
    for (int size : {48, 128, 256})
        icon.addFile(QString(":/icons/%1/skarnveil-maps.png").arg(size), QSize(size, size));
    return icon;
}

// A pack the window accepts from outside: a zip archive or the first of its volume pieces.
bool IsPackName(const QString& path) {
    static const QRegularExpression pack(R"(\.(zip|zip\.001)$)",
                                         QRegularExpression::CaseInsensitiveOption);
    return pack.match(path).hasMatch();
}

// Returns the path of a single local pack, or an empty string for anything else, such as two files
// at once or a web link. dragEnterEvent and dropEvent both ask it, so they agree on what is
// accepted.
QString DroppedPack(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !IsPackName(url.toLocalFile())) return {};
    return url.toLocalFile();
}

} // namespace

TfmMain::TfmMain(QWidget* parent) : TfmMain(EnvironmentValue("WINEPREFIX"), parent) {}

// The order matters: the controls exist before BuildLayout places them, and the flow is created
// before FormCreate, whose lookup calls flow_ and writes to the path field and the log.
TfmMain::TfmMain(const std::string& winePrefix, QWidget* parent)
    : QWidget(parent, Qt::Window), winePrefix_(winePrefix) {
    setObjectName("fmMain");
    setWindowTitle(kCaption);
    setWindowIcon(ProgramIcon());
    setFont(SansFont(11));
    setAcceptDrops(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Label1 = new QLabel("Path to Skarnveil folder", this);
    Label1->setObjectName("Label1");

    gaZips = new TGauge(this);
    gaZips->setObjectName("gaZips");
    gaZips->SetForeColor(Qt::blue);
    gaZips->SetBackColor(Qt::yellow);
    gaZips->setFont(SansFont(16, true));
    gaZips->setMinimumHeight(40);

    buInstall = new QPushButton("&Install maps", this);
    buInstall->setObjectName("buInstall");

    buCancel = new QPushButton("&Cancel", this);
    buCancel->setObjectName("buCancel");
    // Enabled by SetInstalling for as long as an installation runs.
    buCancel->setEnabled(false);

    buBrowse = new QPushButton("&Browse...", this);
    buBrowse->setObjectName("buBrowse");
    buChange = new QPushButton("C&hange...", this);
    buChange->setObjectName("buChange");
    buChange->hide();
    buPacks = new QPushButton("Installed &packs", this);
    buPacks->setObjectName("buPacks");

    // Editable, so that a game folder missing from the registry can be typed in, as the
    // guide asks; read-only while it shows the folder the registry names.
    stPath = new TPathEdit(this);
    stPath->setObjectName("stPath");
    stPath->setFont(SansFont(16));

    meLog = new QPlainTextEdit(this);
    meLog->setObjectName("meLog");
    meLog->setReadOnly(true);
    meLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meLog->setFont(MonoFont(13));

    meGuide = new QPlainTextEdit(this);
    meGuide->setObjectName("meGuide");
    meGuide->setReadOnly(true);
    meGuide->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meGuide->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    meGuide->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    meGuide->setFont(MonoFont(13));
    meGuide->setPlainText(ReflowedGuide(GuideLines()));

    // One dialog object serves every installation; RunFileDialog sets its folder and suggested
    // name again before each use.
    odZips = new QFileDialog(this);
    odZips->setObjectName("odZips");
    odZips->setWindowTitle("Skarnveil map zipfile");
    odZips->setNameFilters({"Zip files (*.zip *.zip.001)", "All files (*)"});
    odZips->setDefaultSuffix("zip");
    odZips->setFileMode(QFileDialog::ExistingFile);
    odZips->setAcceptMode(QFileDialog::AcceptOpen);
    odZips->selectFile("All_In_One");

    // Beside the label; hidden unless there is a choice.
    cbGames = new QComboBox(this);
    cbGames->setObjectName("cbGames");
    cbGames->setPlaceholderText("Choose the game's Wine prefix");
    // Keeps long prefix paths from widening the window. Text that is cut off can still be read in
    // the tooltips set by OfferGames and cbGamesChange.
    cbGames->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbGames->setMinimumContentsLength(20);
    cbGames->hide();

    BuildLayout();
    setTabOrder(stPath, buInstall);
    setTabOrder(buInstall, buBrowse);
    setTabOrder(buBrowse, buChange);
    setTabOrder(buChange, meLog);
    setTabOrder(meLog, meGuide);

    connect(buInstall, &QPushButton::clicked, this, &TfmMain::buInstallClick);
    connect(buCancel, &QPushButton::clicked, this, &TfmMain::buCancelClick);
    connect(buBrowse, &QPushButton::clicked, this, &TfmMain::buBrowseClick);
    connect(buChange, &QPushButton::clicked, this, &TfmMain::buChangeClick);

    // The installed packs, to undo one: the button, the window's context menu, or Ctrl+P.
    acPacks = new QAction("Installed &packs...", this);
    acPacks->setObjectName("acPacks");
    acPacks->setShortcut(QKeySequence("Ctrl+P"));
    addAction(acPacks);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // The path is read when the action fires, so the dialog lists the folder that is in the field
    // at that moment.
    connect(acPacks, &QAction::triggered, this,
            [this] { TInstalledPacksDialog(PathText(), this).exec(); });
    // The button goes through the action, so the button, shortcut and context menu share one
    // handler.
    connect(buPacks, &QPushButton::clicked, acPacks, &QAction::trigger);

    // The flow keeps talking to this window as its view, for the lookup below as well as for
    // installations.
    flow_ = std::make_unique<TInstallForm>(*this);
    // An encrypted pack gets three more tries after a wrong password.
    flow_->Options().passwordRetries = 3;
    FormCreate();
}

// Destroying a running QThread would abort the program, so an unfinished installation is asked to
// stop and waited for first.
TfmMain::~TfmMain() {
    if (worker_) {
        // The worker may be waiting for this thread (a log line, a prompt): keep serving it.
        cancelRequested_ = true;
        // Otherwise the events processed below could run FinishInstallation, which deletes worker_
        // and sets it to null while this loop is still using it.
        worker_->disconnect(this);
        while (!worker_->wait(QDeadlineTimer(20))) QCoreApplication::processEvents();
        delete worker_;
    }
    // The override cursor belongs to the whole application and would outlive the window.
    if (busyCursorShown_) QApplication::restoreOverrideCursor();
}

// Spare height goes one part to the log and two to the guide. The path field, not the buttons
// beside it, takes the spare width of its row.
void TfmMain::BuildLayout() {
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(6, 4, 6, 6);
    form->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(cbGames, 1);
    top->addStretch(0);
    form->addLayout(top);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(stPath, 1);
    buttonRow = new QHBoxLayout;
    buttonRow->addWidget(buChange);
    buttonRow->addWidget(buBrowse);
    buttonRow->addWidget(buInstall);
    pathRow->addLayout(buttonRow);
    form->addLayout(pathRow);

    form->addWidget(meLog, 1);
    form->addWidget(meGuide, 2);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(buPacks);
    bottom->addWidget(gaZips, 1);
    bottom->addWidget(buCancel);
    form->addLayout(bottom);

    setMinimumSize(420, 360);
    resize(548, 453);
}

// A given prefix is used without any search. Otherwise one game found is looked up straight away,
// several are offered as a list, and none leaves the path field empty for typing.
void TfmMain::FormCreate() {
    if (!winePrefix_.empty()) {
        LookUpIn(winePrefix_);
        return;
    }
    games_ = LocateGames();
    if (games_.empty()) {
        LogLine(LocateTexts::kNotFoundAnywhere);
        LogLine("Type the game's folder above, or start with WINEPREFIX=DIR");
    } else if (games_.size() == 1) {
        LookUpIn(games_.front().prefix);
    } else {
        OfferGames();
    }
}

// Makes prefix the current one and lets the flow fill in the path field. The field is emptied and
// unlocked first, so the folder of a previously chosen prefix does not linger when the lookup
// finds nothing or throws.
void TfmMain::LookUpIn(const std::string& prefix) {
    // FormCreate passes winePrefix_ itself; assigning a std::string to itself leaves it unchanged.
    winePrefix_ = prefix;
    ShowRegistryFolder(false);
    SetPathText("");
    try {
        flow_->StartupLookup(prefix);
        // A non-empty field here means the lookup found a folder, which is then shown read-only
        // with the Change button.
        ShowRegistryFolder(!stPath->text().isEmpty());
    } catch (const std::exception& e) {
        // The registry names a game folder this system cannot reach (an unmapped drive).
        LogLine(e.what());
        UserPrompt().Ask(kCaption, e.what(), TUserPrompt::bsOk);
    }
}

// Items are added in the order of games_, so a list index is also an index into games_;
// cbGamesChange depends on that.
void TfmMain::OfferGames() {
    for (const auto& game : games_) {
        QString line = QString::fromStdString(GameSummary(game));
        cbGames->addItem(line);
        cbGames->setItemData(cbGames->count() - 1, line, Qt::ToolTipRole);
    }
    // Clears any selection made while items were being added, so that the placeholder text shows.
    cbGames->setCurrentIndex(-1);
    cbGames->show();
    // Connected after the list is filled, so that changes of index during filling do not start
    // lookups.
    connect(cbGames, &QComboBox::currentIndexChanged, this, &TfmMain::cbGamesChange);
    const std::string remembered = RememberedPrefix();
    for (size_t i = 0; i < games_.size(); ++i) {
        if (games_[i].prefix == remembered) {
            // This fires cbGamesChange, which does the lookup; a remembered game therefore needs
            // no further step here.
            cbGames->setCurrentIndex(static_cast<int>(i));
            return;
        }
    }
    LogLine(std::string(LocateTexts::kFoundSeveral) + ": choose one in the list");
}

void TfmMain::cbGamesChange(int index) {
    // An index of -1 means no selection; the upper bound keeps the access inside games_.
    if (index < 0 || static_cast<size_t>(index) >= games_.size()) return;
    const std::string& prefix = games_[static_cast<size_t>(index)].prefix;
    cbGames->setToolTip(cbGames->itemText(index));
    LookUpIn(prefix);
    // The lookup is already done at this point, so failing to save the choice costs only a log
    // line.
    try {
        RememberPrefix(prefix);
    } catch (const std::exception& e) {
        LogLine("Choice not remembered: " + std::string(e.what()));
    }
}

// Records which mode the field is in, because SetInstalling must restore it later: after an
// installation a registry folder goes back to read-only and a typed one to editable.
void TfmMain::ShowRegistryFolder(bool shown) {
    registryFolderShown_ = shown;
    stPath->setReadOnly(shown || IsInstalling());
    buChange->setVisible(shown);
}

void TfmMain::buBrowseClick() {
    if (IsInstalling()) return;
    QString folder;
    // Either branch fills folder as a side effect. Without a test chooser, cancelling yields an
    // empty string, which counts as not chosen.
    const bool chosen =
        folderChooser_ ? folderChooser_(folder)
                       : !(folder = QFileDialog::getExistingDirectory(this, "Skarnveil folder",
                                                                      stPath->text()))
                              .isEmpty();
    if (!chosen) return;
    try {
        // Converted before anything is changed, so a folder that is turned down leaves the field
        // and its mode as they were.
        const std::string data = DataFolderMeant(folder.toStdString());
        ShowRegistryFolder(false);
        SetPathText(data);
    } catch (const std::exception& e) {
        LogLine(e.what());
    }
}

// Keeps the registry's folder as selected text: it can be edited, or replaced by just typing.
void TfmMain::buChangeClick() {
    ShowRegistryFolder(false);
    stPath->setFocus();
    stPath->selectAll();
}

void TfmMain::buInstallClick() {
    if (IsInstalling()) return;
    StartInstallation();
}

// Sets a flag and returns; the installation goes on until the flow reads it through
// CancelRequested. A second request is ignored, so the message is logged once.
void TfmMain::buCancelClick() {
    if (!IsInstalling() || cancelRequested_) return;
    cancelRequested_ = true;
    buCancel->setEnabled(false);
    LogLine("Cancelling the installation...");
}

void TfmMain::OpenPack(const QString& pack) {
    if (IsInstalling()) return;
    // Made absolute so that a relative name is resolved against the current working folder now,
    // and the question shows the full path.
    const QString path = QFileInfo(pack).absoluteFilePath();
    const QString folder = stPath->text().isEmpty() ? QString("the game's folder") : stPath->text();
    const QString question = QString("Install the maps of %1 into %2?").arg(path, folder);
    bool confirmed = confirmer_ ? confirmer_(question)
                                : QMessageBox::question(this, kCaption, question,
                                                        QMessageBox::Ok | QMessageBox::Cancel) ==
                                      QMessageBox::Ok;
    if (!confirmed) {
        LogLine(FormTexts::kNotInstalled);
        return;
    }
    // Set after the confirmation and just before the start. RunFileDialog takes it as the answer
    // instead of opening the dialog.
    pendingPack_ = path;
    StartInstallation();
}

// Resets both flags before the thread exists, so nothing from the last run can cancel this one or
// hide its failure reason.
void TfmMain::StartInstallation() {
    cancelRequested_ = false;
    failureShown_ = false;
    SetInstalling(true);
    // Shared by the two lambdas, so it lives as long as either needs it. The worker writes it and
    // the GUI thread reads it after finished, which keeps the two accesses apart.
    auto result = std::make_shared<TInstallResult>(irFailed);
    worker_ = QThread::create([this, result] { *result = flow_->InstallMaps(); });
    // Connected before start so that a very short run is not missed. With this window as context,
    // the slot runs on the GUI thread although the worker emits the signal.
    connect(worker_, &QThread::finished, this, [this, result] { FinishInstallation(*result); });
    worker_->start();
}

void TfmMain::FinishInstallation(TInstallResult result) {
    // finished is emitted shortly before the thread has really ended, and deleting a QThread that
    // is still running aborts the program.
    worker_->wait();
    delete worker_;
    // From here IsInstalling returns false. This has to come before the signal and the close
    // below, since closeEvent would otherwise ask again whether to stop.
    worker_ = nullptr;
    // If the flow ended before asking for a file, the pack would otherwise silently answer the
    // dialog of the next installation.
    pendingPack_.clear();
    SetInstalling(false);
    // Covers failed runs only: a run that completed despite a late cancel request is reported by
    // its own result below.
    if (result == irFailed && (cancelRequested_ || flow_->LastCancelled())) {
        // The installation undid itself and said so in the log's last line; the player
        // asked for it: no box.
    } else if (result == irFailed || result == irNoMaps) {
        // The flow logged the last line, "Nothing installed: REASON"; the box says it too.
        if (!failureShown_) ShowFailure(flow_->FailureReason());
        ShowWarning(QString::fromStdString(DisplayText(flow_->FailureReason())));
    } else if (result == irInstalledWithFailures) {
        ShowWarning(QString("%1 entries of the pack could not be extracted; the log names them "
                            "with the reason.")
                        .arg(flow_->FailedEntries()));
    }
    emit installationFinished(result);
    // Set by closeEvent when the user chose to stop and close. It is the last step, after
    // listeners have received the result.
    if (closeWhenFinished_) close();
}

// The one place that locks and unlocks the controls around an installation; Cancel is enabled
// exactly when the others are not.
void TfmMain::SetInstalling(bool installing) {
    buInstall->setEnabled(!installing);
    buBrowse->setEnabled(!installing);
    buChange->setEnabled(!installing);
    // The store is being written: no uninstall meanwhile.
    buPacks->setEnabled(!installing);
    // Disabled along with the button because the action can also be reached by its shortcut and
    // the context menu.
    acPacks->setEnabled(!installing);
    // The path stays read-only after an installation if it shows the registry's folder.
    stPath->setReadOnly(installing || registryFolderShown_);
    cbGames->setEnabled(!installing);
    buCancel->setEnabled(installing);
    setAcceptDrops(!installing);
}

void TfmMain::ShowWarning(const QString& text) {
    if (warningShower_) {
        warningShower_(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, kCaption, text, QMessageBox::Ok, this);
    box.exec();
}

// Called by the flow on the worker thread, or by FinishInstallation on the GUI thread. It logs and
// sets the flag but opens no box; the box waits until the run has ended.
void TfmMain::ShowFailure(const std::string& reason) {
    LogLine(reason);
    failureShown_ = true;
}

// Runs directly on the calling thread with no hop to the GUI thread, so a watcher must not touch
// widgets.
void TfmMain::EntryStarting(const std::string& entryName) {
    if (entryWatcher_) entryWatcher_(entryName);
}

bool TfmMain::AskPassword(const std::string& pack, const std::string& hint,
                          std::string& password) {
    QString prompt = QString::fromStdString(DisplayText(pack)) + " is encrypted. Password:";
    // A hint, when there is one, goes on its own line above the request.
    if (!hint.empty()) prompt = QString::fromStdString(DisplayText(hint)) + "\n" + prompt;
    return AskPasswordInDialog(prompt, password);
}

// Called during an installation. The lines go to the log as well as the question, so they can
// still be read once the box is closed.
bool TfmMain::ConfirmChanges(const std::string& pack, const std::vector<std::string>& lines) {
    QString text;
    for (const auto& line : lines) {
        LogLine(line);
        text += QString::fromStdString(DisplayText(line)) + "\n";
    }
    const QString question = text + "\nInstall " + QString::fromStdString(DisplayText(pack)) + "?";
    bool confirmed = false;
    // The lambda writes to a local variable by reference, so this depends on RunOnGuiThread
    // returning only after the lambda has run. The other view methods here rely on the same thing.
    RunOnGuiThread([&] {
        confirmed = confirmer_ ? confirmer_(question)
                               : QMessageBox::question(this, kCaption, question,
                                                       QMessageBox::Ok | QMessageBox::Cancel) ==
                                     QMessageBox::Ok;
    });
    return confirmed;
}

// On refusal password is emptied, so no earlier attempt is left in the caller's string. An empty
// password confirmed with OK still counts as given.
bool TfmMain::AskPasswordInDialog(const QString& prompt, std::string& password) {
    bool given = false;
    RunOnGuiThread([&] {
        QString answer;
        if (passwordAsker_) {
            given = passwordAsker_(prompt, answer);
        } else {
            answer = QInputDialog::getText(this, kCaption, prompt, QLineEdit::Password, QString(),
                                           &given);
        }
        password = given ? answer.toStdString() : std::string();
    });
    return given;
}

void TfmMain::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the drag was accepted here.
    if (!IsInstalling() && !DroppedPack(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfmMain::dropEvent(QDropEvent* event) {
    const QString pack = DroppedPack(event->mimeData());
    // Checked again, because the state may have changed since the drag entered the window.
    if (IsInstalling() || pack.isEmpty()) return;
    event->acceptProposedAction();
    OpenPack(pack);
}

// With no installation running the window closes at once. Otherwise this event is refused, and
// after a confirmed stop FinishInstallation calls close again, which then gets through.
void TfmMain::closeEvent(QCloseEvent* event) {
    if (!IsInstalling()) {
        event->accept();
        return;
    }
    event->ignore();
    if (closeWhenFinished_) return; // asked already: the installation is stopping
    const QString question = "A map pack is being installed. Stop it? What it wrote is undone.";
    const bool stop = confirmer_ ? confirmer_(question)
                                 : QMessageBox::question(this, kCaption, question,
                                                         QMessageBox::Ok | QMessageBox::Cancel) ==
                                       QMessageBox::Ok;
    // Events are still handled while the question is open, so the installation may end in the
    // meantime. Nothing is then left to cancel, and a user who chose to stop gets the close
    // straight away.
    if (!stop || !IsInstalling()) {
        if (stop) close();
        return;
    }
    // Stop first; the window closes once the installation has let go of the game's files.
    closeWhenFinished_ = true;
    // Does nothing if Cancel was pressed earlier; the window still closes when that run ends, as
    // the flag is already set.
    buCancelClick();
}

// The flow may call this from the worker thread, while widgets may be used only on the GUI thread,
// hence the hop and the copy into a local string.
std::string TfmMain::PathText() const {
    std::string text;
    RunOnGuiThread([&] { text = stPath->text().toStdString(); });
    return text;
}

void TfmMain::SetPathText(const std::string& text) {
    RunOnGuiThread([&] { stPath->setText(QString::fromStdString(text)); });
}

void TfmMain::LogLine(const std::string& line) {
    RunOnGuiThread([&] {
        // Lines may quote entry names; control characters would garble the log.
        meLog->appendPlainText(QString::fromStdString(DisplayText(line)));
        // Keeps the newest line in view by scrolling to the end.
        meLog->verticalScrollBar()->setValue(meLog->verticalScrollBar()->maximum());
    });
}

void TfmMain::SetProgress(int progress) {
    RunOnGuiThread([&] { gaZips->SetProgress(progress); });
}

// Qt stacks override cursors, so the flag makes sure at most one is pushed: two calls here
// followed by one RestoreCursor bring back the normal cursor. The flag is changed only inside the
// GUI-thread lambdas and so needs no atomic.
void TfmMain::ShowBusyCursor() {
    RunOnGuiThread([&] {
        if (busyCursorShown_) return;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursorShown_ = true;
    });
}

void TfmMain::RestoreCursor() {
    RunOnGuiThread([&] {
        if (!busyCursorShown_) return;
        QApplication::restoreOverrideCursor();
        busyCursorShown_ = false;
    });
}

void TfmMain::SetDialogInitialFolder(const std::string&) {
    // The flow proposes the game's folder; packs are downloaded elsewhere, so the dialog
    // opens where the last pack came from, else in the download folder (PackDialogFolder).
}

// Answers the flow's request for a file, either with the pack given to OpenPack or through the
// dialog. On cancel chosenName is left untouched and false is returned.
bool TfmMain::RunFileDialog(std::string& chosenName) {
    bool chosen = false;
    RunOnGuiThread([&] {
        QString file;
        if (!pendingPack_.isEmpty()) {
            file = pendingPack_;
            // Used up by the first request, so a second one in the same run opens the dialog.
            pendingPack_.clear();
        } else {
            odZips->setDirectory(PackDialogFolder());
            odZips->selectFile("All_In_One");
            if (fileChooser_) {
                // This return leaves just the lambda; chosen is still false, which the method then
                // reports.
                if (!fileChooser_(*odZips, file)) return;
            } else {
                if (odZips->exec() != QDialog::Accepted || odZips->selectedFiles().isEmpty())
                    return;
                file = odZips->selectedFiles().first();
            }
            // Reached for files picked in the dialog; a pack that was dropped or passed to
            // OpenPack does not change the remembered folder.
            RememberPackFolder(file);
        }
        chosenName = file.toStdString();
        chosen = true;
    });
    return chosen;
}
