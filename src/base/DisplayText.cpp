/*
 * Turns arbitrary bytes into printable text in one pass, through a single escaping loop that both
 * public functions share. ASCII is handled byte by byte; anything higher goes through a strict
 * UTF-8 check that decides between copying the sequence and escaping it. The two functions differ
 * only in whether a backslash is doubled.
 */
#include "base/DisplayText.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendHex(std::string& out, const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

// Length of the valid UTF-8 sequence starting at text[pos] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view text, size_t pos, uint32_t& code) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(pos);
    size_t length;
    uint32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // Checked before the loop so that a sequence cut off by the end of text is never read past it.
    if (text.size() - pos < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(pos + i) & 0x3Fu);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. E2 82 AC gives
    // 0x20AC and passes.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string Escape(std::string_view text, bool doubleBackslash) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        auto c = static_cast<uint8_t>(text[pos]);
        if (c < 0x80) {
            if (c == '\t')
                out += "\\t";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c == 0x7F)
                AppendHex(out, "\\x%02x", c);
            else if (c == '\\' && doubleBackslash)
                out += "\\\\";
            else
                out += static_cast<char>(c);
            ++pos;
            continue;
        }
        uint32_t code = 0;
        size_t length = Utf8SequenceLength(text, pos, code);
        if (length == 0) {
            AppendHex(out, "\\x%02x", c);
            // Skipping one byte only lets decoding resume at the next: E2 82 41 becomes \xe2\x82A,
            // keeping the letter.
            ++pos;
        } else if (code <= 0x9F) {
            AppendHex(out, "\\u%04x", code);
            pos += length;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

} // namespace

std::string DisplayText(std::string_view text) {
    return Escape(text, false);
}

std::string TsvField(std::string_view text) {
    return Escape(text, true);
}
