// Inflate on hand-made streams: each block kind, each failure, the end of the input, and
// the flush points and progress events of the output.
#include "BitWriter.h"
#include "InflateHarness.h"
#include "InflateReference.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

using namespace inflate_harness;

namespace {

// A deflate stream, bit by bit.
class TDeflateWriter : public testing_support::TBitWriterBase<TDeflateWriter> {
  public:
    TDeflateWriter& Header(bool last, uint32_t type) { return Bits(last, 1).Bits(type, 2); }
    // A symbol of the fixed literal/length code.
    TDeflateWriter& Fixed(uint32_t s) {
        if (s < 144) return Code(0x30 + s, 8);
        if (s < 256) return Code(0x190 + s - 144, 9);
        if (s < 280) return Code(s - 256, 7);
        return Code(0xC0 + s - 280, 8);
    }
};

// Canonical codes for the lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

// A dynamic block: the header with every length written as a plain code-length symbol,
// then the symbols of `body` (literal/length symbols; a length symbol is followed by its
// extra-bit value, its distance symbol and that one's extra-bit value).
struct TDynamic {
    std::vector<int> lit;  // lengths of literal/length symbols 0..HLIT-1
    std::vector<int> dist; // lengths of distance symbols 0..HDIST-1
    std::vector<int> codeLength = std::vector<int>(19, 0);
    TDynamic() {
        // 13 symbols of 4 bits and 6 of 5 bits: a complete code-length code.
        for (int s = 0; s < 19; ++s) codeLength[s] = s < 13 ? 4 : 5;
    }
    TDeflateWriter& Header(TDeflateWriter& w, bool last, int hlitField = -1, int hdistField = -1) const {
        static const int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
        w.Header(last, 2);
        w.Bits(hlitField >= 0 ? hlitField : static_cast<int>(lit.size()) - 257, 5);
        w.Bits(hdistField >= 0 ? hdistField : static_cast<int>(dist.size()) - 1, 5);
        w.Bits(15, 4);
        for (int s : order) w.Bits(codeLength[s], 3);
        auto cl = Canonical(codeLength);
        for (int l : lit) w.Code(cl[l], codeLength[l]);
        for (int l : dist) w.Code(cl[l], codeLength[l]);
        return w;
    }
    TDeflateWriter& Lit(TDeflateWriter& w, int s) const { return w.Code(Canonical(lit)[s], lit[s]); }
    TDeflateWriter& Dist(TDeflateWriter& w, int s) const { return w.Code(Canonical(dist)[s], dist[s]); }
};

TResult Inflate(const std::vector<uint8_t>& stream, int32_t size = -1) {
    TOptions options;
    options.uncompressedSize = size;
    return RunInflate(stream, options);
}

TResult Reference(const std::vector<uint8_t>& stream, int32_t size = -1) {
    TOptions options;
    options.uncompressedSize = size;
    return RunInflate(stream, options,
                      [](TAbUnzipHelper& h) { inflate_reference::TReferenceInflater(h).Run(); });
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A literal/length code for 'a' 'b' 'c' and the end code (257 lengths, the rest zero).
std::vector<int> SmallLit(std::map<int, int> lengths) {
    std::vector<int> lit(257, 0);
    for (auto [s, l] : lengths) {
        if (s >= static_cast<int>(lit.size())) lit.resize(s + 1, 0);
        lit[s] = l;
    }
    return lit;
}

} // namespace

TEST(InflateBlocks, StoredFixedAndDynamicBlocksInOneStream) {
    TDeflateWriter w;
    w.Header(false, 0).Align().Bits(3, 16).Bits(0xFFFC, 16);
    for (char c : std::string("abc")) w.Bits(c, 8);
    w.Header(false, 1).Fixed('d').Fixed(257).Code(2, 5).Fixed(256); // "bcd" at distance 3
    TDynamic d;
    d.lit = SmallLit({{'e', 2}, {256, 2}, {257, 2}, {258, 2}});
    d.dist = {1, 1};
    d.Header(w, true);
    d.Lit(w, 'e');
    d.Lit(w, 258); // length 4 ...
    d.Dist(w, 1);  // ... at distance 2: "dede"
    d.Lit(w, 256);
    TResult r = Inflate(w.bytes());
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.output, Bytes("abcdbcdedede"));
}

