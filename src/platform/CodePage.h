// Stored names to the "ANSI" form, which on Linux is UTF-8: names flagged UTF-8 (general
// purpose bit 11) and names made on a Unix host (version-made-by host byte 3) are taken
// as they stand; other names are OEM bytes (code page 437) and are converted.
#pragma once

#include <cstdint>
#include <string>

// General purpose flag bit 11: the name (and comment) is UTF-8.
constexpr uint16_t kUtf8NameFlag = 0x0800;
// Host byte (high byte of "version made by") of a Unix host: names as they stand, and the
// file's mode in the high half of the external attributes.
constexpr uint8_t kUnixHost = 3;

std::string Cp437ToUtf8(const std::string& oem);
std::string StoredNameToAnsi(const std::string& stored, uint16_t flagBits, uint16_t madeByVersion);
