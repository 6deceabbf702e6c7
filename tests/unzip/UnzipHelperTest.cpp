// The decompression frame: chunked input, the byte and bit readers, buffered output with
// its CRC and progress, the dispatch, and stored entries.
#include "unzip/UnzipHelper.h"
#include "base/Exceptions.h"
#include "TestSupport.h"
#include "base/Utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using testing_support::Crc32Of;

namespace {

// Returns the base type because the helper is built on a std::unique_ptr<TStream> variable. That
// variable stays with the test, which can still ask the stream for its position after decoding.
std::unique_ptr<TStream> MemoryInput(const std::vector<uint8_t>& bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Data() = bytes;
    return stream;
}

// The i / 251 term keeps neighbouring 256-byte runs different: byte 0 is 0, byte 256 is 1 and byte
// 4096 is 16. A step that is copied twice, skipped or swapped with its neighbour therefore changes
// the output.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

// Counts the writes a destination receives.
class TCountingStream : public TMemoryStream {
  public:
    int32_t Write(const void* buffer, int32_t count) override {
        // Noted before the base class stores the bytes, so the list holds the sizes as the helper
        // asked for them, in call order.
        writes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<int32_t> writes;
};

// A destination that takes fewer bytes than it is given.
class TShortStream : public TMemoryStream {
  public:
    // Stores nothing and reports half, so 100 bytes offered come back as 50 taken.
    int32_t Write(const void*, int32_t count) override { return count / 2; }
};

// Logs, at each progress report, how many bytes the destination holds.
class TProgressLog {
  public:
    // The handler keeps this log and the destination by reference, so both must outlive the
    // decompression. The default of -1 equals no uint8_t percentage and so never aborts.
    void Attach(TAbUnzipHelper& helper, TMemoryStream& out, int abortAt = -1) {
        helper.SetProgressHandler([this, &out, abortAt](uint8_t p, bool& abort) {
            // The size is taken during the report itself, which ties each percentage to the bytes
            // already written at that moment.
            events.emplace_back(p, static_cast<int64_t>(out.Data().size()));
            abort = p == abortAt;
        });
    }
    std::vector<std::pair<int, int64_t>> events;
};

// What the step-by-step copy reports: after each step of kUnzipInBufferSize bytes, the
// percentage when it changed, with everything up to that step written.
std::vector<std::pair<int, int64_t>> StepwiseProgress(int32_t size, int abortAt = -1) {
    std::vector<std::pair<int, int64_t>> events;
    // Starting from 0 means a step that is still at 0 percent gives no event. With 17000000 bytes
    // the first event is 1 percent, at step 42 (172032 bytes).
    int last = 0;
    int32_t done = 0;
    do {
        done += std::min(size - done, kUnzipInBufferSize);
        const int p = PercentDone(done, size);
        if (p != last) {
            // Recorded before the abort check below, so the aborting report is itself the last
            // expected event.
            events.emplace_back(p, done);
            last = p;
            if (p == abortAt) break;
        }
    } while (done < size);
    return events;
}

} // namespace

// Stored data goes through in large blocks; the reports must not show it.
TEST(StoredEntries, BlockCopyReportsEveryStepOfTheStepwiseCopy) {
    // The sizes sit on the edges of a step: less than one, exactly one, one byte more, then 64
    // steps with and without an extra byte. In the two largest, several steps share a percentage
    // and only the first of them may report.
    for (int32_t size : {1, 4096, 4097, 262144, 262145, 1000003, 17000000}) {
        auto data = Pattern(static_cast<size_t>(size));
        auto in = MemoryInput(data);
        TMemoryStream out;
        TAbUnzipHelper helper(in, &out, nullptr);
        helper.SetCompressionMethod(0);
        helper.SetCompressedSize(size);
        helper.SetUncompressedSize(size);
        TProgressLog log;
        log.Attach(helper, out);
        EXPECT_EQ(helper.Decompress(), Crc32Of(data)) << size;
        EXPECT_EQ(log.events, StepwiseProgress(size)) << size;
        EXPECT_TRUE(out.Data() == data) << size;
    }
}

TEST(StoredEntries, AbortStopsAfterTheStepThatReportedIt) {
    // One step of 1000003 bytes is about 0.4 percent, so no percentage is skipped and each of
    // these values is sure to be reported.
    for (int abortAt : {1, 37, 99, 100}) {
        const int32_t size = 1000003;
        auto data = Pattern(static_cast<size_t>(size));
        auto in = MemoryInput(data);
        TMemoryStream out;
        TAbUnzipHelper helper(in, &out, nullptr);
        helper.SetCompressionMethod(0);
        helper.SetCompressedSize(size);
        helper.SetUncompressedSize(size);
        TProgressLog log;
        log.Attach(helper, out, abortAt);
        EXPECT_THROW(helper.Decompress(), EAbUserAbort) << abortAt;
        const auto expected = StepwiseProgress(size, abortAt);
        EXPECT_EQ(log.events, expected) << abortAt;
        // Nothing may be written beyond the aborting step. For 1 percent that is three steps,
        // 12288 bytes, since two steps (8192) still count as 0.
        EXPECT_EQ(out.Size(), expected.back().second) << abortAt;
    }
}

// More data than declared: output stops at the last whole step that fits.
TEST(StoredEntries, DataLongerThanDeclaredStopsAtTheLastStepThatFits) {
    const int32_t packed = 700000, declared = 500000;
    auto data = Pattern(packed);
    auto in = MemoryInput(data);
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(0);
    helper.SetCompressedSize(packed);
    helper.SetUncompressedSize(declared);
    TProgressLog log;
    log.Attach(helper, out);
    EXPECT_THROW(helper.Decompress(), EAbZipSizeMismatch);
    // Integer division rounds down to whole steps: 500000 / 4096 is 122, so 499712 bytes fit. The
    // next full step would pass the declared size.
    const int64_t fits = declared / kUnzipInBufferSize * kUnzipInBufferSize;
    EXPECT_EQ(out.Size(), fits);
    EXPECT_TRUE(std::equal(out.Data().begin(), out.Data().end(), data.begin()));
    // The model ends with a short step to exactly 500000, which the real copy never makes. Its 100
    // percent event lies beyond the bytes that fit and is dropped.
    auto expected = StepwiseProgress(declared);
    while (!expected.empty() && expected.back().second > fits) expected.pop_back();
    EXPECT_EQ(log.events, expected);
}

TEST(StoredEntries, CopyInChunksWithEachPercentageOnce) {
    auto data = Pattern(10000);
    auto in = MemoryInput(data);
    TCountingStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(0);
    helper.SetCompressedSize(10000);
    helper.SetUncompressedSize(10000);
    std::vector<int> progress;
    helper.SetProgressHandler([&](uint8_t p, bool&) { progress.push_back(p); });
    EXPECT_EQ(helper.Decompress(), Crc32Of(data));
    EXPECT_EQ(out.writes, (std::vector<int32_t>{4096, 4096, 1808}));
    // Percentages are cut, not rounded: 4096 of 10000 is 40.96 and gives 40, 8192 gives 81.
    EXPECT_EQ(progress, (std::vector<int>{40, 81, 100}));
    EXPECT_EQ(out.Data(), data);
}

TEST(StoredEntries, EmptyEntryWritesNothingAndReturnsCrcZero) {
    auto in = MemoryInput({});
    TCountingStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(0);
    helper.SetCompressedSize(0);
    helper.SetUncompressedSize(0);
    int calls = 0;
    helper.SetProgressHandler([&](uint8_t, bool&) { ++calls; });
    EXPECT_EQ(helper.Decompress(), 0u);
    EXPECT_TRUE(out.Data().empty());
    EXPECT_EQ(calls, 0);
}

TEST(StoredEntries, TruncatedDataIsAReadError) {
    auto in = MemoryInput(Pattern(100));
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(0);
    // The entry claims 5000 bytes while the stream holds 100.
    helper.SetCompressedSize(5000);
    helper.SetUncompressedSize(5000);
    EXPECT_THROW(helper.Decompress(), EAbReadError);
}

TEST(StoredEntries, AbortAtOneHundredStillRaises) {
    auto in = MemoryInput(Pattern(10));
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(0);
    helper.SetCompressedSize(10);
    helper.SetUncompressedSize(10);
    // Ten bytes are a single step, so the only report is 100 percent and comes once all data is
    // written. The abort must still raise then.
    helper.SetProgressHandler([](uint8_t, bool& abort) { abort = true; });
    EXPECT_THROW(helper.Decompress(), EAbUserAbort);
    EXPECT_EQ(out.Size(), 10);
}

TEST(StoredEntries, AShortWriteNeverPassesSilently) {
    auto in = MemoryInput(Pattern(100));
    TShortStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(0);
    helper.SetCompressedSize(100);
    helper.SetUncompressedSize(100);
    EXPECT_THROW(helper.Decompress(), EWriteError);
}

TEST(Dispatch, MethodsWithoutADecompressorAreRefusedByName) {
    struct Case {
        uint16_t method;
        const char* text;
    };
    // 200 has no name, so the number stands alone. 0x163 checks that the method keeps its 16 bits:
    // cut to one byte it would be 0x63, which is 99, and be refused as AES.
    for (Case c : {Case{7, "(7, Tokenizing)"}, Case{98, "(98, PPMd)"},
                   Case{97, "(97, WavPack)"}, Case{99, "(99, AES"}, Case{200, "(200)"},
                   Case{0x163, "(355)"}}) {
        auto in = MemoryInput(Pattern(10));
        TMemoryStream out;
        TAbUnzipHelper helper(in, &out, nullptr);
        helper.SetCompressionMethod(c.method);
        helper.SetCompressedSize(10);
        try {
            helper.Decompress();
            ADD_FAILURE() << "no refusal of " << c.method;
        } catch (const EAbZipInvalidMethod& e) {
            EXPECT_EQ(e.ErrorCode, MessageId::UnsupportedMethod);
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix of the message.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "Cannot extract file - unsupported compression method ", 0),
                      0u);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
        EXPECT_EQ(out.Size(), 0);
    }
}