TEST(InflateBlocks, EdgeCasesThatSucceed) {
    struct TCase {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expected;
    };
    std::vector<TCase> cases;
    cases.push_back({"final fixed block of only the end code", {0x03, 0x00}, {}});
    cases.push_back({"stored block of length 0 after unaligned bits",
                     TDeflateWriter().Header(true, 0).Align().Bits(0, 16).Bits(0xFFFF, 16).bytes(),
                     {}});
    cases.push_back(
        {"distance 1, length 258 repeats the last byte",
         TDeflateWriter().Header(true, 1).Fixed('x').Fixed(285).Code(0, 5).Fixed(256).bytes(),
         std::vector<uint8_t>(259, 'x')});
    {
        // Distance 5 from the first byte reaches into the zero-filled window.
        auto s = TDeflateWriter()
                     .Header(true, 1)
                     .Fixed(257)
                     .Code(4, 5)
                     .Bits(0, 1)
                     .Fixed('a')
                     .Fixed(256)
                     .bytes();
        cases.push_back({"distance before the start copies zeros", s, {0, 0, 0, 'a'}});
    }
    {
        TDynamic d;
        d.lit = SmallLit({{'a', 1}, {256, 2}, {257, 2}});
        d.dist = {1};
        TDeflateWriter w;
        d.Header(w, true);
        d.Lit(w, 'a');
        d.Lit(w, 257);
        d.Dist(w, 0);
        d.Lit(w, 256);
        cases.push_back({"a single distance code of length 1", w.bytes(), Bytes("aaaa")});
    }
    {
        TDynamic d;
        d.lit = SmallLit({{'a', 1}, {256, 1}});
        d.dist = {0};
        TDeflateWriter w;
        d.Header(w, true);
        d.Lit(w, 'a');
        d.Lit(w, 'a');
        d.Lit(w, 256);
        cases.push_back({"no distance code, literals only", w.bytes(), Bytes("aa")});
    }
    {
        // The first code-length symbol is 16: three more zero lengths.
        TDynamic d;
        d.lit = SmallLit({{'a', 1}, {256, 1}});
        d.dist = {0};
        TDeflateWriter w;
        w.Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4);
        static const int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
        for (int s : order) w.Bits(d.codeLength[s], 3);
        auto cl = Canonical(d.codeLength);
        w.Code(cl[16], d.codeLength[16]).Bits(0, 2);
        for (size_t i = 3; i < d.lit.size(); ++i) w.Code(cl[d.lit[i]], d.codeLength[d.lit[i]]);
        w.Code(cl[0], d.codeLength[0]);
        d.Lit(w, 'a');
        d.Lit(w, 256);
        cases.push_back({"a leading repeat code repeats length 0", w.bytes(), Bytes("a")});
    }
    for (const TCase& c : cases) {
        TResult r = Inflate(c.stream);
        EXPECT_EQ(r.error, 0) << c.name;
        EXPECT_EQ(r.output, c.expected) << c.name;
    }
}

