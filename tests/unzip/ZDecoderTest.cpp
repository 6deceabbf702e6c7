// Traditional decryption against entries encrypted by other tools, the header check with
// its password retries, and the check byte of streamed entries.
#include "unzip/crypto/ZDecoder.h"
#include "LegacyTestSupport.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

using namespace legacy_test;
using namespace testing_support;

namespace {

struct Vector {
    std::string fixture, entry;
};

// Returns a reference into the caller's vector, so that vector must live as long as the result. A
// missing name throws, so a wrong fixture fails the test instead of yielding an empty entry.
const RawEntry& Find(const std::vector<RawEntry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return e;
    throw std::runtime_error("no entry " + name);
}

std::unique_ptr<TStream> StreamOf(const std::vector<uint8_t>& bytes) {
    auto s = std::make_unique<TMemoryStream>();
    s->Data() = bytes;
    return s;
}

// A decoder set up as the extractor sets it up for the entry.
std::unique_ptr<TAbZDecoder> DecoderFor(const RawEntry& e, std::unique_ptr<TStream>& stream,
                                        const std::string& password) {
    // The stream goes in by reference and stays with the caller: the tests still move it and read
    // its position afterwards. The last argument, true, asks for the one-byte check.
    auto d = std::make_unique<TAbZDecoder>(password, stream, e.crc, true);
    // Flag bit 3 marks a streamed entry, whose CRC is written after the data. The CRC is not known
    // when the header is encrypted, so the check byte is the high byte of the DOS time: 0x6A3C
    // gives 0x6A.
    if (e.flags & 8) {
        d->HasAlternateCheck = true;
        d->AlternateCheckByte = static_cast<uint8_t>(e.dosTime >> 8);
    }
    return d;
}

// Only EAbException becomes a code. Any other exception passes through and fails the test, and -1
// means that nothing was thrown.
int32_t FailureCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const EAbException& e) { return e.ErrorCode; }
    return -1;
}

const RawEntry& StreamedEntry() {
    // The static list is read once and stays alive, which keeps the returned reference valid.
    static auto entries = RawEntries("encryption/infozip_zipcrypto_stored.zip");
    return Find(entries, "docs/text.txt");
}

const RawEntry& CrcEntry() {
    static auto entries = RawEntries("encryption/sc_zipcrypto_stored.zip");
    return Find(entries, "brown.txt");
}

} // namespace

class ZDecoderVectors : public ::testing::TestWithParam<Vector> {};

