// The declared size bounds an entry's output: a stream that gives more stops with a failure
// before the first byte too many is written. (A shorter output is judged by the entry's
// extraction, see SafeExtractTest.)
#include "unzip/UnzipHelper.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
    return v;
}

// Raw deflate data made of stored blocks: the data exactly, for any size.
std::vector<uint8_t> DeflateStored(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(data.size() - at, 65535);
        bool last = at + n == data.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), data.begin() + static_cast<long>(at),
                   data.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < data.size());
    return out;
}

struct SizeCase {
    uint8_t method;
    size_t actual;
    int32_t declared;
    bool fits; // no more than declared
};

} // namespace

TEST(DeclaredSize, OutputMustComeToExactlyTheDeclaredSize) {
    for (SizeCase c : {SizeCase{0, 100000, 100000, true}, SizeCase{0, 100000, 1000, false},
                       SizeCase{0, 1000, 100000, true}, SizeCase{8, 200000, 200000, true},
                       SizeCase{8, 200000, 1000, false}, SizeCase{8, 1000, 200000, true},
                       SizeCase{8, 0, 0, true}, SizeCase{8, 1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "method " << int{c.method} << ", " << c.actual
                                        << " bytes declared as " << c.declared);
        auto data = Pattern(c.actual);
        auto in = std::make_unique<TMemoryStream>();
        in->Data() = c.method == 0 ? data : DeflateStored(data);
        const auto packed = static_cast<int32_t>(in->Size());
        std::unique_ptr<TStream> input = std::move(in);
        TMemoryStream out;
        TAbUnzipHelper helper(input, &out, nullptr);
        helper.SetCompressionMethod(c.method);
        helper.SetCompressedSize(packed);
        helper.SetUncompressedSize(c.declared);
        if (c.fits) {
            EXPECT_NO_THROW(helper.Decompress());
            EXPECT_EQ(out.Data(), data);
        } else {
            EXPECT_THROW(helper.Decompress(), EAbZipSizeMismatch);
            EXPECT_LE(out.Size(), c.declared);
        }
    }
}
