// Method 1 on hand-made code sequences: literal codes, strings entered in the dictionary,
// a code not yet defined, widening, partial clearing, and corrupt sequences that must end
// without hanging or reaching outside the tables; long random streams against the
// step-by-step reference.
#include "LegacyReference.h"
#include "LegacyTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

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

// A stream like a compressor's: codes the dictionary holds (it is followed along: an entry
// after every code, leaves freed by the partial clears), now and then the code about to be
// entered, rarely one never entered; widened as the dictionary outgrows the width.
std::vector<std::pair<uint32_t, int>> RandomCodes(uint32_t seed, int count, int clearEvery) {
    std::mt19937 rng(seed);
    std::vector<int> prefix(8192, -1); // of the codes from 257, -1 free
    std::vector<int> defined;          // the codes from 257 the dictionary holds
    int width = 9, nextFree = 257;
    auto enter = [&](int previous) {
        if (nextFree == 8192) return;
        prefix[static_cast<size_t>(nextFree)] = previous;
        defined.push_back(nextFree);
        while (nextFree < 8192 && prefix[static_cast<size_t>(nextFree)] != -1) ++nextFree;
    };
    std::vector<std::pair<uint32_t, int>> codes;
    int previous = 'a';
    codes.emplace_back('a', 9);
    for (int i = 1; i < count; ++i) {
        if (nextFree >= (1 << width) && width < 13) {
            codes.emplace_back(256, width);
            codes.emplace_back(1, width);
            ++width;
        }
        if (clearEvery > 0 && i % clearEvery == 0) {
            codes.emplace_back(256, width);
            codes.emplace_back(2, width);
            std::vector<bool> extended(8192, false);
            for (int c = 257; c < nextFree; ++c)
                if (prefix[static_cast<size_t>(c)] >= 257 && prefix[static_cast<size_t>(c)] < nextFree)
                    extended[static_cast<size_t>(prefix[static_cast<size_t>(c)])] = true;
            for (int c = 257; c < nextFree; ++c)
                if (!extended[static_cast<size_t>(c)]) prefix[static_cast<size_t>(c)] = -1;
            std::erase_if(defined, [&](int c) { return prefix[static_cast<size_t>(c)] == -1; });
            nextFree = 257;
            while (nextFree < 8192 && prefix[static_cast<size_t>(nextFree)] != -1) ++nextFree;
        }
        uint32_t pick = rng() % 10000;
        int code;
        if (pick < 3000 || defined.empty())
            code = 'a' + static_cast<int>(rng() % 6);
        else if (pick < 6000)
            code = defined[defined.size() - 1 - rng() % std::min<size_t>(defined.size(), 40)];
        else if (pick < 9700)
            code = defined[rng() % defined.size()];
        else if (pick < 9997)
            code = std::min(nextFree, (1 << width) - 1);
        else
            code = 257 + static_cast<int>(rng() % static_cast<uint32_t>((1 << width) - 257));
        codes.emplace_back(static_cast<uint32_t>(code), width);
        enter(previous);
        previous = code;
    }
    return codes;
}

struct Outcome {
    MethodRun run;
    std::string thrown;
};

Outcome RunCatching(const MethodInput& input, void (*decompressor)(TAbUnzipHelper&)) {
    Outcome outcome;
    try {
        outcome.run = RunMethod(input, decompressor);
    } catch (const std::exception& e) {
        outcome.thrown = typeid(e).name();
    }
    return outcome;
}

} // namespace

TEST(Unshrink, RandomStreamsDecodeLikeTheReference) {
    // Sizes: unknown to the flushes (far above the output), the output's own (the last flush
    // comes at the size), and shorter than the output (refused).
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        for (int clearEvery : {0, 700, 3000, 9000}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", clear every " +
                         std::to_string(clearEvery));
            MethodInput input = Codes(RandomCodes(seed, 20000, clearEvery), 1 << 30);
            Outcome reference = RunCatching(input, legacy_reference::Unshrink);
            ASSERT_EQ(reference.thrown, "");
            const auto produced = static_cast<int32_t>(reference.run.output.size());
            for (int32_t size : {1 << 30, produced, produced - 40000}) {
                input.size = size;
                Outcome expected = RunCatching(input, legacy_reference::Unshrink);
                Outcome actual = RunCatching(input, nullptr);
                EXPECT_EQ(actual.thrown, expected.thrown);
                EXPECT_EQ(actual.run.output, expected.run.output);
                EXPECT_EQ(actual.run.crc, expected.run.crc);
                EXPECT_EQ(actual.run.progress, expected.run.progress);
                EXPECT_EQ(actual.run.writes, expected.run.writes);
            }
        }
    }
}

TEST(Unshrink, ALongStringFromAlmost32KBBackDecodesLikeTheReference) {
    // Literal, then the code just entered: each such code is one byte longer, and all are
    // kept. Literals then put the longest string's last appearance at the given distance
    // before it comes again: around the output buffer's size, where its bytes are about to
    // be overwritten or already gone.
    for (int distance : {32768 - 1500, 32768 - 500, 32768, 40000}) {
        SCOPED_TRACE(distance);
        std::vector<std::pair<uint32_t, int>> codes;
        int width = 9, nextFree = 257;
        int64_t produced = 0;
        auto put = [&](uint32_t code, int64_t length) {
            if (nextFree == (1 << width) && width < 13) {
                codes.emplace_back(256, width);
                codes.emplace_back(1, width);
                ++width;
            }
            codes.emplace_back(code, width);
            if (!codes.empty() && produced > 0 && nextFree < 8192) ++nextFree;
            produced += length;
        };
        put('a', 1);
        uint32_t longest = 0;
        for (int k = 0; k < 1000; ++k) {
            put('b' + k % 20, 1);
            longest = static_cast<uint32_t>(nextFree - 1); // the previous string and this byte
            put(longest, k + 2);
        }
        const int64_t lastAt = produced - 1001;
        while (produced - lastAt < distance) put('x' + produced % 3, 1);
        put(longest, 1001);
        MethodInput input = Codes(codes, 1 << 30);
        Outcome expected = RunCatching(input, legacy_reference::Unshrink);
        Outcome actual = RunCatching(input, nullptr);
        ASSERT_EQ(expected.run.output.size(), static_cast<size_t>(produced));
        EXPECT_EQ(actual.run.output, expected.run.output);
        EXPECT_EQ(actual.run.writes, expected.run.writes);
    }
}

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
