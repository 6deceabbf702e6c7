// Small text files the application reads and writes by host path (configuration files
// of other programs, its own remembered choice), through the platform's file system.
#pragma once

#include <string>

// The whole file, or false when it cannot be read (missing, a folder, no permission).
bool ReadTextFile(const std::string& hostPath, std::string& text);
// Replaces the file's content, creating its missing folders; raises on failure.
void WriteTextFile(const std::string& hostPath, const std::string& text);
