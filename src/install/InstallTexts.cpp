/*
 * Builds the log lines from the facts passed in, without reading or keeping state. Names and
 * reasons go in as given.
 */
#include "install/InstallTexts.h"

std::string NoMapsLine(const std::string& pack) {
    return "no maps in " + pack;
}

std::string NothingInstalledLine(const std::string& reason) {
    return InstallTexts::kNothingInstalled + reason;
}

// One is the only singular: 1 gives "(1 try left)", while 0 and 2 give "tries left".
std::string WrongPasswordLine(const std::string& pack, int triesLeft) {
    return "Wrong password for " + pack + " (" + std::to_string(triesLeft) +
           (triesLeft == 1 ? " try left)" : " tries left)");
}

namespace {

// The separator goes before each name once the text has begun, so an empty list gives an empty
// string and one name stands alone.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

// Empty lists are left out. With adds a.txt and removes b.dat and c.dat, the line ends in ": adds
// a.txt; removes b.dat, c.dat"; with three empty lists it ends after the installed time.
std::string UpdatingLine(const std::string& pack, const std::string& installedTime,
                         const std::vector<std::string>& adds,
                         const std::vector<std::string>& replaces,
                         const std::vector<std::string>& removes) {
    // Only the first 16 characters of the time are shown; a shorter time is taken whole, since
    // substr from 0 does not throw.
    std::string line = "Updating " + pack + " (installed " + installedTime.substr(0, 16) + ")";
    std::string parts;
    auto add = [&](const char* verb, const std::vector<std::string>& names) {
        if (names.empty()) return;
        // The first part opens with a colon and later ones with a semicolon. The verb is made a
        // std::string because two character pointers cannot be added.
        parts += (parts.empty() ? ": " : "; ") + std::string(verb) + " " + Joined(names);
    };
    add("adds", adds);
    add("replaces", replaces);
    add("removes", removes);
    return line + parts;
}

std::string AlreadyInstalledLine(const std::string& pack) {
    return pack + " is already installed";
}

// An empty owner stands for the game itself, so a pack's owner name must not be empty here.
std::string ReplacesLine(const std::string& relative, const std::string& owner) {
    if (owner.empty()) return relative + " replaces the game's own file (kept; uninstall puts it back)";
    return relative + " replaces the one of " + owner;
}

// Only a count of 1 takes the singular; 0 gives "0 map files".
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

std::string ChangeKeptLine(const std::string& relative, const std::string& pack) {
    return relative + " changed since " + pack + " was installed: kept as the content it replaces";
}