// Each stream fails with "Cannot inflate block" (code 20) for the reason in its name.
TEST(InflateBlocks, FailuresRaiseInflateBlock) {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.push_back({"block type 3", {0x07}});
    cases.push_back({"NLEN not the complement of LEN",
                     TDeflateWriter().Header(true, 0).Align().Bits(5, 16).Bits(0, 16).bytes()});
    cases.push_back({"literal/length symbol 286 in a fixed block",
                     TDeflateWriter().Header(true, 1).Fixed(286).Fixed(256).bytes()});
    cases.push_back({"literal/length symbol 287 in a fixed block",
                     TDeflateWriter().Header(true, 1).Fixed(287).Fixed(256).bytes()});
    cases.push_back(
        {"fixed distance symbol 30",
         TDeflateWriter().Header(true, 1).Fixed('a').Fixed(257).Code(30, 5).Fixed(256).bytes()});
    auto dynamic = [&](const char* name, TDynamic d, int hlitField = -1, int hdistField = -1,
                       bool useLength = false) {
        TDeflateWriter w;
        d.Header(w, true, hlitField, hdistField);
        for (int i = 0; i < 4; ++i) w.Bits(0, 8);
        if (useLength) {
            d.Lit(w, 257);
            d.Dist(w, 0);
        }
        cases.push_back({name, w.bytes()});
    };
    TDynamic good;
    good.lit = SmallLit({{'a', 1}, {256, 2}, {257, 2}});
    good.dist = {1, 1};
    dynamic("HLIT above 286", good, 30);
    dynamic("HDIST above 30", good, -1, 30);
    {
        TDynamic d = good;
        d.codeLength = std::vector<int>(19, 3); // 19 codes of 3 bits: over-subscribed
        dynamic("over-subscribed code-length code", d);
    }
    {
        TDynamic d = good;
        d.codeLength = std::vector<int>(19, 5); // 19 of 32 codes: incomplete
        dynamic("incomplete code-length code", d);
    }
    cases.push_back(
        {"code-length code of all zero lengths",
         TDeflateWriter().Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(0, 12).bytes()});
    {
        TDeflateWriter w;
        TDynamic d = good;
        w.Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(15, 4);
        static const int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
        for (int s : order) w.Bits(d.codeLength[s], 3);
        auto cl = Canonical(d.codeLength);
        w.Code(cl[18], d.codeLength[18]).Bits(127, 7); // 138 zeros
        w.Code(cl[18], d.codeLength[18]).Bits(127, 7); // 138 more: past 258
        cases.push_back({"repeat of code lengths past HLIT + HDIST", w.bytes()});
    }
    {
        TDynamic d = good;
        d.lit = SmallLit({{'a', 1}, {'b', 1}, {256, 1}});
        dynamic("over-subscribed literal/length code", d);
    }
    {
        TDynamic d = good;
        d.lit = SmallLit({{'a', 2}, {256, 2}});
        dynamic("incomplete literal/length code", d);
    }
    {
        TDynamic d = good;
        d.dist = {2, 2};
        dynamic("incomplete distance code", d);
    }
    {
        TDynamic d = good;
        d.dist = {0};
        dynamic("length symbol without a distance code", d, -1, -1, true);
    }
    {
        // Only the end code, as the single code of length 1: code 1 is invalid.
        TDynamic d = good;
        d.lit = SmallLit({{256, 1}});
        TDeflateWriter w;
        d.Header(w, true);
        w.Bits(1, 1).Bits(0, 16);
        cases.push_back({"the free code of a single-code literal/length code", w.bytes()});
    }
    cases.push_back({"a non-final block cut short",
                     TDeflateWriter().Header(false, 1).Fixed('a').Fixed('b').bytes()});
    cases.push_back(
        {"a non-final stored block cut short",
         TDeflateWriter().Header(false, 0).Align().Bits(9, 16).Bits(0xFFF6, 16).Bits('a', 8).bytes()});
    cases.push_back({"an empty entry", {}});

    for (const auto& [name, stream] : cases) {
        TResult r = Inflate(stream);
        EXPECT_EQ(r.error, 20) << name;
        EXPECT_EQ(Reference(stream).error, 20) << name;
    }
}

// Once the data is used up the block ends at the top of the next symbol: a cut final block
// gives what it decoded and leaves the verdict to the CRC.
TEST(InflateEndOfInput, CutFinalBlockEndsWithoutFailure) {
    auto stream = TDeflateWriter().Header(true, 1).Fixed('a').Fixed('b').Fixed('c').bytes();
    TResult r = Inflate(stream);
    EXPECT_EQ(r.error, 0);
    ASSERT_GE(r.output.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(r.output.begin(), r.output.begin() + 3), Bytes("abc"));
    EXPECT_EQ(r.output, Reference(stream).output);
}

