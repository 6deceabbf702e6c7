/*
 * Lists the packs recorded for one Data folder and lets the user check or uninstall the selected
 * one. Refresh reads the records, adds one list row per record and keeps each undamaged pack's
 * detail text in details_; the row carries the pack's name, map count and index into that list as
 * item data. Selecting a row enables the buttons and shows its text. Both button handlers go back
 * to the store by pack name instead of relying on the listed data, work under a folder lock, and
 * report outcomes and exceptions in meResult. After a confirmed uninstall the list is read again.
 */
#include "window/InstalledPacksDialog.h"

#include "install/PackCheck.h"
#include "install/PackJournal.h"
#include "install/PackStore.h"
#include "base/Utilities.h"
#include "platform/FileSystem.h"
#include "platform/FolderFiles.h"
#include "install/PackUninstall.h"
#include "base/DisplayText.h"
#include "platform/CaseInsensitivePath.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Pack names, paths and exception texts come from outside the program, so text built from them
// passes through DisplayText before a widget shows it.
QString Shown(const std::string& text) {
    return QString::fromStdString(DisplayText(text));
}

} // namespace

// The folder is resolved once here, and the list, Verify and Uninstall all use that same result.
// Refresh comes last because it fills the widgets created above it.
TInstalledPacksDialog::TInstalledPacksDialog(const std::string& dataFolder, QWidget* parent)
    : QDialog(parent), dataFolder_(ResolveCaseInsensitive(dataFolder)) {
    setObjectName("dlInstalledPacks");
    setWindowTitle("Installed packs");
    resize(560, 460);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(dataFolder_.empty()
                                     ? QString("No game folder: type it in the path field first")
                                     : Shown("Map packs installed in " + dataFolder_),
                                 this));
    lbPacks = new QListWidget(this);
    lbPacks->setObjectName("lbPacks");
    layout->addWidget(lbPacks);
    meDetails = new QPlainTextEdit(this);
    meDetails->setObjectName("meDetails");
    meDetails->setReadOnly(true);
    layout->addWidget(meDetails);
    meResult = new QPlainTextEdit(this);
    meResult->setObjectName("meResult");
    meResult->setReadOnly(true);
    meResult->setMaximumHeight(90);
    layout->addWidget(meResult);
    auto* buttons = new QHBoxLayout();
    buVerify = new QPushButton("&Verify", this);
    buVerify->setObjectName("buVerify");
    buUninstall = new QPushButton("&Uninstall", this);
    buUninstall->setObjectName("buUninstall");
    auto* buClose = new QPushButton("&Close", this);
    buttons->addStretch();
    buttons->addWidget(buVerify);
    buttons->addWidget(buUninstall);
    buttons->addWidget(buClose);
    layout->addLayout(buttons);
    connect(buUninstall, &QPushButton::clicked, this, &TInstalledPacksDialog::buUninstallClick);
    connect(buClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(buVerify, &QPushButton::clicked, this, &TInstalledPacksDialog::buVerifyClick);
    // The row is -1 when nothing is selected. A damaged record's row has no pack name under
    // Qt::UserRole, so selecting it leaves both buttons disabled.
    connect(lbPacks, &QListWidget::currentRowChanged, this, [this](int row) {
        const bool pack = row >= 0 && !lbPacks->item(row)->data(Qt::UserRole).toString().isEmpty();
        buUninstall->setEnabled(pack);
        buVerify->setEnabled(pack);
        ShowDetails(row);
    });
    Refresh();
}

