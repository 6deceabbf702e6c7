// The output window of methods 2 to 6: what stays readable, when and where bytes reach the
// target, and its failures with their fixed texts.
#include "unzip/SlidingWindowStream.h"
#include "LegacyTestSupport.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

using legacy_test::RecordingStream;

namespace {

// Adding i / 256 keeps the bytes from repeating every 256: positions one chunk of 8192 apart
// differ by 32, so a chunk stored at the wrong offset shows up in the comparisons.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
    return v;
}

// Cuts the data into pieces of 32768 because one Write takes no more than that. A failed ASSERT
// leaves only this helper; the calling test runs on.
void WriteAll(TStream& s, const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 32768) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(32768, bytes.size() - at));
        ASSERT_EQ(s.Write(bytes.data() + at, n), n);
    }
}

// Compares the whole message, so a changed text fails too. ADD_FAILURE records without throwing,
// and an exception of another type passes through to the test.
void ExpectFailure(const std::function<void()>& action, const std::string& text) {
    try {
        action();
        ADD_FAILURE() << "no failure, expected " << text;
    } catch (const Exception& e) { EXPECT_EQ(e.Message(), text); }
}

// A target that refuses writes, or seeks.
class BrokenTarget : public TMemoryStream {
  public:
    bool failWrite = false, failSeek = false;
    int32_t Write(const void* b, int32_t n) override {
        // Stores nothing and reports one byte too few, 99 for a chunk of 100, which the window
        // must take as a failed write.
        return failWrite ? n - 1 : TMemoryStream::Write(b, n);
    }
    int64_t Seek(int64_t offset, int origin) override {
        return failSeek ? -1 : TMemoryStream::Seek(offset, origin);
    }
};

} // namespace

TEST(SlidingWindowStream, AWriteTakesAtMost32768Bytes) {
    TMemoryStream target;
    TabSlidingWindowStream window(target);
    auto bytes = Pattern(40000);
    EXPECT_EQ(window.Write(bytes.data(), 40000), 32768);
    EXPECT_EQ(window.Size(), 32768);
}

TEST(SlidingWindowStream, ShortOutputReachesTheTargetOnReleaseInChunksAtTheirOffsets) {
    RecordingStream target;
    auto bytes = Pattern(20000);
    {
        TabSlidingWindowStream window(target);
        WriteAll(window, bytes);
        EXPECT_TRUE(target.writes.empty());
        window.Release();
    }
    using W = std::vector<std::pair<int64_t, int32_t>>;
    // 20000 = 2 * 8192 + 3616: the last chunk is written only as far as it is filled.
    EXPECT_EQ(target.writes, (W{{0, 8192}, {8192, 8192}, {16384, 3616}}));
    EXPECT_EQ(target.Data(), bytes);
}

TEST(SlidingWindowStream, LongOutputLeavesTheWindowAsItRotates) {
    RecordingStream target;
    auto bytes = Pattern(50000);
    TabSlidingWindowStream window(target);
    WriteAll(window, bytes);
    // Six rotations: chunks at -32768 .. -8192 were dropped, 0 and 8192 were written.
    using W = std::vector<std::pair<int64_t, int32_t>>;
    EXPECT_EQ(target.writes, (W{{0, 8192}, {8192, 8192}}));
    // The window began at -32768 and moved on by 6 * 8192 = 49152, so 16384 is now the lowest
    // position it holds; 16383 belongs to a chunk already in the target.
    EXPECT_EQ(window.Seek(16384, soBeginning), 16384);
    std::vector<uint8_t> back(50000 - 16384);
    EXPECT_EQ(window.Read(back.data(), 32768), 32768); // at most 32768 a call
    // 33616 bytes follow position 16384; after the first 32768 only 848 are left, whatever the
    // call asks for.
    EXPECT_EQ(window.Read(back.data() + 32768, 1000), 848);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 16384));
    ExpectFailure([&] { window.Seek(16383, soBeginning); },
                  "TabSlidingWindowStream.Seek: invalid new position");
    window.Release();
    EXPECT_EQ(target.Data(), bytes);
}

