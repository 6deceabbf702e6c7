/*
 * Default answers for front ends that override little: facts become log lines through LogLine, and
 * questions get a fixed reply.
 */
#include "install/InstallObserver.h"

#include "install/InstallTexts.h"

// A folder that was already there is not logged.
void TInstallObserver::FolderReady(TMapFolder folder, const std::string&, bool created) {
    if (!created) return;
    LogLine(folder == TMapFolder::Data ? InstallTexts::kDataCreated : InstallTexts::kWorldsCreated);
}

void TInstallObserver::MapsInstalled(int count, const std::string& dataFolder) {
    LogLine(MapsInstalledLine(count, dataFolder));
}

void TInstallObserver::ShowFailure(const std::string& reason) {
    LogLine(reason);
}

bool TInstallObserver::ConfirmChanges(const std::string&, const std::vector<std::string>& lines) {
    for (const auto& line : lines) LogLine(line);
    return true;
}

// False means giving up, in line with CanAskPassword, which is false by default too.
bool TInstallObserver::AskPassword(const std::string&, const std::string&, std::string&) {
    return false;
}

void TInstallObserver::WaitingForStore(const std::string& dataFolder) {
    LogLine(WaitingLine(dataFolder));
}
