// The folder the pack dialog opens in: the one a pack was last chosen from (kept in
// skarnveil-maps/last-folder of the configuration folder), else the user's download
// folder (xdg-user-dir DOWNLOAD), else home.
#pragma once

#include <QString>

QString PackDialogFolder();
// Keeps the folder of a chosen pack for the next dialog; false when it cannot be kept.
bool RememberPackFolder(const QString& chosenFile);
