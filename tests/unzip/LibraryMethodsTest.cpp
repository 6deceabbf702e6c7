// The methods decoded by system libraries (bzip2 12, LZMA 14, Zstandard 93, XZ 95), fed
// with what the real tools write: output, CRC-32 and progress as for the built-in
// decoders, and a clean failure for damaged, truncated or overlong data.
#include "TestSupport.h"
#include "unzip/UnzipHelper.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_support;

namespace {

struct MethodCase {
    uint16_t method;
    const char* name;
    // Shell command compressing standard input to standard output.
    const char* compressor;
    // Damage is always noticed by the format's own checks.
    bool checked;
};

// Python's zipfile makes the LZMA data exactly so: encoder version, properties size,
// properties, raw LZMA with an end marker.
const char* const kLzmaCompressor =
    "python3 -c \"import lzma,sys; f=lzma._encode_filter_properties({'id':lzma.FILTER_LZMA1}); "
    "c=lzma.LZMACompressor(lzma.FORMAT_RAW,filters=[lzma._decode_filter_properties("
    "lzma.FILTER_LZMA1,f)]); d=sys.stdin.buffer.read(); "
    "sys.stdout.buffer.write(bytes([9,4,len(f),0])+f+c.compress(d)+c.flush())\"";

const MethodCase kMethods[] = {
    {12, "bzip2", "bzip2 -c", true},
    {14, "lzma", kLzmaCompressor, false},
    {93, "zstd", "zstd -q -c", true},
    {95, "xz", "xz -c", true},
};

// Text-like runs and random stretches: several output buffers, many input fills.
std::vector<uint8_t> SampleData(size_t size) {
    std::vector<uint8_t> data(size);
    std::mt19937 random(12345);
    for (size_t i = 0; i < size; ++i)
        data[i] = (i / 4096) % 3 == 0 ? static_cast<uint8_t>(random())
                                      : static_cast<uint8_t>("skarnveil map "[i % 14]);
    return data;
}

std::vector<uint8_t> Compress(const MethodCase& m, const std::vector<uint8_t>& data) {
    TempDir temp;
    WriteFileBytes(temp.path() / "in", data);
    const std::string out = (temp.path() / "out").string();
    EXPECT_EQ(RunCommand(std::string(m.compressor) + " < '" + (temp.path() / "in").string() +
                         "' > '" + out + "'"),
              0)
        << m.name;
    return ReadFileBytes(out);
}

struct Decoded {
    uint32_t crc = 0;
    std::vector<uint8_t> out;
    std::vector<uint8_t> progress;
};

// Decodes packed (all of it, unless packedSize says less) as an entry of the method.
Decoded Decode(uint16_t method, const std::vector<uint8_t>& packed, int32_t declared,
               int32_t packedSize = -1) {
    auto memory = std::make_unique<TMemoryStream>();
    memory->Data() = packed;
    std::unique_ptr<TStream> in = std::move(memory);
    TMemoryStream out;
    Decoded result;
    TAbUnzipHelper helper(in, &out, nullptr);
    helper.SetCompressionMethod(method);
    helper.SetCompressedSize(packedSize >= 0 ? packedSize : static_cast<int32_t>(packed.size()));
    helper.SetUncompressedSize(declared);
    helper.SetProgressHandler([&](uint8_t p, bool&) { result.progress.push_back(p); });
    try {
        result.crc = helper.Decompress();
    } catch (...) {
        result.out = out.Data();
        throw;
    }
    result.out = out.Data();
    return result;
}

class LibraryMethod : public ::testing::TestWithParam<MethodCase> {
  protected:
    const std::vector<uint8_t> data = SampleData(300000);
    const std::vector<uint8_t> packed = Compress(GetParam(), data);
    const int32_t size = static_cast<int32_t>(data.size());
};

} // namespace

TEST_P(LibraryMethod, DecodesWhatTheToolWrote) {
    ASSERT_FALSE(packed.empty());
    Decoded d = Decode(GetParam().method, packed, size);
    EXPECT_TRUE(d.out == data);
    EXPECT_EQ(d.crc, Crc32Of(data));
    ASSERT_FALSE(d.progress.empty());
    EXPECT_EQ(d.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(d.progress.begin(), d.progress.end()));
}

