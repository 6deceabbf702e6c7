/*
 * Default wording for what an installation reports: each event becomes one LogLine call on the
 * concrete view.
 */
#include "app/InstallView.h"

#include "app/InstallFlow.h"

void TInstallView::FolderReady(TMapFolder folder, const std::string&, bool) {
    LogLine(folder == TMapFolder::Data ? InstallTexts::kDataCreated : InstallTexts::kWorldsCreated);
}

void TInstallView::MapsInstalled(int count, const std::string& dataFolder) {
    LogLine(MapsInstalledLine(count, dataFolder));
}

void TInstallView::ShowFailure(const std::string& reason) {
    LogLine(reason);
}

// Leaves the password untouched and agrees with the default CanAskPassword.
bool TInstallView::AskPassword(const std::string&, std::string&) {
    return false;
}
