// system.reg text as Wine writes it, for tests that make registries.
#pragma once

#include <string>

namespace registry_text {

inline const char* const kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";

// A key (its name escaped as Wine escapes it) with an AppPath value and a binary value
// continued on a second line.
inline std::string Key(const std::string& escapedName, const std::string& appPath) {
    return "[" + escapedName + "] 1702633000\n#time=1da2e7c3a5b1f20\n\"AppPath\"=\"" + appPath +
           "\"\n\"Blob\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,\\\n"
           "  14,15,16,17,18,19\n\n";
}

} // namespace registry_text
