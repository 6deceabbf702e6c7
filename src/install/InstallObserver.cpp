#include "install/InstallObserver.h"

#include "install/InstallTexts.h"

void TInstallObserver::FolderReady(TMapFolder folder, const std::string&, bool) {
    LogLine(folder == TMapFolder::Data ? InstallTexts::kDataCreated : InstallTexts::kWorldsCreated);
}

void TInstallObserver::MapsInstalled(int count, const std::string& dataFolder) {
    LogLine(MapsInstalledLine(count, dataFolder));
}

void TInstallObserver::ShowFailure(const std::string& reason) {
    LogLine(reason);
}

bool TInstallObserver::AskPassword(const std::string&, std::string&) {
    return false;
}

void TInstallObserver::WaitingForStore(const std::string& dataFolder) {
    LogLine(WaitingLine(dataFolder));
}
