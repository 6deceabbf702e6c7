// CRC-32: the table path, both folding paths and the dispatching Crc32Update, each held
// against zlib's crc32 over every length and alignment that matters to them.
#include "base/Crc32Internal.h"
#include "base/Utilities.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

using testing_support::RunningCrc32Of;

namespace {

std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

using TCrcPath = std::function<uint32_t(uint32_t, const uint8_t*, size_t)>;

struct TNamedPath {
    const char* Name;
    TCrcPath Update;
    bool Available;
};

std::vector<TNamedPath> Paths() {
    return {
        {"Table", Crc32UpdateTable, true},
        {"Folding", Crc32UpdateFolding, Crc32FastPathAvailable()},
        {"Folding256",
         [](uint32_t crc, const uint8_t* p, size_t count) {
             return Crc32UpdateWideFolding(TWideFolding::Bits256, crc, p, count);
         },
         Crc32WidestFolding() != TWideFolding::None},
        {"Folding512",
         [](uint32_t crc, const uint8_t* p, size_t count) {
             return Crc32UpdateWideFolding(TWideFolding::Bits512, crc, p, count);
         },
         Crc32WidestFolding() == TWideFolding::Bits512},
        {"Dispatch",
         [](uint32_t crc, const uint8_t* p, size_t count) {
             Crc32Update(crc, p, static_cast<uint32_t>(count));
             return crc;
         },
         true},
    };
}

class Crc32Paths : public testing::TestWithParam<TNamedPath> {
  protected:
    void SetUp() override {
        if (!GetParam().Available) GTEST_SKIP() << "no such carry-less multiply on this machine";
    }
    uint32_t Update(uint32_t crc, const uint8_t* p, size_t count) {
        return GetParam().Update(crc, p, count);
    }
};

TEST_P(Crc32Paths, CheckValues) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(~Update(0xFFFFFFFF, digits, 9), 0xCBF43926u);
    std::string long_digits;
    for (int i = 0; i < 8; ++i) long_digits += "123456789";
    EXPECT_EQ(~Update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(long_digits.data()),
                      long_digits.size()),
              0x8811A440u);
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) EXPECT_EQ(Update(start, digits, 0), start);
}

// Every length around the 64-, 256- and 1024-byte switches, the 256-, 128-, 32- and
// 16-byte steps and the 8-byte slices, at every misalignment within 16 bytes and some
// beyond, from a start value with all bits set and from a patterned one.
TEST_P(Crc32Paths, EveryLengthAndAlignment) {
    const std::vector<uint8_t> data = RandomBytes(1400 + 64, 1);
    for (uint32_t start : {0xFFFFFFFFu, 0x12345678u})
        for (size_t offset = 0; offset < 64; offset += offset < 16 ? 1 : 7)
            for (size_t length = 0; length <= 1400; ++length) {
                const uint8_t* p = data.data() + offset;
                ASSERT_EQ(Update(start, p, length), RunningCrc32Of(start, p, length))
                    << "offset " << offset << " length " << length;
            }
}

// Megabytes cut into random pieces, each from a random running value, and the whole chain
// equal to one call over everything.
TEST_P(Crc32Paths, RandomPiecesWithRunningStartValues) {
    const std::vector<uint8_t> data = RandomBytes(6 << 20, 2);
    std::mt19937 rng(3);
    std::uniform_int_distribution<size_t> pieceSize(0, 70000);
    uint32_t chained = 0xFFFFFFFF;
    size_t at = 0;
    while (at < data.size()) {
        const size_t n = std::min(pieceSize(rng), data.size() - at);
        const uint32_t start = static_cast<uint32_t>(rng());
        ASSERT_EQ(Update(start, data.data() + at, n), RunningCrc32Of(start, data.data() + at, n))
            << "at " << at << " length " << n;
        chained = Update(chained, data.data() + at, n);
        at += n;
    }
    EXPECT_EQ(chained, RunningCrc32Of(0xFFFFFFFF, data.data(), data.size()));
}

// Slices at odd offsets fed in the chunk sizes the decompression frame uses.
TEST_P(Crc32Paths, ChunkedFeedingAtOddOffsets) {
    std::mt19937 random(42);
    std::vector<uint8_t> data(3 * 1024 * 1024 + 13);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] =
            (i / 4096) % 3 == 0 ? static_cast<uint8_t>(i % 251) : static_cast<uint8_t>(random());
    const std::vector<std::pair<size_t, size_t>> slices = {
        {0, data.size()}, {1, data.size() - 1}, {3, 2000003}, {7, 1},
        {5, 65535},       {65537, 131071},      {999, 0},     {2, 3145727},
        {6, 15},          {11, 1048583}};
    const size_t chunkSizes[] = {65535, 1, 4093, 7, 32768, 3};
    for (const auto& [offset, length] : slices) {
        uint32_t crc = 0xFFFFFFFF;
        for (size_t done = 0, k = 0; done < length; ++k) {
            size_t n = std::min(chunkSizes[k % 6], length - done);
            crc = Update(crc, data.data() + offset + done, n);
            done += n;
        }
        EXPECT_EQ(crc, RunningCrc32Of(0xFFFFFFFF, data.data() + offset, length))
            << "offset " << offset << " length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Crc32, Crc32Paths, testing::ValuesIn(Paths()),
                         [](const testing::TestParamInfo<TNamedPath>& info) {
                             return info.param.Name;
                         });

TEST(Crc32Table, KnownEntries) {
    EXPECT_EQ(kCrc32Table[0], 0u);
    EXPECT_EQ(kCrc32Table[1], 0x77073096u);
    EXPECT_EQ(kCrc32Table[128], 0xEDB88320u);
    EXPECT_EQ(kCrc32Table[255], 0x2D02EF8Du);
}

// Crc32Step is the one-byte form of the same function: from 0, byte n gives table entry n.
TEST(Crc32Step, IsTheRawTableStepAndMatchesZlib) {
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(Crc32Step(static_cast<uint8_t>(n), 0), kCrc32Table[n]) << n;
    const std::vector<uint8_t> data = RandomBytes(256, 4);
    uint32_t stepped = 0xFFFFFFFF;
    for (uint8_t b : data) stepped = Crc32Step(b, stepped);
    EXPECT_EQ(stepped, RunningCrc32Of(0xFFFFFFFF, data.data(), data.size()));
}

} // namespace
