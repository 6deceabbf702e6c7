// Method 6 on hand-made streams: table descriptions, the four variants' literal and match
// coding, back-references before the start, the stop at the expected size, and corrupt
// descriptions; the table lookup agrees with the bit-by-bit walk on any table.
#include "LegacyReference.h"
#include "LegacyTestSupport.h"
#include "unzip/methods/ShannonFano.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>

using namespace legacy_test;

namespace {

// A stream with flat tables: every length and distance symbol 6 bits, every literal 8
// bits. Symbol s of an n-symbol flat table has the code n - 1 - s, first bit highest.
class ImplodeWriter {
  public:
    ImplodeWriter(bool eightK, bool literalTree)
        : dictionaryBits_(eightK ? 7 : 6), literalTree_(literalTree) {
        if (literalTree_) Flat(16, 0xF7);
        Flat(4, 0xF5); // lengths
        Flat(4, 0xF5); // distances
    }
    ImplodeWriter& Literal(uint8_t b) {
        w_.Bits(1, 1);
        if (literalTree_)
            w_.Code(255u - b, 8);
        else
            w_.Bits(b, 8);
        return *this;
    }
    ImplodeWriter& Literals(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) Literal(b);
        return *this;
    }
    ImplodeWriter& Match(uint32_t low, uint32_t distanceSymbol, uint32_t lengthSymbol,
                         uint32_t extra = 0) {
        w_.Bits(0, 1).Bits(low, dictionaryBits_);
        w_.Code(63 - distanceSymbol, 6).Code(63 - lengthSymbol, 6);
        if (lengthSymbol == 63) w_.Bits(extra, 8);
        return *this;
    }
    MethodInput Input(int32_t size) const {
        MethodInput in;
        in.method = 6;
        in.data = w_.bytes();
        in.size = size;
        in.windowCode = dictionaryBits_ == 7 ? 2 : 1;
        in.treeCount = literalTree_ ? 3 : 2;
        return in;
    }

  private:
    void Flat(int descriptionBytes, uint8_t byte) {
        w_.Bits(static_cast<uint32_t>(descriptionBytes - 1), 8);
        for (int i = 0; i < descriptionBytes; ++i) w_.Bits(byte, 8);
    }
    TBitWriter w_;
    int dictionaryBits_;
    bool literalTree_;
};

std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>('a' + (i * 7) % 26);
    return v;
}

} // namespace

TEST(ShannonFanoTable, DescriptionBytesGiveLengthAndRepeat) {
    struct Case {
        std::vector<uint8_t> description;
        int16_t symbols;
        int described, length;
    } cases[] = {
        {{0x23}, 64, 3, 4},   // three symbols of 4 bits
        {{0xF7}, 64, 16, 8},  // sixteen of 8 bits
        {{0x0F}, 256, 1, 16}, // the longest length
    };
    for (const auto& c : cases) {
        TAbShannonFanoTable table(c.symbols);
        ASSERT_TRUE(table.BuildFromDescription(c.description));
        int described = 0;
        for (int i = 0; i < c.symbols; ++i) {
            const auto& e = table.Entries()[static_cast<size_t>(i)];
            if (e.BitLength == 0) continue;
            EXPECT_EQ(e.BitLength, c.length);
            EXPECT_EQ(e.Symbol, described); // the symbols are the first ones, in order
            ++described;
        }
        EXPECT_EQ(described, c.described);
        EXPECT_EQ(table.MaxLength(), c.length);
    }
}

TEST(ShannonFanoTable, ADescriptionPastTheTableIsRefused) {
    TAbShannonFanoTable table(64);
    EXPECT_TRUE(table.BuildFromDescription({0xF5, 0xF5, 0xF5, 0xF5}));        // exactly 64
    EXPECT_FALSE(table.BuildFromDescription({0xF5, 0xF5, 0xF5, 0xF5, 0x05})); // 65
    TAbShannonFanoTable literals(256);
    EXPECT_FALSE(literals.BuildFromDescription(std::vector<uint8_t>(17, 0xF7)));
}

