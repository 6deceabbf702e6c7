/*
 * Looks for a usable starting folder in order, and falls back to home when neither candidate is an
 * existing folder. RememberPackFolder writes the chosen folder as one line of UTF-8, and
 * RememberedFolder reads it back from the same path.
 */
#include "window/PackFolder.h"

#include "discovery/GameChoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

namespace {

QString LastFolderFile() {
    return QFileInfo(QString::fromStdString(GameChoiceFile())).dir().filePath("last-folder");
}

QString RememberedFolder() {
    QFile file(LastFolderFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

// xdg-user-dir answers home when no download folder is set.
QString DownloadFolder() {
    QProcess query;
    query.start("xdg-user-dir", {"DOWNLOAD"});
    // False after three seconds or when the program cannot start; the empty result then fails
    // IsFolder.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

bool IsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString PackDialogFolder() {
    for (const QString& folder : {RememberedFolder(), DownloadFolder()})
        if (IsFolder(folder)) return folder;
    return QDir::homePath();
}

bool RememberPackFolder(const QString& chosenFile) {
    QString folder = QFileInfo(chosenFile).absolutePath();
    if (!QDir().mkpath(QFileInfo(LastFolderFile()).absolutePath())) return false;
    // QSaveFile replaces the old file only on commit, which also reports a failed write, so a
    // failure keeps the earlier folder.
    QSaveFile file(LastFolderFile());
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(folder.toUtf8() + "\n");
    return file.commit();
}