TEST_P(LibraryMethod, EmptyAndOneByteEntries) {
    for (size_t n : {0, 1}) {
        std::vector<uint8_t> small(n, 'x');
        Decoded d = Decode(GetParam().method, Compress(GetParam(), small), static_cast<int32_t>(n));
        EXPECT_TRUE(d.out == small) << n;
        EXPECT_EQ(d.crc, Crc32Of(small)) << n;
    }
}

TEST_P(LibraryMethod, DamagedDataFailsOrGivesAnotherCrc) {
    for (size_t at : {packed.size() / 3, packed.size() / 2, packed.size() - 3}) {
        std::vector<uint8_t> damaged = packed;
        damaged[at] ^= 0x55;
        SCOPED_TRACE(at);
        if (GetParam().checked) {
            EXPECT_THROW(Decode(GetParam().method, damaged, size), EAbZipException);
        } else {
            // Raw LZMA has no check of its own: the entry's CRC-32 catches what it passes.
            try {
                Decoded d = Decode(GetParam().method, damaged, size);
                EXPECT_NE(d.crc, Crc32Of(data));
            } catch (const EAbZipException&) {}
        }
    }
}

TEST_P(LibraryMethod, TruncatedDataFailsCleanly) {
    for (size_t keep : {size_t{0}, size_t{3}, packed.size() / 2, packed.size() - 1}) {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(keep));
        // The packed size says the entry ends there...
        EXPECT_THROW(Decode(GetParam().method, cut, size), EAbZipDamagedData);
        // ...or says more than the archive holds.
        EXPECT_THROW(Decode(GetParam().method, cut, size, static_cast<int32_t>(packed.size())),
                     EAbReadError);
    }
}

TEST_P(LibraryMethod, OutputStopsAtTheDeclaredSize) {
    for (int32_t declared : {0, 1000, 65536, size - 1}) {
        SCOPED_TRACE(declared);
        // LZMA is told the size: its decoder finds data where the stream should end.
        if (GetParam().method == 14)
            EXPECT_THROW(Decode(GetParam().method, packed, declared), EAbZipDamagedData);
        else
            EXPECT_THROW(Decode(GetParam().method, packed, declared), EAbZipSizeMismatch);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, LibraryMethod, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// A header that asks for more memory than a decoder may take is refused for that, saying
// what it asked for and the limit, before anything is allocated.
TEST(LibraryMethodMemory, AHeaderAskingTooMuchIsRefusedByName) {
    // LZMA: zip header, then properties with a dictionary of 4 GiB - 1.
    const std::vector<uint8_t> lzma = {9, 20, 5, 0, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    // Zstandard: a frame whose window descriptor asks for 2 GiB (exponent 21, log 31).
    const std::vector<uint8_t> zstd = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0xA8, 0x01, 0x00, 0x00};
    // XZ: what the tool writes with a 1 MiB dictionary, its block's LZMA2 dictionary byte
    // raised to 4 GiB - 1 and the block header's CRC-32 made right again.
    std::vector<uint8_t> xz = Compress(kMethods[3], SampleData(1000));
    ASSERT_GT(xz.size(), 24u);
    const size_t block = 12, headerSize = (xz[block] + 1) * 4;
    ASSERT_EQ(xz[block + 2], 0x21) << "first filter is LZMA2";
    xz[block + 4] = 40;
    const uint32_t crc = Crc32Of(std::vector<uint8_t>(xz.begin() + block,
                                                      xz.begin() + static_cast<long>(block + headerSize - 4)));
    for (int i = 0; i < 4; ++i) xz[block + headerSize - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    struct Case {
        uint16_t method;
        std::vector<uint8_t> packed;
        const char* asked;
        const char* limit;
    };
    for (const Case& c : {Case{14, lzma, "4097 MiB", "1024 MiB"}, Case{93, zstd, "2048 MiB", "128 MiB"},
                          Case{95, xz, "4097 MiB", "1024 MiB"}}) {
        SCOPED_TRACE(c.method);
        try {
            Decode(c.method, c.packed, 1000);
            ADD_FAILURE() << "decoded";
        } catch (const EAbZipMemoryLimit& e) {
            EXPECT_EQ(e.ErrorCode, MessageId::MemoryLimit);
            const std::string text = e.what();
            EXPECT_NE(text.find(std::string("asks for ") + c.asked), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("the limit of ") + c.limit), std::string::npos) << text;
        }
    }
}
