/*
 * Turns the registry's answer into a Data folder path and the matching log lines.
 */
#include "install/GameLookup.h"

#include "discovery/GameRegistry.h"

using namespace LookupTexts;

namespace {

class TGaugeReset {
  public:
    explicit TGaugeReset(TInstallObserver& observer) : observer_(observer) {}
    ~TGaugeReset() { observer_.SetProgress(0); }

  private:
    TInstallObserver& observer_;
};

} // namespace

std::string LookUpGameDataFolder(const std::string& winePrefix, TInstallObserver& observer) {
    // Declared first, so its destructor sets the gauge to 0 on each return and also when an
    // exception leaves the function.
    TGaugeReset gaugeReset(observer);
    std::string appPath;
    switch (ReadGameAppPath(winePrefix, appPath)) {
    case TGameKeyState::Absent: return "";
    case TGameKeyState::NoValue: observer.LogLine(kKeyNotFound); return "";
    case TGameKeyState::Found: break;
    }
    // Worked out before the log lines, so a path that cannot be mapped throws before the log says
    // the key was found.
    const std::string folder = HostFolderOf(winePrefix, appPath) + "Data/";
    observer.LogLine(kKeyFound);
    observer.LogLine(kReady);
    return folder;
}