namespace {

// Each decoder's symbols, with the input position after each of them.
using TSteps = std::vector<std::tuple<int, int32_t, int>>;

TSteps DecodeSteps(const std::vector<uint8_t>& stream,
                   const std::function<void(TAbUnzipHelper&, TSteps&)>& decode) {
    std::unique_ptr<TStream> in = std::make_unique<TMemoryStream>();
    static_cast<TMemoryStream&>(*in).Data() = stream;
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    TSteps steps;
    helper.DecompressWith([&](TAbUnzipHelper& h) { decode(h, steps); });
    return steps;
}

void Record(TAbUnzipHelper& h, TSteps& steps, uint8_t symbol) {
    steps.emplace_back(symbol, h.InputPosition(), h.ByteBitsLeft());
}

// A table description followed by coded data; the engine's table and the reference walk
// must decode it alike, symbol by symbol, up to the end of the input and past it.
void ExpectLookupAgreesWithWalk(int16_t symbols, const std::vector<uint8_t>& stream) {
    TSteps fast = DecodeSteps(stream, [&](TAbUnzipHelper& h, TSteps& steps) {
        TAbLegacyBitReader bits(h);
        TAbShannonFanoTable table(symbols);
        ASSERT_TRUE(table.Build(bits));
        for (int i = 0; i < 4000 && !h.InputEnded(); ++i) {
            uint8_t symbol = table.DecodeSymbol(bits);
            bits.Sync();
            Record(h, steps, symbol);
        }
    });
    TSteps walked = DecodeSteps(stream, [&](TAbUnzipHelper& h, TSteps& steps) {
        auto reference = legacy_reference::ReadTable(h, symbols);
        for (int i = 0; i < 4000 && !h.InputEnded(); ++i)
            Record(h, steps, legacy_reference::Decode(h, reference));
    });
    ASSERT_EQ(fast, walked);
}

// The description of a complete code over all symbols, as encoders make them: leaves of a
// binary tree split at random (one split in deepPercent of the last leaf made, which
// grows long codes), lengths up to 16, shuffled over the symbols.
std::vector<uint8_t> CompleteCodeDescription(std::mt19937& random, int16_t symbols,
                                             unsigned deepPercent) {
    std::vector<int> lengths{0};
    size_t last = 0;
    while (lengths.size() < static_cast<size_t>(symbols)) {
        size_t leaf = random() % 100 < deepPercent ? last : random() % lengths.size();
        if (lengths[leaf] == 16) leaf = random() % lengths.size();
        if (lengths[leaf] == 16) continue;
        ++lengths[leaf];
        lengths.push_back(lengths[leaf]);
        last = lengths.size() - 1;
    }
    std::shuffle(lengths.begin(), lengths.end(), random);
    std::vector<uint8_t> description;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 1;
        while (run < 16 && i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        description.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1)));
        i += run;
    }
    return description;
}

// Codes of a built table, written as the stream carries them.
void WriteCode(TBitWriter& w, const TAbShannonFanoTable& table, int entry) {
    const auto& e = table.Entries()[static_cast<size_t>(entry)];
    w.Bits(e.Code, e.BitLength);
}

// An entry of a stream written whole: 8 KB window, three trees.
MethodInput ThreeTreeEntry(const TBitWriter& w, int32_t size) {
    MethodInput input;
    input.method = 6;
    input.data = w.bytes();
    input.size = size;
    input.windowCode = 2;
    input.treeCount = 3;
    return input;
}

// What a run shows: the target's bytes and writes, the CRC, the progress reports and the
// failure, if any. abortAt: the first percentage at which the handler asks to abort;
// negative: no handler.
using Outcome = std::tuple<std::vector<uint8_t>, uint32_t, std::vector<int>,
                           std::vector<std::pair<int64_t, int32_t>>, std::string>;

Outcome OutcomeOf(const MethodInput& input, void (*decompressor)(TAbUnzipHelper&),
                  int abortAt = 1000) {
    std::unique_ptr<TStream> in = std::make_unique<TMemoryStream>();
    static_cast<TMemoryStream&>(*in).Data() = input.data;
    RecordingStream out;
    std::vector<int> progress;
    uint32_t crc = 0;
    std::string failure;
    try {
        TAbUnzipHelper h(in, &out, nullptr);
        DescribeEntry(h, input);
        if (abortAt >= 0) {
            h.SetProgressHandler([&](uint8_t p, bool& abort) {
                progress.push_back(p);
                abort = p >= abortAt;
            });
        }
        crc = decompressor ? h.DecompressWith(decompressor) : h.Decompress();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    return {std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size()), crc, progress,
            out.writes, failure};
}

} // namespace

