/*
 * Encodes a code point by its size: the lead byte holds the length mark and the top bits, and each
 * continuation byte holds six more.
 */
#include "platform/Utf8.h"

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

char ContinuationByte(char32_t code, int shift) {
    return static_cast<char>(0x80 | ((code >> shift) & 0x3F));
}

} // namespace

void AppendUtf8(std::string& out, char32_t code) {
    if (code > kLastCodePoint) code = kReplacementCharacter;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += ContinuationByte(code, 0);
    } else if (code < 0x10000) {
        // U+20AC gives E2 82 AC: shifted by 12 it leaves 2, and the two six-bit groups are 0x02
        // and 0x2C.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += ContinuationByte(code, 6);
        out += ContinuationByte(code, 0);
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += ContinuationByte(code, 12);
        out += ContinuationByte(code, 6);
        out += ContinuationByte(code, 0);
    }
}
