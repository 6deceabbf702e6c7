// Method 9, inflate with a 64 KB history: entries other tools wrote decode to what they
// hold, and damaged streams fail exactly as the byte-at-a-time decoder fails, down to the
// reads, writes and progress events.
#include "InflateHarness.h"
#include "InflateReference.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace inflate_harness;
using namespace testing_support;

namespace {

// One entry's data as its local header frames it (the writers here put the sizes there).
struct TLocalEntry {
    std::string name;
    int method = 0;
    uint32_t crc = 0;
    // Size after decoding; the packed size is not kept, as it equals data.size().
    uint32_t size = 0;
    std::vector<uint8_t> data;
};

// Goes from the highest byte down, so each step shifts the earlier ones up: 50 4B 03 04 gives
// 0x04034b50. The result holds 32 bits, so n is at most 4; at() throws when a read passes the end.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes.at(at + static_cast<size_t>(i));
    return v;
}

std::vector<TLocalEntry> LocalEntries(const std::vector<uint8_t>& zip) {
    std::vector<TLocalEntry> entries;
    size_t at = 0;
    // 30 bytes is the fixed part of a local header. The walk ends at the first other signature,
    // normally the central directory's, or when too few bytes remain.
    while (at + 30 <= zip.size() && LittleEndian(zip, at, 4) == 0x04034b50) {
        // With bit 3 set, the sizes may stand only in a descriptor behind the data, and the header
        // fields read below could not frame the entry. The check records a failure but does not
        // end the walk.
        EXPECT_EQ(LittleEndian(zip, at + 6, 2) & 8, 0u) << "sizes after the data";
        TLocalEntry e;
        e.method = static_cast<int>(LittleEndian(zip, at + 8, 2));
        e.crc = LittleEndian(zip, at + 14, 4);
        const uint32_t packed = LittleEndian(zip, at + 18, 4);
        e.size = LittleEndian(zip, at + 22, 4);
        const size_t nameLength = LittleEndian(zip, at + 26, 2);
        // The data follows the name and the extra field, whose length is at offset 28: a name of 8
        // bytes and an extra field of 20 put it at at + 58.
        const size_t data = at + 30 + nameLength + LittleEndian(zip, at + 28, 2);
        e.name.assign(zip.begin() + static_cast<long>(at + 30),
                      zip.begin() + static_cast<long>(at + 30 + nameLength));
        e.data.assign(zip.begin() + static_cast<long>(data),
                      zip.begin() + static_cast<long>(data + packed));
        entries.push_back(std::move(e));
        at = data + packed;
    }
    return entries;
}

// For callers that compare only the error, output and CRC, so the event trace is switched off.
TResult RunMethod(const std::vector<uint8_t>& stream, uint8_t method, int32_t size) {
    TOptions options;
    options.method = method;
    options.uncompressedSize = size;
    options.trace = false;
    return RunInflate(stream, options);
}

// The method 9 entries of an archive, each checked against its CRC-32 and size.
std::vector<TLocalEntry> WideEntries(const std::filesystem::path& zip) {
    // Only selects by method; the CRC and size travel with each entry for the caller to compare.
    std::vector<TLocalEntry> wide;
    for (TLocalEntry& e : LocalEntries(ReadFileBytes(zip)))
        if (e.method == 9) wide.push_back(std::move(e));
    return wide;
}

void ExpectSameAsReference(const std::vector<uint8_t>& stream, const TOptions& options,
                           const std::string& what) {
    TResult fast = RunInflate(stream, options);
    // Same harness and options, only the decoder is replaced. The flag true selects the
    // reference's 64 KB format, so options.method has to be 9.
    TResult slow = RunInflate(stream, options, [](TAbUnzipHelper& h) {
        inflate_reference::TReferenceInflater(h, true).Run();
    });
    ASSERT_EQ(fast.error, slow.error) << what;
    // Compared as a bool, so a mismatch does not print both buffers.
    ASSERT_TRUE(fast.output == slow.output) << what;
    ASSERT_EQ(fast.crc, slow.crc) << what;
    ASSERT_EQ(fast.trace, slow.trace) << what;
}

const char* const kFixtures[] = {"unsupported/7zip_deflate64.zip", "unsupported/sc_deflate64.zip"};

} // namespace