// The lookup table and the plain walk must pick the same symbol after the same bits, also
// for tables whose codes are incomplete, oversubscribed or partly undescribed.
TEST(ShannonFanoTable, LookupAgreesWithTheWalkOnAnyTable) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        int16_t symbols = round % 3 == 0 ? 256 : 64;
        std::vector<uint8_t> description;
        for (int covered = 0; covered < symbols && description.size() < 256;) {
            uint8_t b = static_cast<uint8_t>(random());
            if (round % 2) b &= 0x37; // short runs of short lengths: mixed tables
            if (covered + (b >> 4) + 1 > symbols) break;
            covered += (b >> 4) + 1;
            description.push_back(b);
            if (random() % 8 == 0) break; // leave symbols undescribed
        }
        if (description.empty()) description.push_back(0x01);
        TBitWriter w;
        w.Bits(static_cast<uint32_t>(description.size() - 1), 8).PutBytes(description);
        for (int i = 0; i < 3000; ++i) w.Bits(random() & 0xFF, 8);
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectLookupAgreesWithWalk(symbols, w.bytes());
    }
}

// Codes longer than the root table's bits go through sub-tables: streams made mostly of
// the table's own codes reach every one of them, with random bits in between for the
// sequences no code matches.
TEST(ShannonFanoTable, LookupAgreesWithTheWalkOnCodesPastTheRootTable) {
    struct Case {
        int16_t symbols;
        unsigned deepPercent;
    } cases[] = {{256, 0}, {256, 30}, {256, 70}, {64, 0}, {64, 50}, {64, 90}};
    std::mt19937 random(7);
    for (const auto& c : cases) {
        for (int round = 0; round < 20; ++round) {
            auto description = CompleteCodeDescription(random, c.symbols, c.deepPercent);
            TAbShannonFanoTable table(c.symbols);
            ASSERT_TRUE(table.BuildFromDescription(description));
            TBitWriter w;
            w.Bits(static_cast<uint32_t>(description.size() - 1), 8).PutBytes(description);
            for (int i = 0; i < 3000; ++i) {
                if (random() % 10 == 0)
                    w.Bits(random() & 0xFFFF, 16);
                else
                    WriteCode(w, table, static_cast<int>(random() % static_cast<unsigned>(c.symbols)));
            }
            SCOPED_TRACE(std::to_string(c.symbols) + " symbols, " + std::to_string(c.deepPercent) +
                         "% deep splits, round " + std::to_string(round));
            ExpectLookupAgreesWithWalk(c.symbols, w.bytes());
        }
    }
}

// A stream whose literal, length and distance codes are mostly longer than the root table,
// cut after every byte: the engine stops exactly as the step-by-step reference does, with
// the same bytes, CRC and progress.
TEST(Explode, EveryCutInsideLongCodesEndsLikeTheReference) {
    std::mt19937 random(11);
    auto literalDescription = CompleteCodeDescription(random, 256, 40);
    auto lengthDescription = CompleteCodeDescription(random, 64, 80);
    auto distanceDescription = CompleteCodeDescription(random, 64, 80);
    TAbShannonFanoTable literals(256), lengths(64), distances(64);
    ASSERT_TRUE(literals.BuildFromDescription(literalDescription));
    ASSERT_TRUE(lengths.BuildFromDescription(lengthDescription));
    ASSERT_TRUE(distances.BuildFromDescription(distanceDescription));
    TBitWriter w;
    for (const auto* d : {&literalDescription, &lengthDescription, &distanceDescription})
        w.Bits(static_cast<uint32_t>(d->size() - 1), 8).PutBytes(*d);
    int32_t size = 0;
    for (int step = 0; step < 300; ++step) {
        if (random() % 3) {
            w.Bits(1, 1);
            WriteCode(w, literals, static_cast<int>(random() % 256));
            size += 1;
            continue;
        }
        // Entry i of a table is the i-th shortest code; its symbol gives the value.
        int lengthEntry = static_cast<int>(random() % 64);
        w.Bits(0, 1).Bits(random() & 0x7F, 7);
        WriteCode(w, distances, static_cast<int>(random() % 64));
        WriteCode(w, lengths, lengthEntry);
        int length = lengths.Entries()[static_cast<size_t>(lengthEntry)].Symbol;
        if (length == 63) {
            uint32_t extra = random() & 0xFF;
            w.Bits(extra, 8);
            length += static_cast<int>(extra);
        }
        size += length + 3;
    }
    const MethodInput whole = ThreeTreeEntry(w, size);
    ASSERT_EQ(RunMethod(whole).output.size(), static_cast<size_t>(size));
    // Past the end the last byte repeats, so a cut can end in a match that overruns the
    // expected size: that fails alike.
    for (size_t cut = 0; cut <= whole.data.size(); ++cut) {
        MethodInput input = whole;
        input.data.resize(cut);
        ASSERT_EQ(OutcomeOf(input, nullptr), OutcomeOf(input, legacy_reference::Explode))
            << "cut at " << cut;
    }
}

