// Inflate against zlib's raw inflate on streams zlib makes with every level and strategy,
// and against the byte-at-a-time decoder on damaged and cut streams: the same bytes, the
// same failure and the same reads, writes and progress events in the same order.
#include "InflateHarness.h"
#include "TestSupport.h"
#include "InflateReference.h"
#include "base/Utilities.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

using namespace inflate_harness;
using testing_support::Crc32Of;

namespace {

std::vector<uint8_t> ZlibDeflate(const std::vector<uint8_t>& data, int level, int strategy,
                                 int windowBits = -15, size_t flushEvery = 0) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64 + data.size() / 100);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t pos = 0;
    do {
        size_t n = flushEvery ? std::min(flushEvery, data.size() - pos) : data.size() - pos;
        z.next_in = const_cast<uint8_t*>(data.data() + pos);
        z.avail_in = static_cast<uInt>(n);
        pos += n;
        int flush = pos == data.size() ? Z_FINISH : Z_SYNC_FLUSH;
        if (z.avail_out < 1024 + n * 2) {
            size_t used = out.size() - z.avail_out;
            out.resize(out.size() * 2 + n * 2);
            z.next_out = out.data() + used;
            z.avail_out = static_cast<uInt>(out.size() - used);
        }
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    } while (pos < data.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's raw inflate; returns false when zlib finds the stream invalid.
bool ZlibInflate(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    out.clear();
    uint8_t chunk[65536];
    int rc;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// Words of a small vocabulary: many short matches, dynamic codes with long literals.
std::vector<uint8_t> TextLike(size_t n, uint32_t seed) {
    static const char* words[] = {"map",   "forest", "the",  "of",  "dat",       "world", "and",
                                  "river", "stone",  "txt",  "Big", "skarnveil", "north", "a",
                                  "\n",    "quill",  "mere", "1.0", "install",   "data"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        const char* w = words[rng() % 20];
        v.insert(v.end(), w, w + std::strlen(w));
        v.push_back(rng() % 7 == 0 ? ',' : ' ');
    }
    v.resize(n);
    return v;
}

// Records of little-endian counters and flags, like a table in a binary file.
std::vector<uint8_t> BinaryLike(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    uint32_t counter = rng();
    while (v.size() < n) {
        counter += rng() % 5;
        for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(counter >> (8 * k)));
        v.push_back(static_cast<uint8_t>(rng() % 3));
        v.push_back(0);
        v.push_back(static_cast<uint8_t>(rng()));
        v.push_back(0xFF);
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) v.insert(v.end(), 1 + rng() % 2000, static_cast<uint8_t>(rng() % 4));
    v.resize(n);
    return v;
}

// Random blocks repeated at distances close to 32 KB, so matches reach across the window.
std::vector<uint8_t> FarMatches(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v = Random(32768 + rng() % 600, seed);
    v.reserve(n + 1000);
    while (v.size() < n) {
        size_t from = v.size() - (32000 + rng() % 768);
        size_t len = 3 + rng() % 600;
        for (size_t k = 0; k < len; ++k) v.push_back(v[from + k]);
        for (int k = rng() % 40; k > 0; --k) v.push_back(static_cast<uint8_t>(rng()));
    }
    v.resize(n);
    return v;
}

struct TDataSet {
    const char* name;
    std::vector<uint8_t> (*make)(size_t, uint32_t);
};
const TDataSet kDataSets[] = {{"text", TextLike},
                              {"binary", BinaryLike},
                              {"random", Random},
                              {"runs", Runs},
                              {"far", FarMatches}};

void ExpectSameAsZlib(const std::vector<uint8_t>& data, const std::vector<uint8_t>& stream,
                      const std::string& what) {
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ZlibInflate(stream, expected)) << what;
    ASSERT_EQ(expected, data) << what;
    TOptions options;
    options.uncompressedSize = static_cast<int32_t>(data.size());
    options.trace = false;
    TResult r = RunInflate(stream, options);
    ASSERT_EQ(r.error, 0) << what;
    ASSERT_EQ(r.output.size(), expected.size()) << what;
    ASSERT_TRUE(r.output == expected) << what;
    ASSERT_EQ(r.crc, Crc32Of(expected)) << what;
}

