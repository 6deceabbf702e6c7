// Small text files read and written by host path (configuration files of other programs,
// the program's own remembered choices, a password file), through the platform's file
// system.
#pragma once

#include <string>

// The whole file, or false when it cannot be read (missing, a folder, no permission).
bool ReadTextFile(const std::string& hostPath, std::string& text);
// Replaces the file's content, creating its missing folders; raises on failure.
void WriteTextFile(const std::string& hostPath, const std::string& text);

// The first line of a password file (a final carriage return dropped). Raises
// EInOutError "cannot read the password file NAME", the name escaped for display, when
// the file cannot be read or is empty.
std::string ReadPasswordFile(const std::string& hostPath);
