// The folding path of Crc32Update against the table path it must equal bit for bit.
#include "base/Crc32Internal.h"
#include "base/Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t size, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> v(size);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

uint32_t Update(uint32_t crc, const uint8_t* p, size_t count) {
    Crc32Update(crc, p, static_cast<uint32_t>(count));
    return crc;
}

class Crc32Paths : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!GetParam() && !Crc32FastPathAvailable()) GTEST_SKIP() << "no carry-less multiply";
        Crc32ForceTablePath(GetParam());
    }
    void TearDown() override { Crc32ForceTablePath(false); }
};

TEST_P(Crc32Paths, CheckValue) {
    uint32_t crc = 0xFFFFFFFF;
    Crc32Update(crc, "123456789", 9);
    EXPECT_EQ(~crc, 0xCBF43926u);
    // Long enough for the folding path; the value is Python's zlib.crc32(b"123456789" * 8).
    std::string digits;
    for (int i = 0; i < 8; ++i) digits += "123456789";
    crc = 0xFFFFFFFF;
    Crc32Update(crc, digits.data(), static_cast<uint32_t>(digits.size()));
    EXPECT_EQ(~crc, 0x8811A440u);
}

// Every length around the 64-byte switch and the 16-byte steps, at every misalignment,
// from a start value with all bits set and from a patterned one.
TEST_P(Crc32Paths, EveryLengthAndAlignment) {
    const std::vector<uint8_t> data = RandomBytes(300 + 16, 1);
    for (uint32_t start : {0xFFFFFFFFu, 0x12345678u})
        for (size_t offset = 0; offset < 16; ++offset)
            for (size_t length = 0; length <= 300; ++length) {
                const uint8_t* p = data.data() + offset;
                ASSERT_EQ(Update(start, p, length), Crc32UpdateTable(start, p, length))
                    << "offset " << offset << " length " << length;
            }
}

// Megabytes of random data cut into random pieces, each from a random running value,
// and the whole chain equal to one call over everything.
TEST_P(Crc32Paths, RandomPiecesWithRunningStartValues) {
    const std::vector<uint8_t> data = RandomBytes(6 << 20, 2);
    std::mt19937 rng(3);
    std::uniform_int_distribution<size_t> pieceSize(0, 70000);
    uint32_t chained = 0xFFFFFFFF;
    size_t at = 0;
    while (at < data.size()) {
        const size_t n = std::min(pieceSize(rng), data.size() - at);
        const uint32_t start = static_cast<uint32_t>(rng());
        ASSERT_EQ(Update(start, data.data() + at, n), Crc32UpdateTable(start, data.data() + at, n))
            << "at " << at << " length " << n;
        chained = Update(chained, data.data() + at, n);
        at += n;
    }
    EXPECT_EQ(chained, Crc32UpdateTable(0xFFFFFFFF, data.data(), data.size()));
    EXPECT_EQ(Update(0xFFFFFFFF, data.data(), data.size()), chained);
}

INSTANTIATE_TEST_SUITE_P(Crc32, Crc32Paths, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ForcedTable" : "Fast";
                         });

// Crc32Step is the one-byte form of the same function.
TEST(Crc32Step, MatchesUpdate) {
    const std::vector<uint8_t> data = RandomBytes(256, 4);
    uint32_t stepped = 0xFFFFFFFF;
    for (uint8_t b : data) stepped = Crc32Step(b, stepped);
    EXPECT_EQ(stepped, Update(0xFFFFFFFF, data.data(), data.size()));
}

} // namespace