TEST(Inflate64Archives, EntriesOfOtherWritersGiveTheirContent) {
    for (const char* path : kFixtures) {
        const ManifestArchive& manifest = ManifestFor(path);
        auto entries = WideEntries(FixturePath(path));
        // Without this, a fixture yielding no method 9 entries would pass with the loop below
        // never entered.
        EXPECT_GE(entries.size(), 2u) << path;
        for (const TLocalEntry& e : entries) {
            SCOPED_TRACE(std::string(path) + ": " + e.name);
            TResult r = RunMethod(e.data, 9, static_cast<int32_t>(e.size));
            ASSERT_EQ(r.error, 0);
            EXPECT_EQ(r.output.size(), e.size);
            EXPECT_EQ(r.crc, e.crc);
            // An entry whose name the manifest lacks gets no hash check, only the size and CRC
            // checks above.
            for (const ManifestEntry& m : manifest.entries)
                if (m.name == e.name) {
                    EXPECT_EQ(Sha256Hex(r.output), m.sha256);
                }
        }
    }
}

// 7-Zip's encoder with matches only the 64 KB history holds: blocks of random bytes repeated
// 40 to 60 KB later, a long run and text, more than 64 KB in all.
TEST(Inflate64Archives, FarMatchesFromSevenZipDecodeByteExact) {
    if (RunCommand("command -v 7zz >/dev/null") != 0) GTEST_SKIP() << "7zz is not installed";
    std::mt19937 rng(64);
    std::vector<uint8_t> data;
    for (int block = 0; block < 6; ++block) {
        std::vector<uint8_t> random(20000 + rng() % 5000);
        for (auto& b : random) b = static_cast<uint8_t>(rng());
        data.insert(data.end(), random.begin(), random.end());
        // The copy after this run lies one block plus one run behind its source: from 20000 +
        // 20000 = 40000 to 24999 + 39999 = 64998 bytes. That is past the 32 KB window yet within
        // 64 KB, so keep both ranges inside these bounds when changing them.
        data.insert(data.end(), 20000 + rng() % 20000, static_cast<uint8_t>('a' + block));
        data.insert(data.end(), random.begin(), random.end());
    }
    for (int k = 0; k < 3000; ++k) {
        const std::string word = "map " + std::to_string(rng() % 500) + (k % 9 ? " " : "\n");
        data.insert(data.end(), word.begin(), word.end());
    }
    TempDir temp;
    WriteFileBytes(temp.path() / "far.bin", data);
    const std::string zip = (temp.path() / "far.zip").string();
    ASSERT_EQ(RunCommand("cd " + ShellQuoted(temp.str()) + " && 7zz a -tzip -mm=Deflate64 " +
                         ShellQuoted(zip) + " far.bin >/dev/null"),
              0);
    auto entries = WideEntries(zip);
    // Also guards entries[0] below: had the tool chosen another method, the list would be empty.
    ASSERT_EQ(entries.size(), 1u);
    TResult r = RunMethod(entries[0].data, 9, static_cast<int32_t>(data.size()));
    ASSERT_EQ(r.error, 0);
    EXPECT_TRUE(r.output == data);
    EXPECT_EQ(r.crc, Crc32Of(data));
    // The stream needs the wide history: method 8 cannot decode it.
    TResult narrow = RunMethod(entries[0].data, 8, static_cast<int32_t>(data.size()));
    // Either outcome will do, an error or wrong bytes; only a full, correct decode fails the test.
    EXPECT_FALSE(narrow.error == 0 && narrow.output == data);
}

// Cut, bit-flipped and overwritten streams of real method 9 entries.
TEST(Inflate64AgainstReference, DamagedAndCutStreams) {
    // The fixed seed makes each run repeat the same cases. Damaged and the options draw from this
    // one generator, so an added or reordered draw changes the cases after it.
    std::mt19937 rng(9);
    int cases = 0;
    for (const char* path : kFixtures)
        for (const TLocalEntry& e : WideEntries(FixturePath(path)))
            for (int k = 0; k < 16; ++k) {
                auto damaged = Damaged(e.data, k, rng);
                TOptions options;
                options.method = 9;
                // About a third of the cases declare half the real size, so that even a stream
                // with little damage can run into the size limit midway.
                options.uncompressedSize =
                    static_cast<int32_t>(rng() % 3 == 0 ? e.size / 2 : e.size);
                options.abortAtProgress = rng() % 4 == 0 ? static_cast<int>(rng() % 3) : -1;
                // The counter runs on across fixtures and entries, so the number in a failure
                // message names a single case.
                ExpectSameAsReference(damaged, options,
                                      std::string(path) + " " + e.name + " case " +
                                          std::to_string(cases++));
            }
}