TEST(Explode, EightKThreeTreesLongMatch) {
    // Low bits 5, distance symbol 1, length symbol 63 plus 10: distance 1*128+5+1 = 134,
    // length 63+10+3 = 76.
    auto text = Text(200);
    auto input = ImplodeWriter(true, true).Literals(text).Match(5, 1, 63, 10).Input(276);
    MethodRun run = RunMethod(input);
    ASSERT_EQ(run.output.size(), 276u);
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + 200, text.begin()));
    for (size_t k = 0; k < 76; ++k) EXPECT_EQ(run.output[200 + k], text[200 - 134 + k]);
    EXPECT_EQ(run.crc, Crc32Of(run.output));
}

TEST(Explode, FourKTwoTreesPlainLiteralsAndTheShortestMatch) {
    // Length symbol 0 gives the minimum length 2; low bits 2 (6 bits), distance symbol 0:
    // distance 3.
    auto input = ImplodeWriter(false, false).Literals(Bytes("xyz")).Match(2, 0, 0).Input(5);
    EXPECT_EQ(RunMethod(input).output, Bytes("xyzxy"));
}

TEST(Explode, ThreeTreesMinimumMatchIsThree) {
    auto input = ImplodeWriter(false, true).Literals(Bytes("ab")).Match(1, 0, 0).Input(5);
    EXPECT_EQ(RunMethod(input).output, Bytes("ababa")); // overlapping copy repeats
}

TEST(Explode, DistancesBeforeTheStartGiveZeros) {
    // Distance 4 with two bytes produced: two zeros, then "xy", then the zeros again.
    auto input = ImplodeWriter(true, false).Literals(Bytes("xy")).Match(3, 0, 4).Input(8);
    EXPECT_EQ(RunMethod(input).output, (std::vector<uint8_t>{'x', 'y', 0, 0, 'x', 'y', 0, 0}));
}

TEST(Explode, DecodingStopsAtTheExpectedSize) {
    auto input = ImplodeWriter(true, true).Literals(Bytes("abcdef")).Input(4);
    EXPECT_EQ(RunMethod(input).output, Bytes("abcd"));
}

TEST(Explode, ADescriptionPastItsTableDecodesNothing) {
    TBitWriter w;
    w.Bits(4, 8); // five description bytes of 16 symbols each for a 64-symbol table
    for (int i = 0; i < 5; ++i) w.Bits(0xF5, 8);
    w.PutBytes(std::vector<uint8_t>(40, 0x55));
    MethodInput input;
    input.method = 6;
    input.data = w.bytes();
    input.size = 100;
    input.windowCode = 1;
    input.treeCount = 2;
    MethodRun run = RunMethod(input);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(run.crc, 0u); // not the entry's CRC: the entry fails its check
}

TEST(Explode, TruncatedInputEndsWithoutHanging) {
    auto text = Text(3000);
    auto input = ImplodeWriter(true, true).Literals(text).Input(3000);
    input.data.resize(input.data.size() / 2);
    MethodRun run = RunMethod(input);
    EXPECT_LT(run.output.size(), 3000u);
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + 1000, text.begin()));
}