// Stored entries, so the decrypted data is the file itself.
TEST_P(ZDecoderVectors, DecryptsToTheManifestContent) {
    const Vector& v = GetParam();
    const ManifestArchive& archive = ManifestFor(v.fixture);
    auto entries = RawEntries(v.fixture);
    const RawEntry& e = Find(entries, v.entry);
    ASSERT_EQ(e.method, 0);
    std::unique_ptr<TStream> stream = StreamOf(e.data);
    auto decoder = DecoderFor(e, stream, archive.password);
    EXPECT_TRUE(decoder->VerifyHeader());
    // The check consumes exactly the 12 bytes of the encryption header, so the data to decrypt
    // starts at offset 12.
    EXPECT_EQ(stream->Position(), 12);
    std::vector<uint8_t> data(e.data.begin() + 12, e.data.end());
    // Two calls over a split buffer give what one call would.
    size_t half = data.size() / 3;
    // Each byte moves the keys, so the second call has to go on from where the first stopped. 100
    // bytes are split into 33 and 67.
    decoder->DecryptBlock(data.data(), static_cast<int32_t>(half));
    decoder->DecryptBlock(data.data() + half, static_cast<int32_t>(data.size() - half));
    std::string expected;
    for (const auto& m : archive.entries)
        if (m.name == v.entry) expected = m.sha256;
    EXPECT_EQ(Sha256Hex(data), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ZDecoderVectors,
    ::testing::Values(Vector{"encryption/sc_zipcrypto_stored.zip", "brown.txt"},
                      Vector{"encryption/sc_zipcrypto_stored.zip", "over.txt"},
                      Vector{"encryption/7zip_zipcrypto_deflate.zip", "data/random.bin"},
                      Vector{"encryption/infozip_zipcrypto_stored.zip", "docs/text.txt"},
                      Vector{"encryption/infozip_zipcrypto_stored.zip", "data/binary.dat"}));

TEST(ZDecoder, StreamedEntriesNeedTheTimeByteToBeAccepted) {
    const RawEntry& e = StreamedEntry();
    ASSERT_TRUE(e.flags & 8);
    // If both candidate bytes were equal, the strict decoder below would accept the entry too and
    // the test would show nothing.
    ASSERT_NE(static_cast<uint8_t>(e.crc >> 24), static_cast<uint8_t>(e.dosTime >> 8));
    std::unique_ptr<TStream> stream = StreamOf(e.data);
    TAbZDecoder strict("secret", stream, e.crc, true);
    EXPECT_EQ(FailureCode([&] { strict.VerifyHeader(); }), 4);
    // The failed check has read the header, so the stream is rewound before another decoder reads
    // it.
    stream->Seek(0, soBeginning);
    auto lenient = DecoderFor(e, stream, "secret");
    EXPECT_TRUE(lenient->VerifyHeader());
    // The time byte does not make a wrong password pass.
    stream->Seek(0, soBeginning);
    auto wrong = DecoderFor(e, stream, "secreT");
    EXPECT_EQ(FailureCode([&] { wrong->VerifyHeader(); }), 4);
}

TEST(ZDecoder, AnEmptyPasswordLeavesTheInitialKeys) {
    std::unique_ptr<TStream> stream = StreamOf({});
    TAbZDecoder d("", stream, 0, true);
    d.ResetKeys();
    EXPECT_EQ(d.Keys, (std::array<uint32_t, 3>{0x12345678u, 0x23456789u, 0x34567890u}));
    // ResetKeys starts again from the constants and mixes in the current password, so a changed
    // password counts only after the reset.
    d.Password = "a";
    d.ResetKeys();
    EXPECT_NE(d.Keys[0], 0x12345678u);
}

TEST(ZDecoder, PasswordRetriesAndTheHandler) {
    const RawEntry& e = CrcEntry();
    // PasswordRetries counts tries, and the handler is called after each failed one, the last
    // included. With 2 tries, "wrong" fails, the handler gives "x", "x" fails, the handler gives
    // "test", and no try is left for it.
    struct Case {
        const char* name;
        int retries;
        bool handler;
        std::vector<std::string> answers; // what the handler supplies, call by call
        bool accepted;
        int calls;
    } cases[] = {
        {"one try, wrong, handler", 1, true, {"test"}, false, 1},
        {"right answer at the first call", 3, true, {"test"}, true, 1},
        {"right answer only at the last call is not tried", 2, true, {"x", "test"}, false, 2},
        {"no handler fails after one try", 3, false, {}, false, 0},
        {"no tries at all", 0, true, {"test"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TStream> stream = StreamOf(e.data);
        TAbZDecoder d("wrong", stream, e.crc, true);
        d.PasswordRetries = static_cast<uint8_t>(c.retries);
        int calls = 0;
        if (c.handler)
            d.OnNeedPassword = [&](void* sender, std::string& password) {
                EXPECT_EQ(sender, &d);
                // at() throws when the handler is called more often than the case has answers, so
                // a surplus call fails the test.
                password = c.answers.at(static_cast<size_t>(calls++));
            };
        if (c.accepted)
            EXPECT_TRUE(d.VerifyHeader());
        else
            EXPECT_EQ(FailureCode([&] { d.VerifyHeader(); }), 4);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(ZDecoder, TwoByteCheckAlsoComparesByteTen) {
    const RawEntry& e = CrcEntry();
    std::unique_ptr<TStream> stream = StreamOf(e.data);
    // The one-byte check ignores byte ten, so the probe passes whatever that byte is and can then
    // report it.
    TAbZDecoder probe("test", stream, e.crc, true);
    ASSERT_TRUE(probe.VerifyHeader());
    uint8_t byteTen = probe.EncryptionHeader[10];
    // The mask clears bits 16 to 23 of the CRC, the place byte ten is compared with. For CRC
    // 0xAABBCCDD and byte 0x42, matching is 0xAA42CCDD and differing is 0xAA43CCDD; the top byte
    // stays right in both.
    uint32_t matching = (e.crc & 0xFF00FFFFu) | (uint32_t{byteTen} << 16);
    uint32_t differing = (e.crc & 0xFF00FFFFu) | (uint32_t{uint8_t(byteTen ^ 1)} << 16);
    stream->Seek(0, soBeginning);
    TAbZDecoder good("test", stream, matching, false);
    EXPECT_TRUE(good.VerifyHeader());
    stream->Seek(0, soBeginning);
    TAbZDecoder bad("test", stream, differing, false);
    EXPECT_EQ(FailureCode([&] { bad.VerifyHeader(); }), 4);
}

TEST(ZDecoder, AHeaderCutShortIsAReadError) {
    const RawEntry& e = CrcEntry();
    // Eleven of the twelve header bytes. The failure must carry the read error's code, not the
    // password's 4, and must not ask for a password, since no answer could help.
    std::unique_ptr<TStream> stream =
        StreamOf(std::vector<uint8_t>(e.data.begin(), e.data.begin() + 11));
    TAbZDecoder d("test", stream, e.crc, true);
    int calls = 0;
    d.OnNeedPassword = [&](void*, std::string&) { ++calls; };
    EXPECT_EQ(FailureCode([&] { d.VerifyHeader(); }), 29);
    EXPECT_EQ(calls, 0);
}

TEST(ZDecoder, DecryptsInsideTheFrameBeforeTheDecompressorSeesTheData) {
    // A shrunk entry encrypted by hand with the same cipher run forwards.
    auto entries = RawEntries("legacy/zr_shrink.zip");
    const RawEntry& plain = entries.at(0);
    // The twelfth header byte is the CRC's high byte, the value the one-byte check expects after
    // decryption.
    std::vector<uint8_t> header = {1, 2, 3, 4,  5,  6,
                                   7, 8, 9, 10, 11, static_cast<uint8_t>(plain.crc >> 24)};
    std::vector<uint8_t> clear = header;
    clear.insert(clear.end(), plain.data.begin(), plain.data.end());
    std::unique_ptr<TStream> none = StreamOf({});
    TAbZDecoder cipher("pw", none, 0, true);
    cipher.ResetKeys();
    std::vector<uint8_t> encrypted(clear.size());
    for (size_t i = 0; i < clear.size(); ++i) {
        // The key stream byte is taken before the keys move, and they move with the clear byte,
        // not the encrypted one. The decoder recovers that clear byte and so stays in step.
        encrypted[i] = clear[i] ^ cipher.KeyStreamByte();
        cipher.AdvanceKeys(clear[i]);
    }
    std::unique_ptr<TStream> in = StreamOf(encrypted);
    TAbZDecoder decoder("pw", in, plain.crc, true);
    TMemoryStream out;
    TAbUnzipHelper h(in, &out, &decoder);
    // Method 1 is Shrink. A matching CRC shows that the decompressor received decrypted data
    // without the 12 header bytes.
    h.SetCompressionMethod(1);
    h.SetUncompressedSize(static_cast<int32_t>(plain.size));
    EXPECT_EQ(h.Decompress(), plain.crc);
    EXPECT_EQ(out.Size(), plain.size);
}
