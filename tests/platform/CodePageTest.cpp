/*
 * Checks the conversion of code page 437 to UTF-8 against a reference table, and the rule that
 * decides whether a stored name is converted at all. The table is indexed by the byte value minus
 * 0x80. One test uses it forwards, a byte at a time, and another inverts it to decode a string
 * holding every byte. The last test runs pairs of flags and made-by values through the rule.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// UTF-8 of bytes 0x80..0xFF, produced by Python: bytes([b]).decode("cp437").encode("utf-8").
const char* const kCp437HighUtf8[128] = {
    "\xC3\x87",     "\xC3\xBC",     "\xC3\xA9",     "\xC3\xA2",     "\xC3\xA4",     "\xC3\xA0",
    "\xC3\xA5",     "\xC3\xA7",     "\xC3\xAA",     "\xC3\xAB",     "\xC3\xA8",     "\xC3\xAF",
    "\xC3\xAE",     "\xC3\xAC",     "\xC3\x84",     "\xC3\x85",     "\xC3\x89",     "\xC3\xA6",
    "\xC3\x86",     "\xC3\xB4",     "\xC3\xB6",     "\xC3\xB2",     "\xC3\xBB",     "\xC3\xB9",
    "\xC3\xBF",     "\xC3\x96",     "\xC3\x9C",     "\xC2\xA2",     "\xC2\xA3",     "\xC2\xA5",
    "\xE2\x82\xA7", "\xC6\x92",     "\xC3\xA1",     "\xC3\xAD",     "\xC3\xB3",     "\xC3\xBA",
    "\xC3\xB1",     "\xC3\x91",     "\xC2\xAA",     "\xC2\xBA",     "\xC2\xBF",     "\xE2\x8C\x90",
    "\xC2\xAC",     "\xC2\xBD",     "\xC2\xBC",     "\xC2\xA1",     "\xC2\xAB",     "\xC2\xBB",
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1",
    "\xE2\x95\xA2", "\xE2\x95\x96", "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97",
    "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90", "\xE2\x94\x94", "\xE2\x94\xB4",
    "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90",
    "\xE2\x95\xAC", "\xE2\x95\xA7", "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99",
    "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB", "\xE2\x95\xAA", "\xE2\x94\x98",
    "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",
    "\xCE\xB1",     "\xC3\x9F",     "\xCE\x93",     "\xCF\x80",     "\xCE\xA3",     "\xCF\x83",
    "\xC2\xB5",     "\xCF\x84",     "\xCE\xA6",     "\xCE\x98",     "\xCE\xA9",     "\xCE\xB4",
    "\xE2\x88\x9E", "\xCF\x86",     "\xCE\xB5",     "\xE2\x88\xA9", "\xE2\x89\xA1", "\xC2\xB1",
    "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7",     "\xE2\x89\x88",
    "\xC2\xB0",     "\xE2\x88\x99", "\xC2\xB7",     "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2",
    "\xE2\x96\xA0", "\xC2\xA0",
};

// Byte 0 is appended like the others, so the result is 256 characters long and must not be handled
// as a C string.
std::string AllBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

} // namespace

TEST(CodePage, EveryHighByteMapsToItsReferenceCharacter) {
    // Entry b - 0x80 belongs to byte b: 0x81 uses entry 1, which is C3 BC, the u-umlaut.
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(b))), kCp437HighUtf8[b - 0x80])
            << "byte 0x" << std::hex << b;
}

TEST(CodePage, AsciiIsUnchanged) {
    // This half includes the zero byte and the control characters, which must also pass through as
    // they are.
    std::string ascii = AllBytes().substr(0, 0x80);
    EXPECT_EQ(Cp437ToUtf8(ascii), ascii);
    EXPECT_EQ(Cp437ToUtf8(""), "");
}

// The whole code page converted in one string decodes back to the same 256 bytes: no two
// bytes share a character and no conversion bleeds into its neighbour.
TEST(CodePage, AllBytesRoundTripThroughTheReferenceTable) {
    std::map<std::string, char> back;
    for (int b = 0x80; b <= 0xFF; ++b) back[kCp437HighUtf8[b - 0x80]] = static_cast<char>(b);
    // Two bytes with the same character would share a key and leave fewer than 128 entries, and
    // the decoding below would then be ambiguous.
    ASSERT_EQ(back.size(), 128u);

    std::string utf8 = Cp437ToUtf8(AllBytes());
    // The 128 ASCII bytes take one byte each, 66 of the high ones take two and 62 take three: 128
    // + 132 + 186 = 446.
    EXPECT_EQ(utf8.size(), 446u); // len(bytes(range(256)).decode("cp437").encode())
    std::string decoded;
    for (size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: 0x41 means one byte, 0xC3 two and 0xE2 three. No
        // character in the table needs four.
        size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        std::string ch = utf8.substr(i, n);
        if (n == 1) {
            decoded += ch;
        } else {
            auto it = back.find(ch);
            ASSERT_NE(it, back.end()) << "unknown sequence at " << i;
            decoded += it->second;
        }
        i += n;
    }
    EXPECT_EQ(decoded, AllBytes());
}

TEST(CodePage, StoredNameRuleFollowsFlagBit11AndHostByte) {
    // The literal is split because "b" and "e" are hex digits and would otherwise be read as part
    // of the \x escape. The converted name is split for the same reason.
    const std::string oem = "maps\\\x81"
                            "ber.txt"; // 0x81 is u-umlaut in code page 437
    const std::string converted = "maps\\\xC3\xBC"
                                  "ber.txt";
    // Bit 11 of the flags is 0x0800, so 0x0809 has it set and 0x0008 does not. The host is the
    // high byte of madeBy: 0x0B14 gives 11 and 0x031E gives 3. Conversion is expected with the bit
    // clear and host 0 or 11.
    struct Case {
        uint16_t flags;
        uint16_t madeBy;
        bool convert;
        const char* why;
    };
    const Case cases[] = {
        {0x0000, 0x0014, true, "DOS host, no UTF-8 flag"},
        {0x0000, 0x0B14, true, "NTFS host"},
        {0x0000, 0x0003, true, "version 3 on host 0: the host is the high byte"},
        {0x0000, 0x0000, true, "a local header has no made-by value"},
        {0x0008, 0x0014, true, "other flag bits do not count"},
        {0x0800, 0x0014, false, "bit 11 marks UTF-8"},
        {0x0809, 0x0014, false, "bit 11 among other bits"},
        {0x0000, 0x031E, false, "Unix host keeps its bytes"},
        {0x0000, 0x0300, false, "Unix host, version 0"},
        {0x0800, 0x031E, false, "both"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredNameToAnsi(oem, c.flags, c.madeBy), c.convert ? converted : oem) << c.why;
        // A plain ASCII name has to come out the same whether or not the rule converts it.
        EXPECT_EQ(StoredNameToAnsi("plain/a.txt", c.flags, c.madeBy), "plain/a.txt") << c.why;
    }
}
