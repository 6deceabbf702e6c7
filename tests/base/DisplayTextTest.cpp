/*
 * Checks how text is made fit for display and for a tab-separated field. Both forms turn control
 * characters and bytes that are not valid UTF-8 into visible escapes and leave other valid UTF-8
 * alone; they differ in the backslash, which only the field form doubles. One table feeds both
 * functions, and its field column is also decoded again to show that nothing is lost.
 */
#include "base/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    std::string text;
    std::string display;
    std::string tsv;
};

// Some literals are split because a hex escape takes in all hex digits after it: the 3 and 1 of
// "31m" would join \x9B. The entry with a zero byte passes its length, or it would end after "a".
const EscapeCase kCases[] = {
    {"maps/a.txt", "maps/a.txt", "maps/a.txt"},
    {"", "", ""},
    {"a\tb", "a\\tb", "a\\tb"},
    {"a\nb\rc", "a\\nb\\rc", "a\\nb\\rc"},
    {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
    {"x\by", "x\\x08y", "x\\x08y"},
    {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
    {"\x7f", "\\x7f", "\\x7f"},
    {"a\\b", "a\\b", "a\\\\b"}, // only the tab-separated form doubles a backslash
    {"\\x1b", "\\x1b", "\\\\x1b"},
    {"\xC2\x9B"
     "31m",
     "\\u009b31m", "\\u009b31m"}, // C1 CSI
    {"\xC2\x80\xC2\x9F", "\\u0080\\u009f", "\\u0080\\u009f"},
    {"\xC2\xA0\xC3\xA4\xE2\x82\xAC\xF0\x9F\x97\xBA", "\xC2\xA0\xC3\xA4\xE2\x82\xAC\xF0\x9F\x97\xBA",
     "\xC2\xA0\xC3\xA4\xE2\x82\xAC\xF0\x9F\x97\xBA"}, // valid UTF-8 as it is
    {"\x9b"
     "2J",
     "\\x9b2J", "\\x9b2J"}, // a lone C1 byte is not UTF-8
    {"\xFF\xFE", "\\xff\\xfe", "\\xff\\xfe"},
    {"\xC3", "\\xc3", "\\xc3"},               // cut sequence at the end
    {"\xC3(", "\\xc3(", "\\xc3("},            // bad continuation
    {"\xC0\xAF", "\\xc0\\xaf", "\\xc0\\xaf"}, // overlong "/"
    {"\xE0\x80\xAF", "\\xe0\\x80\\xaf", "\\xe0\\x80\\xaf"},
    {"\xED\xA0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},               // surrogate
    {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"}, // above U+10FFFF
};

TEST(DisplayText, EscapesTable) {
    for (const auto& c : kCases) {
        EXPECT_EQ(DisplayText(c.text), c.display) << "display of \"" << c.display << "\"";
        EXPECT_EQ(TsvField(c.text), c.tsv) << "tsv of \"" << c.display << "\"";
    }
}

TEST(DisplayText, OutputHasNoControlBytesAndIsStable) {
    // Every byte value, alone and after a UTF-8 lead byte.
    for (int first = 0; first < 256; ++first) {
        // The second bytes cover NUL, plain ASCII, continuation bytes from both ends and the C1
        // range, and another lead byte.
        for (int second : {0x00, 0x41, 0x80, 0x9B, 0xBF, 0xC2}) {
            std::string text{static_cast<char>(first), static_cast<char>(second)};
            std::string shown = DisplayText(text);
            for (size_t i = 0; i < shown.size(); ++i) {
                auto b = static_cast<unsigned char>(shown[i]);
                EXPECT_FALSE(b < 0x20 || b == 0x7F) << first << "," << second;
                // C2 followed by a byte below A0 encodes U+0080 to U+009F, control characters that
                // the single-byte check above cannot see.
                if (b == 0xC2 && i + 1 < shown.size()) {
                    EXPECT_FALSE(static_cast<unsigned char>(shown[i + 1]) < 0xA0)
                        << first << "," << second;
                }
            }
            // Holds because the display form leaves backslashes alone; the field form would double
            // them on a second pass.
            EXPECT_EQ(DisplayText(shown), shown) << first << "," << second;
        }
    }
}

// The tab-separated form reads back to the stored bytes.
std::string UnescapeTsv(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Relies on input made by TsvField, where a backslash is always followed by its kind.
        char kind = field[++i];
        if (kind == '\\')
            out += '\\';
        else if (kind == 't')
            out += '\t';
        else if (kind == 'n')
            out += '\n';
        else if (kind == 'r')
            out += '\r';
        else if (kind == 'x') {
            // For \x1b the two digits give 27. The index then stands on the last digit, and the
            // loop's own step moves past it.
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (kind == 'u') {
            // Rebuilds the two UTF-8 bytes, which is enough for codes below 0x800: 009b gives C0 |
            // 2 = C2 and 80 | 1B = 9B.
            int code = std::stoi(field.substr(i + 1, 4), nullptr, 16);
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
            i += 4;
        }
    }
    return out;
}

TEST(DisplayText, TsvFieldIsReversible) {
    for (const auto& c : kCases) EXPECT_EQ(UnescapeTsv(TsvField(c.text)), c.text) << c.display;
}

} // namespace