void ExpectSameAsReference(const std::vector<uint8_t>& stream, const TOptions& options,
                           const std::string& what) {
    TResult fast = RunInflate(stream, options);
    const bool wide = options.method == 9;
    TResult slow = RunInflate(stream, options, [wide](TAbUnzipHelper& h) {
        inflate_reference::TReferenceInflater(h, wide).Run();
    });
    ASSERT_EQ(fast.error, slow.error) << what;
    ASSERT_EQ(fast.output.size(), slow.output.size()) << what;
    ASSERT_TRUE(fast.output == slow.output) << what;
    ASSERT_EQ(fast.crc, slow.crc) << what;
    ASSERT_EQ(fast.trace, slow.trace) << what;
}

} // namespace

TEST(InflateAgainstZlib, EveryLevelAndStrategy) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    uint32_t seed = 1;
    for (const TDataSet& set : kDataSets)
        for (int level = 0; level <= 9; ++level)
            for (int strategy : strategies) {
                auto data = set.make(20000 + seed * 997 % 60000, seed);
                ++seed;
                ExpectSameAsZlib(data, ZlibDeflate(data, level, strategy),
                                 std::string(set.name) + " level " + std::to_string(level) +
                                     " strategy " + std::to_string(strategy));
            }
}

TEST(InflateAgainstZlib, SizesFromEmptyToSeveralMegabytes) {
    const size_t sizes[] = {0, 1, 2, 3, 257, 4095, 4096, 4097, 32767, 32768, 32769, 65536, 200001};
    uint32_t seed = 100;
    for (size_t n : sizes)
        for (const TDataSet& set : kDataSets) {
            auto data = set.make(n, seed++);
            for (int level : {1, 6, 9})
                ExpectSameAsZlib(data, ZlibDeflate(data, level, Z_DEFAULT_STRATEGY),
                                 std::string(set.name) + " " + std::to_string(n));
        }
    std::vector<uint8_t> big = TextLike(2 << 20, 7);
    auto far = FarMatches(2 << 20, 8);
    big.insert(big.end(), far.begin(), far.end());
    auto random = Random(1 << 20, 9);
    big.insert(big.end(), random.begin(), random.end());
    ExpectSameAsZlib(big, ZlibDeflate(big, 6, Z_DEFAULT_STRATEGY), "5 MB mixed, level 6");
    ExpectSameAsZlib(big, ZlibDeflate(big, 1, Z_RLE), "5 MB mixed, RLE");
}

// Sync flushes leave empty stored blocks and byte-aligned block starts between blocks of
// every kind; small windows give short distances.
TEST(InflateAgainstZlib, FlushedStreamsAndSmallWindows) {
    uint32_t seed = 500;
    for (size_t flushEvery : {1u, 7u, 1000u, 40000u})
        for (int windowBits : {-9, -12, -15}) {
            auto data = TextLike(90000, seed);
            auto random = Random(5000, seed++);
            data.insert(data.begin() + 30000, random.begin(), random.end());
            ExpectSameAsZlib(data, ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY, windowBits, flushEvery),
                             "flush every " + std::to_string(flushEvery) + " window " +
                                 std::to_string(windowBits));
        }
}

// Damaged streams: whatever the damage, the fast decoder gives exactly what the
// byte-at-a-time one gives, down to the order of reads, writes and progress events.
TEST(InflateAgainstReference, DamagedAndCutStreams) {
    std::mt19937 rng(42);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    int cases = 0;
    for (const TDataSet& set : kDataSets)
        for (int strategy : strategies) {
            auto data = set.make(9000 + rng() % 70000, rng());
            auto stream = ZlibDeflate(data, 1 + rng() % 9, strategy, -15, rng() % 2 ? 0 : 20000);
            for (int k = 0; k < 12; ++k) {
                auto damaged = Damaged(stream, k, rng);
                std::string what = std::string(set.name) + " case " + std::to_string(cases++);
                TOptions options;
                options.uncompressedSize =
                    static_cast<int32_t>(rng() % 3 == 0 ? data.size() / 2 : data.size());
                options.abortAtProgress = rng() % 4 == 0 ? static_cast<int>(rng() % 3) : -1;
                // Sometimes the entry claims more: the read after the stream's end fails.
                if (k % 3 == 2)
                    options.compressedSize = static_cast<int32_t>(damaged.size() + 1 + rng() % 9000);
                ExpectSameAsReference(damaged, options, what);
            }
        }
}