// A lookup near the end asks for more bits than the data has left; the short codes that
// remain in the last byte are still decoded, wherever the data ends against them.
TEST(InflateEndOfInput, ShortCodesInTheLastByteAreDecoded) {
    TDynamic d;
    d.lit = SmallLit({{256, 1},
                      {'a', 2},
                      {'b', 3},
                      {'c', 4},
                      {'d', 5},
                      {'e', 6},
                      {'f', 7},
                      {'g', 8},
                      {'h', 9},
                      {'i', 9}});
    d.dist = {0};
    for (int shift = 0; shift < 8; ++shift) {
        // A first block of 9-bit literals moves the end of the data against the symbols.
        TDeflateWriter w;
        w.Header(false, 1);
        for (int i = 0; i < shift; ++i) w.Fixed(200);
        w.Fixed(256);
        d.Header(w, true);
        d.Lit(w, 'b');
        d.Lit(w, 'a');
        d.Lit(w, 'a');
        d.Lit(w, 256);
        TResult r = Inflate(w.bytes());
        TResult ref = Reference(w.bytes());
        EXPECT_EQ(r.error, 0) << shift;
        EXPECT_EQ(std::string(r.output.begin() + shift, r.output.end()), "baa") << shift;
        EXPECT_EQ(r.output, ref.output) << shift;
    }
}

// The data stops short of the size the entry claims, so the refill after its last byte
// fails: what reaches the destination is what was decoded before the decoder asked for
// more. The symbols needing the most bits (a 15-bit literal; a 15-bit length code with all
// its extra bits and a 15-bit distance code with all its own) follow 0 to 7 one-bit
// literals, so that cut after every byte, the data ends at every bit of them.
TEST(InflateEndOfInput, ReadFailureInsideTheLongestSymbols) {
    for (uint8_t method : {8, 9}) {
        const bool wide = method == 9;
        TDynamic d;
        // Literals 'a'.. with codes of 1 to 13 bits, the end code of 14, literal 'x' and
        // the longest length symbol of 15.
        const int longest = wide ? 285 : 284;
        d.lit = std::vector<int>(longest + 1, 0);
        for (int k = 0; k < 13; ++k) d.lit['a' + k] = k + 1;
        d.lit[256] = 14;
        d.lit['x'] = 15;
        d.lit[longest] = 15;
        // Distance symbols 0.. with codes of 1 to 14 bits, the farthest one and one more of 15.
        const int farthest = wide ? 31 : 29;
        d.dist = std::vector<int>(farthest + 1, 0);
        for (int k = 0; k < 14; ++k) d.dist[k] = k + 1;
        d.dist[14] = 15;
        d.dist[farthest] = 15;
        TDeflateWriter w;
        d.Header(w, true);
        for (int group = 0; group < 24; ++group) {
            for (int k = group % 8; k > 0; --k) d.Lit(w, 'a');
            d.Lit(w, longest);
            w.Bits(wide ? 5 : 31, wide ? 16 : 5); // 8 or 258 bytes
            d.Dist(w, farthest);
            w.Bits(0x3FFF, wide ? 14 : 13); // 65536 or 32768 back: zeros from before the start
            d.Lit(w, 'x');
        }
        d.Lit(w, 256);
        const std::vector<uint8_t> stream = w.bytes();
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            TOptions options;
            options.method = method;
            options.compressedSize = static_cast<int32_t>(stream.size());
            const std::vector<uint8_t> data(stream.begin(), stream.begin() + cut);
            TResult r = RunInflate(data, options);
            TResult ref = RunInflate(data, options, [wide](TAbUnzipHelper& h) {
                inflate_reference::TReferenceInflater(h, wide).Run();
            });
            EXPECT_EQ(r.error, EAbReadError().ErrorCode) << int{method} << " cut " << cut;
            EXPECT_EQ(r.output, ref.output) << int{method} << " cut " << cut;
            EXPECT_EQ(r.trace, ref.trace) << int{method} << " cut " << cut;
        }
    }
}

TEST(InflateEndOfInput, GarbageAfterTheDataNeverLoops) {
    // A non-final stored block claiming 65535 bytes with only 2 present: the rest is the
    // last byte again, then the block ends with the input and fails.
    auto stream =
        TDeflateWriter().Header(false, 0).Align().Bits(0xFFFF, 16).Bits(0, 16).Bits(0x4142, 16).bytes();
    TResult r = Inflate(stream);
    EXPECT_EQ(r.error, 20);
    ASSERT_EQ(r.output.size(), 65535u);
    EXPECT_EQ(r.output[0], 0x42);
    EXPECT_EQ(r.output[65534], 0x41);
    EXPECT_EQ(r.output, Reference(stream).output);
}

