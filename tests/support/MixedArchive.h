// An archive that mixes what an extraction meets, and a way to compare two extractions.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// Writes, with Python's zipfile, about 70 entries: deflated text and stored or deflated
// random data in two folders, with various modes and times, and in between a stored entry
// whose data does not match its CRC-32 (bad/crc.bin), names that would leave the folder
// (../escape.txt, /rooted.txt), a file followed by an entry below it (clash,
// clash/inner.txt), a second dir/a03.txt and a folder entry. Returns the status.
int MakeMixedArchive(const std::filesystem::path& path);

// Every name under root with what an extraction decides about it: kind, bytes, permission
// bits and modification time.
std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root);

} // namespace testing_support