TEST(InputReaders, PastTheEndTheLastByteRepeatsWithoutReading) {
    auto in = MemoryInput({1, 2, 3, 4});
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressedSize(3); // the fourth byte belongs to something else
    helper.DecompressWith([](TAbUnzipHelper& h) {
        for (int expected : {1, 2, 3}) {
            h.NextByte();
            EXPECT_EQ(h.CurrentByte(), expected);
            // Reading the last byte does not yet count as the end; the flag turns true only with
            // the first request beyond it.
            EXPECT_FALSE(h.InputEnded());
        }
        for (int i = 0; i < 3; ++i) {
            h.NextByte();
            EXPECT_EQ(h.CurrentByte(), 3);
            EXPECT_TRUE(h.InputEnded());
        }
    });
    // The input buffer has room for more, but the fill must stop at the compressed size and leave
    // the fourth byte in the stream.
    EXPECT_EQ(in->Position(), 3);
}

TEST(InputReaders, ReadBitsTakesLeastSignificantBitsFirstAcrossBytes) {
    auto in = MemoryInput({0xAD, 0x5B, 0xFF, 0x00});
    TMemoryStream out;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.DecompressWith([](TAbUnzipHelper& h) {
        EXPECT_EQ(h.ReadBits(5), 0xAD & 0x1F);
        // 3 bits left of 0xAD (101), then 8 bits of 0x5B, then 2 bits of 0xFF.
        EXPECT_EQ(h.ReadBits(13), (0xAD >> 5) | (0x5B << 3) | (0x3 << 11));
        // The 13-bit read took the low two bits of 0xFF, so six ones remain. The next read then
        // starts on the byte boundary at 0x00.
        EXPECT_EQ(h.ReadBits(6), 0x3F);
        EXPECT_EQ(h.ReadBits(8), 0);
    });
}
