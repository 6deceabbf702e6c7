// The texts an installation logs, and the lines made of its facts.
#pragma once

#include <string>
#include <vector>

namespace InstallTexts {
inline const char* const kDataCreated = "New \\data folder created";
inline const char* const kWorldsCreated = "New \\worlds folder created";
inline const char* const kTextsExtracted = "New *.txt files extracted";
inline const char* const kMapsExtracted = "New *.dat files extracted";
inline const char* const kInstalled = "New maps are installed, enjoy";
inline const char* const kException = "Skarnveil maps install exception";
inline const char* const kDefaultArchive = "All_In_One.zip";
} // namespace InstallTexts

// Why a pack without any map file installs nothing (pack: its file name).
std::string NoMapsLine(const std::string& pack);
// The last line of an install that wrote nothing: "Nothing installed: REASON".
std::string NothingInstalledLine(const std::string& reason);
// A password was wrong; tries: how many more the player has.
std::string WrongPasswordLine(const std::string& pack, int triesLeft);
// An install over the same pack with another content.
std::string UpdatingLine(const std::string& pack, const std::string& installedTime,
                         const std::vector<std::string>& adds,
                         const std::vector<std::string>& replaces,
                         const std::vector<std::string>& removes);
std::string AlreadyInstalledLine(const std::string& pack);
// A file the install replaces: the game's own (owner empty) or another pack's.
std::string ReplacesLine(const std::string& relative, const std::string& owner);
// The last line of an install: how many map files went into the Data folder.
std::string MapsInstalledLine(int count, const std::string& dataFolder);
// Two entries of a pack that land on one file (target below the Data folder's parent).
std::string SameTargetLine(const std::string& first, const std::string& second,
                           const std::string& target);
// The log line for an entry that could not be extracted.
std::string EntryFailureLine(const std::string& entryName, const std::string& message);
// A map-like entry that is not installed, and why.
std::string SkippedEntryLine(const std::string& entryName, const std::string& why);
// Another writer holds the Data folder.
std::string WaitingLine(const std::string& dataFolder);
// A map of pack the player changed since it was installed: the content a new write
// replaces (and its uninstall puts back).
std::string ChangeKeptLine(const std::string& relative, const std::string& pack);

namespace InstallTexts {
inline const char* const kCancelled = "Cancelled: nothing installed; the game is as it was";
inline const char* const kNothingInstalled = "Nothing installed: ";
} // namespace InstallTexts