// Rebuilds the rows and details_ together, since the index stored in a row is valid for the
// details_ of the same pass. meResult is left alone unless reading fails, so an uninstall's report
// survives the refresh that follows it.
void TInstalledPacksDialog::Refresh() {
    lbPacks->clear();
    meDetails->clear();
    buUninstall->setEnabled(false);
    buVerify->setEnabled(false);
    // Without a game folder there is nothing to list (and no folder to look into).
    if (dataFolder_.empty()) return;
    std::vector<TPackRecord> records;
    // Declared outside the try block because the loop below still needs the store. Records exist
    // only if the store was opened, so the pointer is set whenever the loop body runs; after a
    // failure the list simply stays empty.
    std::unique_ptr<TPackStore> store;
    try {
        // A path that is not a folder gives an empty list without an error message.
        if (IsHostFolder(dataFolder_)) {
            store = std::make_unique<TPackStore>(dataFolder_);
            records = store->Records();
        }
    } catch (const std::exception& e) {
        meResult->setPlainText(Shown(e.what()));
    }
    // Cleared before the first row is added, so the indexes handed out below start at 0.
    details_.clear();
    for (const TPackRecord& record : records) {
        if (record.Damaged()) {
            // The row gets no item data and no entry in details_. From here on row numbers and
            // details_ indexes can differ: with a damaged record in row 0, the pack in row 1 has
            // index 0.
            new QListWidgetItem(Shown("damaged record " + record.fileName +
                                      ": kept as it is, with every backup"),
                                lbPacks);
            continue;
        }
        const int maps = record.MapCount();
        // The whole record list goes in beside the pack's own record, since what later packs wrote
        // over can be told only by comparing packs.
        const TPackCheck check = LookAtPack(*store, record, records);
        auto* item = new QListWidgetItem(
            Shown(record.pack + "  (" + std::to_string(maps) +
                  (maps == 1 ? " map file" : " map files") + ", " + record.time + " UTC, " +
                  PackStateName(check.state) + ")"),
            lbPacks);
        // The handlers read the name and count back from here: Qt::UserRole identifies the pack,
        // and the next role supplies the number in the uninstall question.
        item->setData(Qt::UserRole, QString::fromStdString(record.pack));
        item->setData(Qt::UserRole + 1, maps);
        // The size before the push_back at the end of this pass is the index the new text will
        // get.
        item->setData(Qt::UserRole + 2, static_cast<int>(details_.size()));
        // Its maps, and what it replaced or what later packs wrote over.
        QStringList lines;
        // An empty owner means the replaced file was the game's own; otherwise owner names the
        // pack it belonged to.
        for (const auto& replaced : ReplacedBy(record, records))
            lines << Shown(replaced.path + (replaced.owner.empty()
                                                ? " replaces the game's own file (kept; uninstall puts it back)"
                                                : " replaces the one of " + replaced.owner));
        // overwritten and overwrittenBy run in parallel: entry i of the second is the pack that
        // wrote over path i of the first.
        for (size_t i = 0; i < check.overwritten.size(); ++i)
            lines << Shown(check.overwritten[i] + " is written over by " + check.overwrittenBy[i]);
        for (const auto& path : check.changed) lines << Shown(path + " changed since it was installed");
        for (const auto& path : check.missing) lines << Shown(path + " is missing");
        lines << Shown("Maps of " + record.pack + ":");
        // Files with an empty written field are left out of the map list.
        for (const auto& file : record.files)
            if (!file.written.empty()) lines << Shown("  " + file.path);
        details_.push_back(lines.join('\n'));
    }
    buUninstall->setEnabled(lbPacks->currentRow() >= 0);
}

// Goes through the index stored in the row, not the row number. No selection gives a null item and
// a damaged record an invalid QVariant; both end in an empty detail box.
void TInstalledPacksDialog::ShowDetails(int row) {
    QListWidgetItem* item = row >= 0 ? lbPacks->item(row) : nullptr;
    const QVariant at = item ? item->data(Qt::UserRole + 2) : QVariant();
    meDetails->setPlainText(at.isValid() ? details_.value(at.toInt()) : QString());
}