namespace {

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(compressBound(data.size()) + 64);
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> Sample(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * i) >> 7 ^ i / 3000);
    return v;
}

std::vector<std::string> Only(const TTrace& trace, char kind) {
    std::vector<std::string> out;
    for (const auto& e : trace)
        if (e[0] == kind) out.push_back(e);
    return out;
}

} // namespace

TEST(InflateOutput, FlushesEvery32768BytesAndAtTheExpectedSize) {
    auto data = Sample(100000);
    auto stream = Compressed(data);
    TResult r = Inflate(stream, 100000);
    EXPECT_EQ(r.output, data);
    EXPECT_EQ(Only(r.trace, 'W'),
              (std::vector<std::string>{"W32768", "W32768", "W32768", "W1696"}));
    EXPECT_EQ(Only(r.trace, 'P'), (std::vector<std::string>{"P32", "P65", "P98", "P100"}));

    // An expected size below the real one flushes there and bounds the output: nothing
    // past it is written.
    r = Inflate(stream, 50000);
    EXPECT_EQ(r.output, std::vector<uint8_t>(data.begin(), data.begin() + 50000));
    EXPECT_EQ(Only(r.trace, 'W'), (std::vector<std::string>{"W32768", "W17232"}));
    EXPECT_EQ(Only(r.trace, 'P'), (std::vector<std::string>{"P65", "P100"}));
    EXPECT_EQ(r.trace, Reference(stream, 50000).trace);
}

TEST(InflateOutput, AbortAtAFlushStopsAfterItsBytes) {
    auto data = Sample(100000);
    TOptions options;
    options.uncompressedSize = 100000;
    options.abortAtProgress = 1;
    TResult r = RunInflate(Compressed(data), options);
    EXPECT_EQ(r.error, 9);
    EXPECT_EQ(r.output, std::vector<uint8_t>(data.begin(), data.begin() + 65536));
}

// The codes whose meaning method 9 widens: distance codes 30 and 31, length code 285 and
// 32 distance codes in a dynamic header. Each stream decodes as method 9 to the expected
// bytes and as method 8 exactly as the byte-at-a-time decoder does (mostly a failure).
TEST(InflateWideCodes, MeanTheirWideValuesOnlyInMethod9) {
    struct TCase {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expected; // as method 9
    };
    std::vector<TCase> cases;
    cases.push_back({"distance code 30 reaches 32769 back, into the zeros before the start",
                     TDeflateWriter()
                         .Header(true, 1)
                         .Fixed('a')
                         .Fixed(257)
                         .Code(30, 5)
                         .Bits(0, 14)
                         .Fixed(256)
                         .bytes(),
                     {'a', 0, 0, 0}});
    cases.push_back({"distance code 31 with every extra bit set is 65536",
                     TDeflateWriter()
                         .Header(true, 1)
                         .Fixed('a')
                         .Fixed(258)
                         .Code(31, 5)
                         .Bits(0x3FFF, 14)
                         .Fixed(256)
                         .bytes(),
                     {'a', 0, 0, 0, 0}});
    cases.push_back(
        {"length code 285 is 3 plus 16 extra bits",
         TDeflateWriter().Header(true, 1).Fixed('x').Fixed(285).Bits(1000, 16).Code(0, 5).Fixed(256).bytes(),
         std::vector<uint8_t>(1004, 'x')});
    {
        // The longest match, overlapping a 3-byte pattern, runs through several slides of
        // the history; then a match reaches 65536 back across them.
        auto s = TDeflateWriter()
                     .Header(false, 0)
                     .Align()
                     .Bits(3, 16)
                     .Bits(0xFFFC, 16)
                     .PutBytes(Bytes("abc"))
                     .Header(true, 1)
                     .Fixed(285)
                     .Bits(0xFFFF, 16)
                     .Code(2, 5)
                     .Fixed(265)
                     .Bits(1, 1) // length 12 ...
                     .Code(31, 5)
                     .Bits(0x3FFF, 14) // ... at distance 65536
                     .Fixed(256)
                     .bytes();
        std::vector<uint8_t> expected;
        for (int k = 0; k < 3 + 65538; ++k) expected.push_back(static_cast<uint8_t>('a' + k % 3));
        for (int k = 0; k < 12; ++k) expected.push_back(expected[expected.size() - 65536]);
        cases.push_back({"longest match across slides, then the farthest distance", s, expected});
    }
    {
        TDynamic d;
        d.lit = SmallLit({{'e', 1}, {256, 2}, {257, 2}});
        d.dist = std::vector<int>(32, 5);
        TDeflateWriter w;
        d.Header(w, true);
        d.Lit(w, 'e');
        d.Lit(w, 257);
        d.Dist(w, 31);
        w.Bits(0, 14);
        d.Lit(w, 256);
        cases.push_back({"a dynamic header with 32 distance codes", w.bytes(), {'e', 0, 0, 0}});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TOptions wide;
        wide.method = 9;
        TResult r = RunInflate(c.stream, wide);
        EXPECT_EQ(r.error, 0);
        EXPECT_TRUE(r.output == c.expected) << r.output.size() << " bytes";
        TResult reference = RunInflate(c.stream, wide, [](TAbUnzipHelper& h) {
            inflate_reference::TReferenceInflater(h, true).Run();
        });
        EXPECT_EQ(reference.error, 0);
        EXPECT_TRUE(reference.output == c.expected);
        TResult narrow = Inflate(c.stream);
        TResult narrowReference = Reference(c.stream);
        EXPECT_EQ(narrow.error, narrowReference.error);
        EXPECT_TRUE(narrow.output == narrowReference.output);
        EXPECT_NE(narrow.output, c.expected);
    }
}

