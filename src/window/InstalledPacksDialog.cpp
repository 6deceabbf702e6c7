#include "window/InstalledPacksDialog.h"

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

namespace {

QString Shown(const std::string& text) {
    return QString::fromStdString(DisplayText(text));
}

} // namespace

TInstalledPacksDialog::TInstalledPacksDialog(const std::string& dataFolder, QWidget* parent)
    : QDialog(parent), dataFolder_(ResolveCaseInsensitive(dataFolder)) {
    setObjectName("dlInstalledPacks");
    setWindowTitle("Installed packs");
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(dataFolder_.empty()
                                     ? QString("No game folder: type it in the path field first")
                                     : Shown("Map packs installed in " + dataFolder_),
                                 this));
    lbPacks = new QListWidget(this);
    lbPacks->setObjectName("lbPacks");
    layout->addWidget(lbPacks);
    meResult = new QPlainTextEdit(this);
    meResult->setObjectName("meResult");
    meResult->setReadOnly(true);
    meResult->setMaximumHeight(90);
    layout->addWidget(meResult);
    auto* buttons = new QHBoxLayout();
    buUninstall = new QPushButton("&Uninstall", this);
    buUninstall->setObjectName("buUninstall");
    auto* buClose = new QPushButton("&Close", this);
    buttons->addStretch();
    buttons->addWidget(buUninstall);
    buttons->addWidget(buClose);
    layout->addLayout(buttons);
    connect(buUninstall, &QPushButton::clicked, this, &TInstalledPacksDialog::buUninstallClick);
    connect(buClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lbPacks, &QListWidget::currentRowChanged, this,
            [this](int row) { buUninstall->setEnabled(row >= 0); });
    Refresh();
}

void TInstalledPacksDialog::Refresh() {
    lbPacks->clear();
    buUninstall->setEnabled(false);
    // Without a game folder there is nothing to list (and no folder to look into).
    if (dataFolder_.empty()) return;
    std::vector<TPackRecord> records;
    try {
        if (IsHostFolder(dataFolder_))
            records = TPackStore(dataFolder_).Records();
    } catch (const std::exception& e) {
        meResult->setPlainText(Shown(e.what()));
    }
    for (const TPackRecord& record : records) {
        if (record.Damaged()) {
            new QListWidgetItem(Shown("damaged record " + record.fileName +
                                      ": kept as it is, with every backup"),
                                lbPacks);
            continue;
        }
        const int maps = record.MapCount();
        auto* item = new QListWidgetItem(
            Shown(record.pack + "  (" + std::to_string(maps) +
                  (maps == 1 ? " map file" : " map files") + ", " + record.time + " UTC" +
                  (record.complete ? ")" : ", incomplete)")),
            lbPacks);
        item->setData(Qt::UserRole, QString::fromStdString(record.pack));
        item->setData(Qt::UserRole + 1, maps);
    }
    buUninstall->setEnabled(lbPacks->currentRow() >= 0);
}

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
        for (const auto& line : RecoverInterrupted(store)) lines << Shown(line);
        const std::optional<TPackRecord> record = store.Find(pack);
        if (!record) throw std::runtime_error(pack + " is no longer installed");
        const TUninstallOutcome outcome = UninstallPack(store, *record);
        for (const auto& path : outcome.removed) lines << Shown("Removed " + path);
        for (const auto& path : outcome.restored) lines << Shown("Restored " + path);
        for (const auto& path : outcome.kept)
            lines << Shown("Kept " + path + ": changed since " + pack + " was installed");
        for (const auto& path : outcome.notRestored)
            lines << Shown("Cannot put back " + path + ": its backup is gone");
        lines << Shown(pack + " uninstalled");
    } catch (const std::exception& e) {
        lines << Shown(pack + ": " + e.what());
    }
    meResult->setPlainText(lines.join('\n'));
    Refresh();
}