// Random bytes: mostly invalid streams, some decoding to garbage until the input ends.
TEST(InflateAgainstReference, RandomBytes) {
    std::mt19937 rng(7);
    for (int k = 0; k < 3000; ++k) {
        std::vector<uint8_t> stream(rng() % (k < 2500 ? 64 : 9000));
        for (auto& b : stream) b = static_cast<uint8_t>(rng());
        // Bias the first bits towards fixed and dynamic blocks.
        if (!stream.empty() && k % 3 != 0)
            stream[0] = static_cast<uint8_t>((stream[0] & ~6) | (k % 3 == 1 ? 2 : 4));
        TOptions options;
        options.uncompressedSize = static_cast<int32_t>(rng() % 70000);
        ExpectSameAsReference(stream, options, "random " + std::to_string(k));
    }
}

// Codes longer than the first lookup of a table: symbols of geometric frequencies give
// literal codes of up to 15 bits. Cut after every byte, the stream ends inside such codes,
// where how far a decoder looks ahead decides when it meets the end.
TEST(InflateAgainstReference, StreamsCutInsideLongCodes) {
    std::mt19937 rng(15);
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> data(3000 + 2000 * k);
        for (auto& b : data) {
            uint8_t symbol = 0;
            while (symbol < 40 && rng() % 3 != 0) ++symbol;
            b = static_cast<uint8_t>(symbol * 5 + k);
        }
        auto stream = ZlibDeflate(data, 6, k % 2 ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY);
        for (size_t cut = 1; cut <= stream.size(); ++cut) {
            TOptions options;
            options.uncompressedSize = static_cast<int32_t>(data.size());
            ExpectSameAsReference(std::vector<uint8_t>(stream.begin(), stream.begin() + cut),
                                  options,
                                  "set " + std::to_string(k) + " cut " + std::to_string(cut));
        }
    }
}

// The entry claims more data than the stream holds, so the refill after its last byte
// fails. Symbols are decoded from the bytes at hand only as far as the byte-at-a-time
// decoder gets before it asks for input: cut after every byte, the same output reaches
// the destination before the read error. Mostly near matches with a few far and long ones
// (so those get long codes, with many extra bits), in both formats and with the fixed
// codes; and literals alone, two of them frequent and the rest with codes of 15 bits.
TEST(InflateAgainstReference, ReadFailureAfterEveryByte) {
    std::mt19937 rng(31);
    std::vector<uint8_t> matches;
    while (matches.size() < 12000) {
        for (int k = rng() % 6; k > 0; --k) matches.push_back(static_cast<uint8_t>(rng() % 40));
        if (matches.size() < 300) continue;
        const bool far = rng() % 10 == 0;
        const size_t distance = far ? 1 + rng() % std::min<size_t>(matches.size(), 16384)
                                    : 1 + rng() % 64;
        for (size_t k = far ? 131 + rng() % 127 : 3 + rng() % 8; k > 0; --k)
            matches.push_back(matches[matches.size() - distance]);
    }
    std::vector<uint8_t> literals(6000);
    for (auto& b : literals) b = static_cast<uint8_t>(rng() % 200 == 0 ? rng() : rng() % 2);
    struct TCase {
        std::vector<uint8_t> data, stream;
        uint8_t method;
    };
    const TCase cases[] = {{matches, ZlibDeflate(matches, 6, Z_DEFAULT_STRATEGY), 8},
                           {matches, ZlibDeflate(matches, 6, Z_DEFAULT_STRATEGY), 9},
                           {matches, ZlibDeflate(matches, 9, Z_FIXED), 8},
                           {literals, ZlibDeflate(literals, 6, Z_HUFFMAN_ONLY), 8}};
    for (const TCase& c : cases)
        for (size_t cut = 1; cut < c.stream.size(); ++cut) {
            TOptions options;
            options.uncompressedSize = static_cast<int32_t>(c.data.size());
            options.compressedSize = static_cast<int32_t>(c.stream.size());
            options.method = c.method;
            ExpectSameAsReference(std::vector<uint8_t>(c.stream.begin(), c.stream.begin() + cut),
                                  options,
                                  "method " + std::to_string(c.method) + " of " +
                                      std::to_string(c.stream.size()) + " cut " +
                                      std::to_string(cut));
        }
}
