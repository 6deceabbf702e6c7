// Method 1 on hand-made code sequences: literal codes, strings entered in the dictionary,
// a code not yet defined, widening, partial clearing, and corrupt sequences that must end
// without hanging or reaching outside the tables.
#include "LegacyTestSupport.h"

#include <gtest/gtest.h>

using namespace legacy_test;

namespace {

// Codes at their widths: {code, width}.
MethodInput Codes(const std::vector<std::pair<uint32_t, int>>& codes, int32_t size) {
    TBitWriter w;
    for (const auto& [code, width] : codes) w.Bits(code, width);
    MethodInput in;
    in.method = 1;
    in.data = w.bytes();
    in.size = size;
    return in;
}

std::vector<std::pair<uint32_t, int>> Nine(const std::vector<uint32_t>& codes) {
    std::vector<std::pair<uint32_t, int>> v;
    for (uint32_t c : codes) v.emplace_back(c, 9);
    return v;
}

} // namespace

TEST(Unshrink, CodeSequences) {
    struct Case {
        const char* name;
        std::vector<uint32_t> codes;
        std::string output;
    } cases[] = {
        {"a first code is its byte", {65}, "A"},
        // 257 = AB is entered after B, 258 = BA after 257.
        {"strings enter the dictionary", {65, 66, 257, 258}, "ABABBA"},
        // A code not yet defined is the previous string plus its first byte.
        {"a code not yet defined", {65, 257}, "AAA"},
        {"a sub-code other than 1 and 2 does nothing", {65, 256, 7, 66}, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MethodRun run = RunMethod(Codes(Nine(c.codes), static_cast<int32_t>(c.output.size())));
        EXPECT_EQ(run.output, Bytes(c.output));
        EXPECT_EQ(run.crc, Crc32Of(run.output));
    }
}

TEST(Unshrink, WideningMakesLaterCodesTenBits) {
    auto input = Codes({{65, 9}, {256, 9}, {1, 9}, {66, 10}, {257, 10}}, 4);
    EXPECT_EQ(RunMethod(input).output, Bytes("ABAB"));
}

TEST(Unshrink, PartialClearFreesLeavesAndRefillsFromTheLowest) {
    // 257 = AB, 258 = BC, 259 = CA, 260 = ABA (extends 257). The clear frees the leaves
    // 258..260 and keeps 257; the next string (AB again, after A B) goes to 258.
    auto input = Codes(Nine({65, 66, 67, 257, 65, 256, 2, 66, 258, 257}), 12);
    EXPECT_EQ(RunMethod(input).output, Bytes("ABCABA"
                                             "B"
                                             "AB"
                                             "AB"));
}

TEST(Unshrink, TheInputNotTheSizeEndsDecoding) {
    EXPECT_EQ(RunMethod(Codes(Nine({65, 66, 67}), 5)).output, Bytes("ABC"));
    // Output past the declared size is refused rather than written.
    EXPECT_THROW(RunMethod(Codes(Nine({65, 66, 67}), 1)), EAbZipSizeMismatch);
}

TEST(Unshrink, CorruptSequencesEndCleanly) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int>> codes;
        std::string output;
    } cases[] = {
        // A code that refers to itself through the previous code would loop for ever.
        {"a cycle", {{65, 9}, {300, 9}, {300, 9}, {66, 9}}, "AAA"},
        {"codes wider than 13 bits",
         {{65, 9},
          {256, 9},
          {1, 9},
          {256, 10},
          {1, 10},
          {256, 11},
          {1, 11},
          {256, 12},
          {1, 12},
          {256, 13},
          {1, 13},
          {66, 14}},
         "A"},
        {"an escape at the very end", {{65, 9}, {256, 9}}, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunMethod(Codes(c.codes, 100)).output, Bytes(c.output));
    }
}

TEST(Unshrink, AFullDictionaryStaysUsable) {
    // 8000 codes fill the dictionary (257..8191); later codes still decode.
    std::vector<std::pair<uint32_t, int>> codes;
    std::string expected;
    int width = 9;
    for (int i = 0; i < 8000; ++i) {
        int next = 257 + i; // the code the dictionary will enter after this one
        if (next == (1 << width) && width < 13) {
            codes.emplace_back(256, width);
            codes.emplace_back(1, width);
            ++width;
        }
        uint32_t byte = 'a' + static_cast<uint32_t>(i % 26);
        codes.emplace_back(byte, width);
        expected += static_cast<char>(byte);
    }
    codes.emplace_back(257, width); // "ab", entered first
    expected += "ab";
    MethodRun run = RunMethod(Codes(codes, static_cast<int32_t>(expected.size())));
    EXPECT_EQ(run.output, Bytes(expected));
}
