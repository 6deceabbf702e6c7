#include "install/InstallTexts.h"

std::string NoMapsLine(const std::string& pack) {
    return "No maps in " + pack + ": nothing installed";
}

std::string MapsInstalledLine(int count, const std::string& dataFolder) {
    return std::to_string(count) + (count == 1 ? " map file" : " map files") +
           " installed into " + dataFolder;
}

std::string SameTargetLine(const std::string& first, const std::string& second,
                           const std::string& target) {
    return "Warning: " + first + " and " + second + " both go to " + target +
           "; the later one is kept";
}

std::string EntryFailureLine(const std::string& entryName, const std::string& message) {
    return entryName + " not extracted: " + message;
}

std::string SkippedEntryLine(const std::string& entryName, const std::string& why) {
    return entryName + " skipped: " + why;
}

std::string WaitingLine(const std::string& dataFolder) {
    return "Waiting for another install into " + dataFolder + " to finish...";
}
