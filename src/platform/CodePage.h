// Stored names to the "ANSI" form, which on Linux is UTF-8: names flagged UTF-8 (general
// purpose bit 11) and names made on a Unix host (version-made-by host byte 3) are taken
// as they stand; other names are OEM bytes (code page 437) and are converted.
#pragma once

#include <cstdint>
#include <string>

std::string Cp437ToUtf8(const std::string& oem);
std::string StoredNameToAnsi(const std::string& stored, uint16_t flagBits, uint16_t madeByVersion);