TEST(SlidingWindowStream, PositionsBeforeTheStartReadAsZeros) {
    TMemoryStream target;
    TabSlidingWindowStream window(target);
    uint8_t abc[] = {'a', 'b', 'c'};
    window.Write(abc, 3);
    // Before the first rotation the window reaches a full 32768 bytes back, so a distance pointing
    // ahead of the output is still valid.
    EXPECT_EQ(window.Seek(-32768, soBeginning), -32768);
    ExpectFailure([&] { window.Seek(-32769, soBeginning); },
                  "TabSlidingWindowStream.Seek: invalid new position");
    window.Seek(-2, soBeginning);
    uint8_t got[4] = {9, 9, 9, 9};
    EXPECT_EQ(window.Read(got, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0, 0, 'a', 'b'}));
}

TEST(SlidingWindowStream, ReadsFollowEachOtherAndStopAtTheEnd) {
    TMemoryStream target;
    TabSlidingWindowStream window(target);
    auto bytes = Pattern(9000); // crosses a chunk boundary
    WriteAll(window, bytes);
    // Positions 8190 to 8192 straddle the boundary at 8192; the second read must go on at 8193
    // without a Seek.
    window.Seek(8190, soBeginning);
    uint8_t a[3], b[3];
    EXPECT_EQ(window.Read(a, 3), 3);
    EXPECT_EQ(window.Read(b, 3), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i], bytes[8190 + static_cast<size_t>(i)]);
        EXPECT_EQ(b[i], bytes[8193 + static_cast<size_t>(i)]);
    }
    window.Seek(0, soEnd);
    EXPECT_EQ(window.Read(a, 1), 0);
}

TEST(SlidingWindowStream, WritingAwayFromTheEndFails) {
    TMemoryStream target;
    TabSlidingWindowStream window(target);
    uint8_t abc[] = {'a', 'b', 'c'};
    window.Write(abc, 3);
    // Position 1 of 3 can be read but not written: output is only appended. The refused Write
    // leaves the window usable once it is back at the end.
    window.Seek(1, soBeginning);
    ExpectFailure([&] { window.Write(abc, 1); },
                  "TabSlidingWindowStream.Write: Not at end of stream");
    window.Seek(0, soEnd);
    EXPECT_EQ(window.Write(abc, 1), 1);
}

TEST(SlidingWindowStream, SeekOriginsAndAnInvalidOne) {
    TMemoryStream target;
    TabSlidingWindowStream window(target);
    auto bytes = Pattern(100);
    WriteAll(window, bytes);
    EXPECT_EQ(window.Seek(-10, soEnd), 90);
    EXPECT_EQ(window.Seek(5, soCurrent), 95);
    EXPECT_EQ(window.Position(), 95);
    ExpectFailure([&] { window.Seek(0, 3); }, "TabSlidingWindowStream.Seek: invalid origin");
    ExpectFailure([&] { window.Seek(1, soEnd); },
                  "TabSlidingWindowStream.Seek: invalid new position");
}

TEST(SlidingWindowStream, TargetFailuresCarryTheirTexts) {
    auto bytes = Pattern(100);
    {
        BrokenTarget target;
        target.failWrite = true;
        TabSlidingWindowStream window(target);
        WriteAll(window, bytes);
        // Release throws while the target still fails, so the destructor at the end of the block
        // meets the same failing target and must not throw as well.
        ExpectFailure([&] { window.Release(); },
                      "TabSlidingWindowStream.bsWriteChunk: write failed");
    }
    {
        BrokenTarget target;
        TabSlidingWindowStream window(target);
        WriteAll(window, bytes);
        target.failSeek = true;
        ExpectFailure([&] { window.Release(); },
                      "TabSlidingWindowStream.bsWriteChunk: seek failed");
    }
    // Without Release the destructor still writes back, and swallows a failure.
    BrokenTarget target;
    {
        TabSlidingWindowStream window(target);
        WriteAll(window, bytes);
    }
    EXPECT_EQ(target.Data(), bytes);
    target.failWrite = true;
    // The window is created and destroyed inside the checked statement, so the check covers the
    // destructor too.
    EXPECT_NO_THROW({
        TabSlidingWindowStream window(target);
        WriteAll(window, bytes);
    });
}

TEST(SlidingWindowStream, TheOutputStartsAtOffsetZeroOfTheTarget) {
    TMemoryStream target;
    target.Data() = {1, 2, 3, 4, 5};
    // The target stands at its end and holds five bytes; the window ignores that position,
    // overwrites the first two and leaves the rest, so the target is not shortened.
    target.Seek(0, soEnd);
    {
        TabSlidingWindowStream window(target);
        uint8_t x[] = {9, 8};
        window.Write(x, 2);
    }
    EXPECT_EQ(target.Data(), (std::vector<uint8_t>{9, 8, 3, 4, 5}));
}
