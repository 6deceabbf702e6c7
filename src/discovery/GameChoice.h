// The Wine prefix the user chose in the window when the game was found in several, kept
// in a one-line text file under $XDG_CONFIG_HOME/skarnveil-maps/ (else ~/.config).
#pragma once

#include <string>

// The settings file's host path.
std::string GameChoiceFile();
// The remembered prefix, or empty when none was kept.
std::string RememberedPrefix();
// Keeps prefix for the next start; raises when the file cannot be written.
void RememberPrefix(const std::string& prefix);