// A destination that takes its first writes and then writes short: the failed run is tried
// again when the frame finishes, as with a byte-at-a-time decoder, and nothing is lost
// silently. Also with an expected size smaller than the output.
TEST(InflateOutput, AFailedWriteIsRetriedAsByteAtATime) {
    class TFailingOutput : public TMemoryStream {
      public:
        explicit TFailingOutput(int goodWrites) : goodWrites_(goodWrites) {}
        std::vector<int32_t> attempts;
        int32_t Write(const void* buffer, int32_t count) override {
            attempts.push_back(count);
            if (static_cast<int>(attempts.size()) > goodWrites_) return count / 2;
            return TMemoryStream::Write(buffer, count);
        }

      private:
        int goodWrites_;
    };
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 251 + i / 5000);
    uLongf packed = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> zlib(packed);
    ASSERT_EQ(compress2(zlib.data(), &packed, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
    const std::vector<uint8_t> raw(zlib.begin() + 2, zlib.begin() + static_cast<long>(packed) - 4);
    for (int goodWrites : {0, 1, 3})
        for (int32_t size : {200000, 70000}) {
            SCOPED_TRACE(std::to_string(goodWrites) + " good writes, size " + std::to_string(size));
            auto run = [&](const TAbDecompressor& decompressor) {
                std::unique_ptr<TStream> in = std::make_unique<TMemoryStream>();
                static_cast<TMemoryStream&>(*in).Data() = raw;
                TFailingOutput out(goodWrites);
                TAbUnzipHelper h(in, &out, nullptr);
                h.SetCompressedSize(static_cast<int32_t>(raw.size()));
                h.SetUncompressedSize(size);
                std::string error; // the failure's text, empty for none
                try {
                    decompressor ? h.DecompressWith(decompressor) : h.Decompress();
                } catch (const std::exception& e) { error = e.what(); }
                return std::make_pair(error, out.attempts);
            };
            auto fast = run(nullptr);
            auto slow = run([](TAbUnzipHelper& h) { inflate_reference::TReferenceInflater(h).Run(); });
            EXPECT_NE(fast.first, "");
            EXPECT_EQ(fast.first, slow.first);
            EXPECT_EQ(fast.second, slow.second);
        }
}