namespace {

// A long stream over random complete tables: literals, and matches whose distances are
// mostly short (repeated patterns, shorter than a word) or anywhere in the 8 KB; with
// longMatches, every match is of 66 bytes or more.
MethodInput LongStream(uint32_t seed, int steps, bool longMatches = false) {
    std::mt19937 random(seed);
    auto literalDescription = CompleteCodeDescription(random, 256, 10);
    auto lengthDescription = CompleteCodeDescription(random, 64, 10);
    auto distanceDescription = CompleteCodeDescription(random, 64, 10);
    TAbShannonFanoTable literals(256), lengths(64), distances(64);
    literals.BuildFromDescription(literalDescription);
    lengths.BuildFromDescription(lengthDescription);
    distances.BuildFromDescription(distanceDescription);
    auto entryOf = [](const TAbShannonFanoTable& table, int symbol) {
        for (int i = 0;; ++i)
            if (table.Entries()[static_cast<size_t>(i)].Symbol == symbol) return i;
    };
    TBitWriter w;
    for (const auto* d : {&literalDescription, &lengthDescription, &distanceDescription})
        w.Bits(static_cast<uint32_t>(d->size() - 1), 8).PutBytes(*d);
    int32_t size = 0;
    for (int step = 0; step < steps; ++step) {
        if (random() % 3 == 0) {
            w.Bits(1, 1);
            WriteCode(w, literals, entryOf(literals, static_cast<int>('a' + random() % 8)));
            size += 1;
            continue;
        }
        const bool near = random() % 2 == 0;
        w.Bits(0, 1).Bits(near ? random() % 12 : random() & 0x7F, 7);
        WriteCode(w, distances, entryOf(distances, near ? 0 : static_cast<int>(random() % 64)));
        const int length = longMatches ? 63 : static_cast<int>(random() % 64);
        WriteCode(w, lengths, entryOf(lengths, length));
        int extra = 0;
        if (length == 63) {
            extra = static_cast<int>(random() & 0xFF);
            w.Bits(static_cast<uint32_t>(extra), 8);
        }
        size += length + extra + 3;
    }
    return ThreeTreeEntry(w, size);
}

} // namespace

TEST(Explode, LongStreamsDecodeLikeTheReference) {
    // Hundreds of KB, so that the output passes many buffers and every percentage. Sizes:
    // the stream's own, longer, and shorter (refused after the bytes up to it; three in a
    // row, so that some fall inside a match); and aborts.
    for (uint32_t seed : {1u, 2u, 3u}) {
        MethodInput input = LongStream(seed, 12000);
        const int32_t produced = input.size;
        ASSERT_GT(produced, 250000);
        struct Case {
            int32_t size;
            int abortAt;
        } cases[] = {{produced, 1000},         {produced + 100, 1000},
                     {produced / 2 + 1, 1000}, {produced / 2 + 2, 1000},
                     {produced / 2 + 3, 1000}, {produced - 5000, 1000},
                     {produced - 5001, 1000},  {produced - 5002, 1000},
                     {produced - 5001, -1},    {produced - 5002, -1},
                     {produced, 1},            {produced, 57}};
        for (const Case& c : cases) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", size " + std::to_string(c.size) +
                         ", abort at " + std::to_string(c.abortAt));
            input.size = c.size;
            Outcome actual = OutcomeOf(input, nullptr, c.abortAt);
            ASSERT_EQ(actual, OutcomeOf(input, legacy_reference::Explode, c.abortAt));
        }
    }
}

TEST(Explode, AStreamOfMegabytesDecodesLikeTheReference) {
    // Percentages 20 KB and more apart, so that flushes for reports fall anywhere in the
    // output buffer's steps.
    MethodInput input = LongStream(4, 20000, true);
    ASSERT_GT(input.size, 2500000);
    EXPECT_EQ(OutcomeOf(input, nullptr), OutcomeOf(input, legacy_reference::Explode));
}

TEST(Explode, AMatchPastTheExpectedSizeIsRefusedAfterTheBytesUpToIt) {
    // "abc" and a copy of 10 at distance 3, for an expected size of 6.
    auto input = ImplodeWriter(false, false).Literals(Bytes("abc")).Match(2, 0, 8).Input(6);
    Outcome actual = OutcomeOf(input, nullptr);
    EXPECT_EQ(std::get<0>(actual), Bytes("abcabc"));
    EXPECT_NE(std::get<4>(actual), "");
    EXPECT_EQ(actual, OutcomeOf(input, legacy_reference::Explode));
}

TEST(Explode, FixtureEntriesDecodeLikeTheReference) {
    for (const char* fixture :
         {"legacy/hwzip_implode_4k_2trees_mixed.zip", "legacy/hwzip_implode_8k_3trees_mixed.zip",
          "legacy/hwzip_implode_8k_2trees_edge.zip", "legacy/pkzip110_implode_4k_2trees.zip",
          "legacy/sc_implode.zip"}) {
        for (const RawEntry& entry : RawEntries(fixture)) {
            if (entry.method != 6 || (entry.flags & 1)) continue;
            SCOPED_TRACE(std::string(fixture) + ": " + entry.name);
            const MethodInput input = InputOf(entry);
            Outcome actual = OutcomeOf(input, nullptr);
            EXPECT_EQ(std::get<1>(actual), entry.crc);
            EXPECT_EQ(actual, OutcomeOf(input, legacy_reference::Explode));
        }
    }
}
