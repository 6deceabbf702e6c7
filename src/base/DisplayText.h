// Outside text (entry names, comments, registry values) made safe to show: control
// characters, C1 controls and bytes that are not UTF-8 become visible escapes, so no
// name can move the cursor, retitle the terminal or split a line. Valid UTF-8 is kept.
#pragma once

#include <string>
#include <string_view>

// For terminal lines and logs: TAB, LF and CR as \t \n \r; other bytes below 0x20 and
// DEL as \xHH; U+0080..U+009F as \u00HH; bytes outside valid UTF-8 as \xHH. A backslash
// stays itself. Applying it twice changes nothing more.
std::string DisplayText(std::string_view text);

// For tab-separated lines: as DisplayText, with a backslash doubled, so the field can
// be read back to the original bytes.
std::string TsvField(std::string_view text);
