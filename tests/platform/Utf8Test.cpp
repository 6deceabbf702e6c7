/*
 * Checks AppendUtf8 against bytes that Python produced: a table for the edges of each encoded
 * length, a test of appending, and a sweep over the whole code space that asks Python at run time,
 * so python3 must be there.
 */
#include "platform/Utf8.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Encoded(char32_t code) {
    std::string out;
    AppendUtf8(out, code);
    return out;
}

} // namespace

// Expected bytes from Python: chr(code).encode("utf-8", "surrogatepass").
TEST(Utf8Encoder, LengthBoundariesAndSurrogates) {
    struct Case {
        char32_t code;
        std::string bytes;
    };
    // The first row builds its string by count because a bare "\0" literal would convert to an
    // empty string.
    const Case cases[] = {
        {0x0000, std::string(1, '\0')},
        {0x007F, "\x7F"},
        {0x0080, "\xC2\x80"},
        {0x07FF, "\xDF\xBF"},
        {0x0800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xED\xA0\x80"}, // lone surrogates as they stand: callers decide
        {0xDBFF, "\xED\xAF\xBF"},
        {0xDC00, "\xED\xB0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Beyond Unicode: the replacement character, never a five-byte or broken form.
        {0x110000, "\xEF\xBF\xBD"},
        {0x7FFFFFFF, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encoded(c.code), c.bytes) << std::hex << static_cast<uint32_t>(c.code);
}

TEST(Utf8Encoder, AppendsToWhatIsThere) {
    std::string out = "a";
    AppendUtf8(out, 0xE9);
    AppendUtf8(out, 0x1F600);
    EXPECT_EQ(out, "a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Utf8Encoder, EveryCodePointAsPythonEncodesIt) {
    std::string expected;
    ASSERT_EQ(testing_support::RunCommand(
                  "python3 -c 'import sys; sys.stdout.buffer.write(\"\".join(map(chr, "
                  "range(0x110000))).encode(\"utf-8\", \"surrogatepass\"))'",
                  &expected),
              0);
    // Surrogates are included on both sides, as "surrogatepass" makes Python encode them too. The
    // sizes are compared first, and the contents with == inside EXPECT_TRUE, so that a mismatch
    // does not print two strings of over 4 MB.
    std::string actual;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) AppendUtf8(actual, code);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
}
