// The ring-buffer destination used when an entry is only tested.
#include "unzip/BitBucketStream.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Values wrap after 255, so bytes 256 apart are equal.
std::vector<uint8_t> Counting(size_t n, uint8_t start = 0) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Returns -1 if the action does not throw. An exception of another type passes through and fails
// the test, so each use checks both the type and the code.
template <class E> int32_t CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) { return e.ErrorCode; }
    return -1;
}

} // namespace

TEST(BitBucketStream, RingSizeIsTheCapacityPlus1024) {
    // A request of 4096 gives 4096 + 1024 = 5120. Both 0 and 1000 end up with the ring of a 32768
    // request.
    struct Case {
        int32_t requested, ring;
    } cases[] = {{4096, 5120}, {8192, 9216}, {32768, 33792}, {0, 33792}, {1000, 33792}};
    for (const auto& c : cases) EXPECT_EQ(TAbBitBucketStream(c.requested).RingSize(), c.ring);
}

TEST(BitBucketStream, WriteLargerThanTheRingFailsAndChangesNothing) {
    TAbBitBucketStream bucket(0);
    // One byte more than the ring of 33792 holds; the last line shows that a write of exactly the
    // ring's size is accepted.
    std::vector<uint8_t> big(33793);
    try {
        bucket.Write(big.data(), 33793);
        ADD_FAILURE();
    } catch (const EAbBBSWriteTooManyBytes& e) {
        EXPECT_EQ(e.ErrorCode, 43);
        EXPECT_EQ(e.Message(), "BBS: request to write too many bytes [33793]");
    }
    EXPECT_EQ(bucket.Size(), 0);
    EXPECT_EQ(bucket.Write(big.data(), 33792), 33792);
}

TEST(BitBucketStream, ReadsBackTheNewestBytesAcrossTheRingsEnd) {
    TAbBitBucketStream bucket(4096); // ring of 5120
    auto first = Counting(5000);
    // The first 120 bytes fill the ring up to 5120 and the other 180 go to its start. Reading 400
    // from 4900 therefore gives 100 bytes of first and all 300 of second.
    auto second = Counting(300, 77); // wraps around the ring's end
    bucket.Write(first.data(), 5000);
    bucket.Write(second.data(), 300);
    EXPECT_EQ(bucket.Size(), 5300);
    EXPECT_EQ(bucket.Seek(5300 - 400, soBeginning), 4900);
    std::vector<uint8_t> got(400);
    EXPECT_EQ(bucket.Read(got.data(), 400), 400);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, first.begin() + 4900));
    EXPECT_TRUE(std::equal(got.begin() + 100, got.end(), second.begin()));
    EXPECT_EQ(bucket.Position(), 5300);
}

TEST(BitBucketStream, SeekLimits) {
    TAbBitBucketStream bucket(4096);
    auto bytes = Counting(6000);
    // Two writes, because 6000 bytes at once would exceed the ring of 5120.
    bucket.Write(bytes.data(), 3000);
    bucket.Write(bytes.data() + 3000, 3000);
    EXPECT_EQ(bucket.Seek(6000, soBeginning), 6000);
    // The oldest position that can be reached is 881, which is 5119 bytes before the end; 880, a
    // full ring back, is refused.
    EXPECT_EQ(bucket.Seek(6000 - 5120 + 1, soBeginning), 881);
    EXPECT_EQ(CodeOf<EAbBBSSeekOutsideBuffer>([&] { bucket.Seek(6000 - 5120, soBeginning); }), 41);
    EXPECT_EQ(CodeOf<EAbBBSSeekOutsideBuffer>([&] { bucket.Seek(1, soEnd); }), 41);
    EXPECT_EQ(CodeOf<EAbBBSInvalidOrigin>([&] { bucket.Seek(0, 7); }), 42);
    EXPECT_EQ(bucket.Seek(0, soEnd), 6000);
    EXPECT_EQ(bucket.Seek(-10, soCurrent), 5990);
    uint8_t b = 0;
    bucket.Read(&b, 1);
    EXPECT_EQ(b, bytes[5990]);
}

// A read that asks for more than is left throws instead of returning a short count. With 3 bytes
// left, asking for 4 leaves the position at 7, so the next read still gets 7, 8 and 9.
TEST(BitBucketStream, ReadingAtTheEndFailsAllOrNothing) {
    TAbBitBucketStream bucket(4096);
    auto bytes = Counting(10);
    bucket.Write(bytes.data(), 10);
    uint8_t b[4];
    EXPECT_EQ(CodeOf<EAbBBSReadTooManyBytes>([&] { bucket.Read(b, 1); }), 40);
    bucket.Seek(7, soBeginning);
    EXPECT_EQ(CodeOf<EAbBBSReadTooManyBytes>([&] { bucket.Read(b, 4); }), 40);
    EXPECT_EQ(bucket.Position(), 7);
    EXPECT_EQ(bucket.Read(b, 3), 3);
    EXPECT_EQ(b[2], 9);
}

TEST(BitBucketStream, AWriteAppendsAtTheEndWhateverThePosition) {
    TAbBitBucketStream bucket(4096);
    auto bytes = Counting(10);
    bucket.Write(bytes.data(), 10);
    bucket.Seek(2, soBeginning);
    // The five bytes go after the ten already there, not over those at position 2, so both the
    // size and the position become 15.
    bucket.Write(bytes.data(), 5);
    EXPECT_EQ(bucket.Position(), 15);
    EXPECT_EQ(bucket.Size(), 15);
}

TEST(BitBucketStream, AWriteThatFillsTheRingExactlyThenWraps) {
    TAbBitBucketStream bucket(4096);
    auto fill = Counting(5120);
    auto more = Counting(10, 200);
    // This write ends exactly at the ring's end, so the next one has to begin at its start. The
    // read from 5115 then crosses that edge: five bytes of fill, ten of more.
    bucket.Write(fill.data(), 5120);
    bucket.Write(more.data(), 10);
    bucket.Seek(5120 - 5, soBeginning);
    std::vector<uint8_t> got(15);
    bucket.Read(got.data(), 15);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 5, fill.end() - 5));
    EXPECT_TRUE(std::equal(got.begin() + 5, got.end(), more.begin()));
}