// Opens the store anew and looks the pack up by name, because the list may be older than the
// folder's present state. Any exception becomes a line in meResult.
void TInstalledPacksDialog::buVerifyClick() {
    QListWidgetItem* item = lbPacks->currentItem();
    if (!item) return;
    const std::string pack = item->data(Qt::UserRole).toString().toStdString();
    if (pack.empty()) return;
    QStringList lines;
    try {
        TPackStore store(dataFolder_);
        // Passes false where buUninstallClick, which changes the folder, passes true. The lock
        // lasts until the end of the try block and so covers both the lookup and the reading of
        // the maps.
        TFolderLock lock(store.DataHandle(), false, {}, {});
        const std::optional<TPackRecord> record = store.Find(pack);
        if (!record) throw std::runtime_error(pack + " is no longer installed");
        const TPackCheck check = VerifyPack(store, *record, store.Records());
        for (const auto& path : check.changed) lines << Shown(path + " changed");
        for (const auto& path : check.missing) lines << Shown(path + " missing");
        // With 12 maps, 1 changed and 2 missing, the line ends in "1 changed, 2 missing of 12
        // maps". With none of either it says "all 12 maps are intact", or "its map is intact" for
        // a single one.
        if (check.changed.empty() && check.missing.empty())
            lines << Shown(pack + ": " +
                           (check.maps == 1 ? std::string("its map is")
                                            : "all " + std::to_string(check.maps) + " maps are") +
                           " intact");
        else
            lines << Shown(pack + ": " + std::to_string(check.changed.size()) + " changed, " +
                           std::to_string(check.missing.size()) + " missing of " +
                           std::to_string(check.maps) + (check.maps == 1 ? " map" : " maps"));
    } catch (const std::exception& e) {
        lines << Shown(pack + ": " + e.what());
    }
    meResult->setPlainText(lines.join('\n'));
}

// Asks first, then locks, recovers, looks up and uninstalls in that order. The question comes
// before the lock so that the folder is not held while the user decides.
void TInstalledPacksDialog::buUninstallClick() {
    QListWidgetItem* item = lbPacks->currentItem();
    if (!item) return;
    const std::string pack = item->data(Qt::UserRole).toString().toStdString();
    if (pack.empty()) return; // a damaged record's line
    const int maps = item->data(Qt::UserRole + 1).toInt();
    const QString question =
        Shown("Uninstall " + pack + " and its " + std::to_string(maps) +
              (maps == 1 ? " map file" : " map files") +
              "? The files it replaced are put back.");
    // A confirmer set through SetConfirmer replaces the message box. Closing the box without
    // pressing OK counts as a refusal.
    const bool confirmed =
        confirmer_ ? confirmer_(question)
                   : QMessageBox::question(this, windowTitle(), question,
                                           QMessageBox::Ok | QMessageBox::Cancel) ==
                         QMessageBox::Ok;
    if (!confirmed) return;
    QStringList lines;
    try {
        TPackStore store(dataFolder_);
        // One writer of the Data folder at a time; what a kill left is dealt with first.
        TFolderLock lock(store.DataHandle(), true, {}, {});
        // Needs the writer's lock and must come before Find, so that the record used below is the
        // one that stands after recovery.
        for (const auto& line : RecoverInterrupted(store)) lines << Shown(line);
        // The pack may have gone since the list was filled, or during the recovery just above.
        const std::optional<TPackRecord> record = store.Find(pack);
        if (!record) throw std::runtime_error(pack + " is no longer installed");
        const TUninstallOutcome outcome = UninstallPack(store, *record);
        for (const auto& path : outcome.removed) lines << Shown("Removed " + path);
        for (const auto& path : outcome.restored) lines << Shown("Restored " + path);
        // handedOn and handedTo are parallel: path i was left to pack i.
        for (size_t i = 0; i < outcome.handedOn.size(); ++i)
            lines << Shown("Left " + outcome.handedOn[i] + " to " + outcome.handedTo[i]);
        for (const auto& path : outcome.gone)
            lines << Shown("Nothing to remove at " + path + ": it was deleted already");
        for (const auto& path : outcome.kept)
            lines << Shown("Kept " + path + ": changed since " + pack + " was installed");
        for (const auto& path : outcome.notRestored)
            lines << Shown("Cannot put back " + path + ": its backup is gone");
        lines << Shown(pack + " uninstalled");
    } catch (const std::exception& e) {
        // Lines gathered before the exception stay in front of it, so recovery messages are still
        // shown when the uninstall fails.
        lines << Shown(pack + ": " + e.what());
    }
    meResult->setPlainText(lines.join('\n'));
    // Also runs after a failure, since recovery or a partly done uninstall may have changed the
    // records.
    Refresh();
}
