// Names matched as the game sees them under Wine: a folder's entries differing only in
// case are one name to it, so a file the installer writes must land on the existing
// entry of any case rather than beside it.
#pragma once

#include <string>
#include <vector>

// The names in a host folder (without "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> SortedFolderNames(const std::string& hostFolder);

// Whether two names are equal once case is folded (ASCII, Latin-1, Greek and Cyrillic
// letters in UTF-8; other bytes compare as they are).
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// A key equal for two names exactly when SameNameIgnoringCase holds: for looking names up
// among many.
std::string FoldedName(const std::string& name);

// The entry of hostFolder that name stands for: name itself when it exists, else the
// first entry in sorted order equal to it but for case; empty when there is none.
std::string ExistingEntryFor(const std::string& hostFolder, const std::string& name);

// hostPath with every part that exists under another case spelt as it exists; the parts
// from the first missing one on stay as given. A relative path is taken from the current
// folder and stays relative.
std::string ResolveCaseInsensitive(const std::string& hostPath);
