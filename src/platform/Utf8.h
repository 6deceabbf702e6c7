// The one UTF-8 encoder of the engine and the application.
#pragma once

#include <string>

// Appends the UTF-8 form of code (1 to 4 bytes). A surrogate code point (U+D800..U+DFFF)
// is encoded as it stands, in three bytes, as Python's "surrogatepass" does: callers that
// must not emit one replace it first. A value above U+10FFFF, which no caller produces,
// becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t code);
