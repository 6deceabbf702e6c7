// Inflate (method 8): the raw deflate stream of RFC 1951; and method 9, its variant with a
// 64 KB history, far distance codes 30 and 31 and lengths up to 65538, by the same template.
//
// The decoder sees its input as the bits of the entry's data followed, once the data is used
// up, by the last byte over and over. The frame's input is touched only at the moments a
// byte-at-a-time reader would touch it: a byte is taken when a step needs more bits than the
// accumulator holds, so refills (and with them disk switches, read errors and the end of
// input) happen exactly where they would. Bytes still in the input buffer may be read earlier,
// as that has no effect outside.
//
// Output is decoded into a buffer that also holds the history. Every run of it that a
// byte-at-a-time decoder would have flushed (32768 bytes, or up to the expected size) goes
// from there straight to the frame before the input is refilled, before a failure is raised
// and at the end; the rest is then put into the frame's output buffer whenever the frame may
// flush it (at the end and on every failure). So the sink, the CRC and the progress events
// see what a byte-at-a-time decoder would have given them.
#include "base/Exceptions.h"
#include "unzip/methods/HuffmanTable.h"
#include "unzip/UnzipHelper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SKARNVEIL_INFLATE_BMI2 1
#else
#define SKARNVEIL_INFLATE_BMI2 0
#endif

namespace {

// Length symbols 257..287 and distance symbols 0..31 (RFC 1951, 3.2.5). Symbols 286 and
// 287 get 99 extra bits, which makes them invalid codes; so do distance symbols 30 and 31
// of the 32 KB format, whose tables stop at 30.
constexpr uint16_t kLengthBases[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                       17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                       99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint8_t kLengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// The 64 KB format (method 9): symbol 285 is base 3 with 16 extra bits.
constexpr uint16_t kWideLengthBases[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                           17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                           99, 115, 131, 163, 195, 227, 3,   0,  0};
constexpr uint8_t kWideLengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2,  2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
constexpr uint16_t kDistanceBases[32] = {
    1,    2,    3,    4,    5,    7,    9,    13,    17,    25,    33,   49,   65,    97,    129,  193,
    257,  385,  513,  769,  1025, 1537, 2049, 3073,  4097,  6145,  8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistanceExtras[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// What sets the two formats apart.
struct TDeflateFormat {
    static constexpr bool kWide = false;
    static constexpr int kHistory = 32768;
    static constexpr int kDistanceCodes = 30;
    static constexpr int kMaxLengthExtra = 5;
    static constexpr int kMaxDistanceExtra = 13;
    static constexpr const uint16_t* kLengthBase = kLengthBases;
    static constexpr const uint8_t* kLengthExtra = kLengthExtras;
};
struct TDeflate64Format {
    static constexpr bool kWide = true;
    static constexpr int kHistory = 65536;
    static constexpr int kDistanceCodes = 32;
    static constexpr int kMaxLengthExtra = 16;
    static constexpr int kMaxDistanceExtra = 14;
    static constexpr const uint16_t* kLengthBase = kWideLengthBases;
    static constexpr const uint8_t* kLengthExtra = kWideLengthExtras;
};

// Output decoded between two slides of the history. The whole buffer of the 32 KB format
// stays below the size at which allocations become fresh zeroed pages, which small entries
// would pay for.
constexpr int kArea = 2 * kUnzipOutBufferSize;
// Entries larger than that get a larger area, so that the history is moved less often; the
// fresh pages cost them little.
constexpr int kLargeArea = 8 * kUnzipOutBufferSize;
static_assert(kArea % kUnzipOutBufferSize == 0 && kLargeArea % kUnzipOutBufferSize == 0);
// Match copies run in whole words and may write this far beyond a match.
constexpr int kOvercopy = 32;
// A match copy starts with this many words at once, which covers most matches without a
// loop, and otherwise stops at most a word less one byte past its end.
constexpr int kFirstCopyWords = 5;
static_assert(kOvercopy >= 8 - 1);
// The first lookups of the tables both paths use: wide enough that nearly every code is
// decoded in one lookup. The symbol-at-a-time path still asks for input as 9- and 6-bit
// lookups would (the widths that fix when input is read), from the shape of the code.
constexpr int kFastLiteralBits = 11;
constexpr int kFastDistanceBits = 8;
constexpr uint64_t kFastLiteralMask = (uint64_t{1} << kFastLiteralBits) - 1;
constexpr uint64_t kFastDistanceMask = (uint64_t{1} << kFastDistanceBits) - 1;
// A symbol is decoded in one go only with room for a match this long; longer matches of
// the 64 KB format are copied in pieces, sliding the history between them.
constexpr int kShortMatch = 258;
static_assert(kArea >= kShortMatch && kShortMatch + kOvercopy >= kFirstCopyWords * 8);
// The farthest a distance code reaches back must lie inside the history kept.
static_assert(kDistanceBases[29] + (1 << kDistanceExtras[29]) - 1 <= TDeflateFormat::kHistory);
static_assert(kDistanceBases[31] + (1 << kDistanceExtras[31]) - 1 <= TDeflate64Format::kHistory);
// Length symbols 286 and 287 carry the invalid extra-bit count, so the table builder
// marks them invalid.
static_assert(kLengthExtras[29] == kInvalidExtras && kLengthExtras[30] == kInvalidExtras);
static_assert(kWideLengthExtras[29] == kInvalidExtras && kWideLengthExtras[30] == kInvalidExtras);

// The fast loop refills the bit buffer with one 8-byte load, which leaves at least 56
// bits. One symbol of the 32 KB format needs at most 48: a 15-bit length code, 5 extra
// bits, a 15-bit distance code and 13 extra bits. The 64 KB format's needs 15 + 16 + 15 +
// 14 = 60, so it refills once more before the distance. Every bit consumed therefore comes
// from bytes already in the input buffer, and none of the fills a byte-at-a-time reader
// would make reaches past them.
constexpr int kRefillBytes = 8;
constexpr int kRefilledBits = 56;
static_assert(15 + 5 + 15 + 13 <= kRefilledBits);
static_assert(15 + 16 <= kRefilledBits && 15 + 14 <= kRefilledBits);
// A load brings 64 bits of input; after a match, what is left of them still covers the
// next literal/length lookup.
static_assert(64 - (15 + 5 + 15 + 13) >= kFastLiteralBits && 64 - (15 + 14) >= kFastLiteralBits);

void CopyWord(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(to, &word, sizeof word);
}

// Copies a match of up to kShortMatch bytes (distance 1 or more), in whole words where the
// distance allows; may write up to kOvercopy bytes past its end.
[[gnu::always_inline]] inline void CopyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* from = out - distance;
    uint8_t* const end = out + length;
    if (distance >= 8) {
        // Each word reads only bytes written before it.
        for (int k = 0; k < kFirstCopyWords; ++k, out += 8, from += 8) CopyWord(out, from);
        for (; out < end; out += 8, from += 8) CopyWord(out, from);
    } else if (distance == 1) {
        const uint64_t word = *from * uint64_t{0x0101010101010101};
        for (int k = 0; k < kFirstCopyWords; ++k, out += 8) std::memcpy(out, &word, 8);
        for (; out < end; out += 8) std::memcpy(out, &word, 8);
    } else {
        // Byte by byte, so that an overlapping copy repeats its pattern.
        do *out++ = *from++;
        while (out < end);
    }
}

uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The codes of one block: tables with first lookups of exactly kFastLiteralBits and
// kFastDistanceBits, which both paths look codes up in, and the shapes of the codes, which
// tell the symbol-at-a-time path when it would ask for input with narrower tables.
struct TBlockCodes {
    const THuffmanTable& Lit;
    const THuffmanTable& Dist;
    const THuffmanShape& LitShape;
    const THuffmanShape& DistShape;
};

// TRun: the frame's run state (its input and output buffer).
template <class F, class TRun>
class TInflater {
  public:
    TInflater(TAbUnzipHelper& helper, TRun& run)
        : h_(helper), run_(run),
          areaEnd_(kHistory +
                   (static_cast<uint32_t>(helper.UncompressedSize()) > kArea ? kLargeArea : kArea)),
          symbolLimit_(areaEnd_ - kShortMatch), window_(new uint8_t[areaEnd_ + kOvercopy]) {
        // Distances may reach before the first byte: the history starts as zeros, and such
        // a copy gives zeros, not a failure. This engine has always read entries so, and
        // archives read before read the same now; the entry's CRC-32 still judges the
        // bytes. zlib refuses the distance ("invalid distance too far back", unless built
        // to allow it) and libdeflate reports bad data.
        std::memset(window_.get(), 0, kHistory);
    }

    void Run();

  private:
    enum class TFast { Slow, End, Fail };
    static constexpr int kHistory = F::kHistory;
    // The most bits the symbol-at-a-time path asks for to decode one code, and one whole
    // symbol: a length code with its extra bits, a distance code with its own.
    static constexpr uint32_t kMaxCodeBits = 15;
    static constexpr uint32_t kSymbolBits =
        kMaxCodeBits + F::kMaxLengthExtra + kMaxCodeBits + F::kMaxDistanceExtra;
    // Input bytes a pass of the fast loop may load: one refill, two in the 64 KB format.
    static constexpr int kPassLoad = (F::kWide ? 2 : 1) * kRefillBytes;

    bool InputHasEnded() const { return h_.InputEnded() && run_.Input.Exhausted(); }
    // The input has ended and the accumulator holds none of the entry's own bits.
    bool DataUsedUp() const { return InputHasEnded() && count_ <= repeated_; }
    void FetchByte();
    void Need(uint32_t n) {
        while (count_ < n) FetchByte();
    }
    uint32_t Peek(uint32_t n) const { return static_cast<uint32_t>(bits_ & ((1u << n) - 1)); }
    void Drop(uint32_t n) {
        bits_ >>= n;
        count_ -= n;
        if (repeated_ > count_) repeated_ = count_;
    }
    THuffmanEntry Decode(const THuffmanTable& table, const THuffmanShape& shape, bool& valid);

    bool Block(bool& last);
    bool Stored();
    bool Fixed();
    bool Dynamic();
    bool Codes(const TBlockCodes& codes);
    TFast FastCodes(const THuffmanEntry* litTable, const THuffmanEntry* distTable);
    [[gnu::always_inline]] inline TFast FastLoop(const THuffmanEntry* litTable,
                                                 const THuffmanEntry* distTable);
    TFast FastLoopPlain(const THuffmanEntry* litTable, const THuffmanEntry* distTable);
#if SKARNVEIL_INFLATE_BMI2
    __attribute__((target("bmi2"))) TFast FastLoopBmi2(const THuffmanEntry* litTable,
                                                       const THuffmanEntry* distTable);
#endif
    TFast TailCodes(const THuffmanEntry* litTable, const THuffmanEntry* distTable);

    void CopyLongMatch(uint32_t distance, uint32_t length);
    void Emit();
    void Stage();
    void Slide();

    TAbUnzipHelper& h_;
    TRun& run_;
    // The end of the output area after the history, and the last start of a symbol there.
    const int areaEnd_;
    const int symbolLimit_;
    // Bits taken from the input but not consumed, next bit lowest; none above count_.
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    // How many of the top bits of the accumulator were fetched after the data ended.
    uint32_t repeated_ = 0;
    // History and output: bytes [emitted_, out_) are decoded but not yet handed over.
    std::unique_ptr<uint8_t[]> window_;
    int out_ = kHistory;
    int emitted_ = kHistory;
    THuffmanTable lit_, dist_, codeLengths_;
    THuffmanShape litShape_, distShape_;
};

template <class F, class TRun>
void TInflater<F, TRun>::FetchByte() {
    uint8_t byte;
    if (!run_.Input.Exhausted()) {
        byte = run_.Input.Next();
    } else {
        // The destination gets everything decoded so far before the input moves on.
        Emit();
        if (run_.Input.FilledCount() > 0) run_.CurrentByte = run_.Input.LastFilled();
        try {
            h_.NextByte();
        } catch (...) {
            Stage();
            throw;
        }
        byte = h_.CurrentByte();
        if (InputHasEnded()) repeated_ += 8;
    }
    bits_ |= static_cast<uint64_t>(byte) << count_;
    count_ += 8;
}

// Hands the frame every run of decoded bytes PutByte would have flushed by now.
template <class F, class TRun>
void TInflater<F, TRun>::Emit() {
    for (;;) {
        int64_t n = kUnzipOutBufferSize;
        int64_t toSize = int64_t{h_.UncompressedSize()} - h_.BytesWritten();
        if (toSize > 0 && toSize < n) n = toSize;
        if (out_ - emitted_ < n) return;
        const int32_t written = h_.BytesWritten();
        try {
            h_.FlushFrom(window_.get() + emitted_, static_cast<int32_t>(n));
        } catch (...) {
            // A run that could not be written stays in the frame's buffer, as PutByte's would.
            if (h_.BytesWritten() == written) {
                std::memcpy(run_.OutBuffer.get(), window_.get() + emitted_, n);
                run_.OutCount = static_cast<int32_t>(n);
            }
            throw;
        }
        emitted_ += static_cast<int>(n);
    }
}

// Puts the decoded bytes not yet handed over (fewer than a flush's worth) into the frame's
// output buffer, for the frame to flush.
template <class F, class TRun>
void TInflater<F, TRun>::Stage() {
    Emit();
    std::memcpy(run_.OutBuffer.get(), window_.get() + emitted_, out_ - emitted_);
    run_.OutCount = out_ - emitted_;
    emitted_ = out_;
}

// Keeps the history and makes room after it.
template <class F, class TRun>
void TInflater<F, TRun>::Slide() {
    Emit();
    // What is not handed over yet is shorter than a flush, so it lies within the history.
    const int shift = out_ - kHistory;
    std::memmove(window_.get(), window_.get() + shift, kHistory);
    out_ = kHistory;
    emitted_ -= shift;
}

template <class F, class TRun>
void TInflater<F, TRun>::Run() {
    run_.CurrentByte = 0;
    bool last = false;
    do {
        // A block other than the last one must not end with the input.
        if (!Block(last) || (!last && InputHasEnded())) {
            Stage();
            throw EAbZipInflateBlock();
        }
    } while (!last);
    Stage();
}

template <class F, class TRun>
bool TInflater<F, TRun>::Block(bool& last) {
    Need(1);
    last = Peek(1) != 0;
    Drop(1);
    Need(2);
    uint32_t type = Peek(2);
    Drop(2);
    switch (type) {
    case 0: return Stored();
    case 1: return Fixed();
    case 2: return Dynamic();
    default: return false;
    }
}

// The bytes pass through as if through the accumulator one at a time: taken from the
// accumulator first, then straight from the input buffer, then from each refill. Past the end of
// the input every byte is the last byte again.
template <class F, class TRun>
bool TInflater<F, TRun>::Stored() {
    Drop(count_ % 8);
    Need(16);
    uint32_t len = Peek(16);
    Drop(16);
    Need(16);
    if (len != (Peek(16) ^ 0xFFFF)) return false;
    Drop(16);
    while (len > 0) {
        if (out_ == areaEnd_) Slide();
        uint32_t room = static_cast<uint32_t>(areaEnd_ - out_);
        uint8_t* out = window_.get() + out_;
        uint32_t n;
        if (count_ >= 8) {
            *out = static_cast<uint8_t>(bits_);
            Drop(8);
            n = 1;
        } else if (!run_.Input.Exhausted()) {
            n = std::min({len, room, static_cast<uint32_t>(run_.Input.Available())});
            std::memcpy(out, run_.Input.Data(), n);
            run_.Input.Advance(static_cast<int32_t>(n));
        } else if (InputHasEnded()) {
            n = std::min(len, room);
            std::memset(out, h_.CurrentByte(), n);
        } else {
            FetchByte();
            continue;
        }
        out_ += static_cast<int>(n);
        len -= n;
    }
    return true;
}

// The fixed codes of block type 1, built once for the whole run.
template <class F>
struct TFixedTables {
    THuffmanTable Literals, Distances;
    THuffmanShape LiteralShape, DistanceShape;
    TFixedTables() {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        Require(BuildFixedWidthTable(lengths, 288, 257, F::kLengthBase, F::kLengthExtra, Literals,
                                     kFastLiteralBits) == THuffmanBuild::Complete);
        LiteralShape = ShapeOf(lengths, 288, 7);
        // The 32 KB format uses 30 of the 32 five-bit codes: incomplete, and accepted.
        std::fill(lengths, lengths + F::kDistanceCodes, 5);
        Require(BuildFixedWidthTable(lengths, F::kDistanceCodes, 0, kDistanceBases,
                                     kDistanceExtras, Distances, kFastDistanceBits) ==
                (F::kDistanceCodes == 32 ? THuffmanBuild::Complete : THuffmanBuild::Incomplete));
        DistanceShape = ShapeOf(lengths, F::kDistanceCodes, 5);
    }
    static void Require(bool built) {
        if (!built) throw std::bad_alloc();
    }
};

template <class F, class TRun>
bool TInflater<F, TRun>::Fixed() {
    static const TFixedTables<F> fixed;
    return Codes({fixed.Literals, fixed.Distances, fixed.LiteralShape, fixed.DistanceShape});
}

template <class F, class TRun>
bool TInflater<F, TRun>::Dynamic() {
    Need(5);
    uint32_t hlit = Peek(5) + 257;
    Drop(5);
    Need(5);
    uint32_t hdist = Peek(5) + 1;
    Drop(5);
    Need(4);
    uint32_t hclen = Peek(4) + 4;
    Drop(4);
    if (hlit > 286 || hdist > static_cast<uint32_t>(F::kDistanceCodes)) return false;

    uint8_t lengths[286 + 32] = {};
    for (uint32_t j = 0; j < hclen; ++j) {
        Need(3);
        lengths[kCodeLengthOrder[j]] = static_cast<uint8_t>(Peek(3));
        Drop(3);
    }
    if (BuildHuffmanTable(lengths, 19, 19, nullptr, nullptr, codeLengths_, 7) !=
            THuffmanBuild::Complete ||
        codeLengths_.Empty())
        return false;

    const uint32_t total = hlit + hdist;
    const uint32_t cw = static_cast<uint32_t>(codeLengths_.Bits);
    uint32_t i = 0;
    uint8_t previous = 0;
    while (i < total) {
        Need(cw);
        THuffmanEntry e = codeLengths_.Entries[Peek(cw)];
        Drop(EntryCodeBits(e));
        if (IsInvalid(e)) return false;
        uint32_t symbol = EntryValue(e);
        if (symbol < 16) {
            lengths[i++] = previous = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            Need(2);
            repeat = 3 + Peek(2);
            Drop(2);
            value = previous;
        } else if (symbol == 17) {
            Need(3);
            repeat = 3 + Peek(3);
            Drop(3);
        } else {
            Need(7);
            repeat = 11 + Peek(7);
            Drop(7);
        }
        if (i + repeat > total) return false;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
        previous = value;
    }

    if (BuildFixedWidthTable(lengths, static_cast<int>(hlit), 257, F::kLengthBase,
                             F::kLengthExtra, lit_, kFastLiteralBits) != THuffmanBuild::Complete)
        return false;
    // A single distance code of length 1 builds with result 0; no distance code at all too.
    if (BuildFixedWidthTable(lengths + hlit, static_cast<int>(hdist), 0, kDistanceBases,
                             kDistanceExtras, dist_, kFastDistanceBits) != THuffmanBuild::Complete)
        return false;
    // The symbol-at-a-time path asks for input as if with 9- and 6-bit first lookups.
    litShape_ = ShapeOf(lengths, static_cast<int>(hlit), 9);
    distShape_ = ShapeOf(lengths + hlit, static_cast<int>(hdist), 6);
    return Codes({lit_, dist_, litShape_, distShape_});
}

// Looks a code up in a fixed-width table, asking for bits as a decoder with the narrower
// tables of the shape would: the first lookup's, then, while the code found is longer than
// the bits asked so far, the next lookup's. A code no longer than those is the one the
// bits held start with, whatever the bits not fetched yet.
template <class F, class TRun>
THuffmanEntry TInflater<F, TRun>::Decode(const THuffmanTable& table, const THuffmanShape& shape,
                                   bool& valid) {
    const uint64_t mask = (uint64_t{1} << table.Bits) - 1;
    uint32_t looked = static_cast<uint32_t>(shape.LookupBits);
    Need(looked);
    for (;;) {
        THuffmanEntry e = table.Entries[bits_ & mask];
        uint32_t length = EntryCodeBits(e);
        if (IsLink(e)) {
            const uint32_t root = EntryBits(e);
            e = table.Entries[EntryValue(e) + ((bits_ >> root) & ((1u << EntryCodeBits(e)) - 1))];
            length = root + EntryCodeBits(e);
        }
        if (length <= looked) {
            valid = !IsInvalid(e);
            if (valid) Drop(length);
            return e;
        }
        uint32_t prefix = 0;
        for (uint32_t k = 0; k < looked; ++k) prefix = prefix << 1 | ((bits_ >> k) & 1);
        looked = static_cast<uint32_t>(BitsLookedAt(shape, prefix, static_cast<int>(looked)));
        Need(looked);
    }
}

template <class F, class TRun>
bool TInflater<F, TRun>::Codes(const TBlockCodes& codes) {
    for (;;) {
        // Once the input has ended and its last bit is consumed, the block ends here. The
        // symbols still held in the accumulator are decoded first: a valid stream may end
        // with several short codes in its last byte. A block that ends so without its
        // end-of-block code is not a failure: the declared size and the CRC-32 judge the
        // output, which keeps readable a last block cut after its last whole symbol, as
        // entries have always been read here; only a block other than the last ending so
        // fails (Run). zlib would stop without Z_STREAM_END (an incomplete stream) and
        // libdeflate would report bad data: both require the final end-of-block code.
        if (DataUsedUp()) return true;
        if (codes.LitShape.Empty()) return false;
        if (out_ > symbolLimit_) Slide();
        if (!h_.InputEnded()) {
            TFast result = FastCodes(codes.Lit.Entries.data(), codes.Dist.Entries.data());
            if (result != TFast::Slow) return result == TFast::End;
            // The output needs a slide first, or the next symbol needs input.
            if (out_ > symbolLimit_) continue;
        }

        bool valid;
        THuffmanEntry e = Decode(codes.Lit, codes.LitShape, valid);
        if (!valid) return false;
        if (IsLiteral(e)) {
            window_[out_++] = static_cast<uint8_t>(EntryValue(e));
            continue;
        }
        if (IsEnd(e)) return true;
        uint32_t extra = EntryExtraBits(e);
        Need(extra);
        uint32_t length = EntryValue(e) + Peek(extra);
        Drop(extra);
        if (codes.DistShape.Empty()) return false;
        e = Decode(codes.Dist, codes.DistShape, valid);
        if (!valid) return false;
        extra = EntryExtraBits(e);
        Need(extra);
        uint32_t distance = EntryValue(e) + Peek(extra);
        Drop(extra);
        if (F::kWide && length > kShortMatch) {
            CopyLongMatch(distance, length);
            continue;
        }
        // Byte by byte, so that an overlapping copy repeats its pattern.
        uint8_t* out = window_.get() + out_;
        const uint8_t* from = out - distance;
        for (uint32_t k = 0; k < length; ++k) out[k] = from[k];
        out_ += static_cast<int>(length);
    }
}

// The fast loop's bit accumulator: `count` holds the number of valid bits in its low byte
// only, as consuming an entry subtracts the whole entry (whose low byte is the bits it
// takes, always fewer than 64); its upper bits are left with borrows that never reach
// the low byte.
constexpr uint32_t kCountMask = 63;

// The bits a table entry took: its extra bits, found above the code's own.
[[gnu::always_inline]] inline uint32_t ExtraValue(uint64_t taken, THuffmanEntry e) {
    return static_cast<uint32_t>((taken & ((uint64_t{1} << (e & kCountMask)) - 1)) >>
                                 EntryCodeBits(e));
}

// The fast loop compiled twice: as it is, and with the bit-manipulation instructions of
// processors that have them (shifts by a register and masks of a variable width in one
// instruction each), chosen at run time.
template <class F, class TRun>
typename TInflater<F, TRun>::TFast
TInflater<F, TRun>::FastLoopPlain(const THuffmanEntry* litTable, const THuffmanEntry* distTable) {
    return FastLoop(litTable, distTable);
}

#if SKARNVEIL_INFLATE_BMI2
template <class F, class TRun>
typename TInflater<F, TRun>::TFast
TInflater<F, TRun>::FastLoopBmi2(const THuffmanEntry* litTable, const THuffmanEntry* distTable) {
    return FastLoop(litTable, distTable);
}

bool HasBmi2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return has;
}
#endif

template <class F, class TRun>
typename TInflater<F, TRun>::TFast TInflater<F, TRun>::FastCodes(const THuffmanEntry* litTable,
                                                                 const THuffmanEntry* distTable) {
#if SKARNVEIL_INFLATE_BMI2
    if (HasBmi2()) return FastLoopBmi2(litTable, distTable);
#endif
    return FastLoopPlain(litTable, distTable);
}

// Decodes symbols while the input buffer holds a pass's worth of bytes and the output has
// room for the longest short match, then the last bytes of the buffer as far as TailCodes
// can. Returns at a symbol boundary.
template <class F, class TRun>
typename TInflater<F, TRun>::TFast TInflater<F, TRun>::FastLoop(const THuffmanEntry* litTable,
                                                                const THuffmanEntry* distTable) {
    if (run_.Input.Available() < kRefillBytes + kPassLoad) return TailCodes(litTable, distTable);
    const uint8_t* in = run_.Input.Data();
    const uint8_t* const inLimit = in + run_.Input.Available() - kPassLoad;
    uint8_t* const base = window_.get();
    uint8_t* out = base + out_;
    uint8_t* const outLimit = base + symbolLimit_;
    uint64_t bits = bits_;
    uint32_t count = count_;
    TFast result = TFast::Slow;

    // Adds whole bytes up to 56..63 bits; bits past the count repeat on the next load.
    auto refill = [&] {
        bits |= LoadLittleEndian64(in) << (count & kCountMask);
        in += 7 - ((count >> 3) & 7);
        count |= 56;
    };
    // Consumes an entry's bits, returning the bits as they were before.
    auto consume = [&](THuffmanEntry e) {
        const uint64_t taken = bits;
        bits >>= e & kCountMask;
        count -= e;
        return taken;
    };
    // Follows a link to its sub-table (the link's own bits consumed first).
    auto follow = [&](const THuffmanEntry* table, THuffmanEntry e) {
        consume(e);
        return table[EntryValue(e) + (bits & ((uint64_t{1} << EntryCodeBits(e)) - 1))];
    };
    auto literal = [&](THuffmanEntry e) {
        consume(e);
        *out++ = static_cast<uint8_t>(EntryValue(e));
    };
    // Each pass starts just refilled, with the entry for the next symbol looked up, and
    // refills at its end (the 64 KB format once more before a distance). The caller leaves
    // room for one load and a pass, and each pass checks the room for the next one, so the
    // input buffer holds every byte loaded.
    refill();
    THuffmanEntry e = litTable[bits & kFastLiteralMask];
    do {
        if (IsLiteral(e)) {
            // Up to three literals: each takes at most 15 of the 56 bits, which leaves the
            // next lookup its 11.
            literal(e);
            e = litTable[bits & kFastLiteralMask];
            if (IsLiteral(e)) {
                literal(e);
                e = litTable[bits & kFastLiteralMask];
                if (IsLiteral(e)) {
                    literal(e);
                    e = litTable[bits & kFastLiteralMask];
                }
            }
            refill();
            continue;
        }
        if (IsExceptional(e)) {
            if (IsLink(e)) e = follow(litTable, e);
            if (IsLiteral(e)) {
                literal(e);
                e = litTable[bits & kFastLiteralMask];
                refill();
                continue;
            }
            if (IsExceptional(e)) {
                if (IsEnd(e)) {
                    consume(e);
                    result = TFast::End;
                } else {
                    result = TFast::Fail;
                }
                break;
            }
        }
        const uint32_t length = EntryValue(e) + ExtraValue(consume(e), e);
        if constexpr (F::kWide) refill();
        e = distTable[bits & kFastDistanceMask];
        if (IsExceptional(e)) {
            if (IsLink(e)) e = follow(distTable, e);
            if (IsExceptional(e)) {
                result = TFast::Fail;
                break;
            }
        }
        const uint32_t distance = EntryValue(e) + ExtraValue(consume(e), e);
        // The bits of the last load beyond the count are real input too: at most 48 of its
        // 64 are consumed (29 since the second load in the 64 KB format), so the next
        // lookup needs no refill first and does not wait for it.
        e = litTable[bits & kFastLiteralMask];
        refill();

        if (F::kWide && length > kShortMatch) {
            out_ = static_cast<int>(out - base);
            CopyLongMatch(distance, length);
            out = base + out_;
            continue;
        }
        CopyMatch(out, distance, length);
        out += length;
    } while (in <= inLimit && out <= outLimit);
    // Whole bytes not yet consumed go back to the input; a later fetch takes them again.
    count &= kCountMask;
    in -= count >> 3;
    count &= 7;
    bits_ = bits & ((uint64_t{1} << count) - 1);
    count_ = count;
    run_.Input.MoveTo(in);
    out_ = static_cast<int>(out - base);
    if (result != TFast::Slow || out > outLimit) return result;
    return TailCodes(litTable, distTable);
}

// Decodes symbols from the last bytes of the input buffer, loaded one at a time, while the
// bits held cover what the symbol-at-a-time path would ask for: at most kMaxCodeBits for a
// literal or the end of the block, kSymbolBits for a match. So it never decodes a symbol
// that path would have fetched input for. Returns at a symbol boundary.
template <class F, class TRun>
typename TInflater<F, TRun>::TFast TInflater<F, TRun>::TailCodes(const THuffmanEntry* litTable,
                                                                 const THuffmanEntry* distTable) {
    const uint8_t* in = run_.Input.Data();
    const uint8_t* const inEnd = in + run_.Input.Available();
    uint8_t* const base = window_.get();
    uint8_t* out = base + out_;
    uint8_t* const outLimit = base + symbolLimit_;
    uint64_t bits = bits_;
    uint32_t count = count_;
    TFast result = TFast::Slow;

    auto drop = [&](uint32_t n) {
        bits >>= n;
        count -= n;
    };
    // The entry for the code at the start of the bits, and the bits of the link before it.
    auto lookup = [&](const THuffmanEntry* table, uint64_t mask, uint32_t& linkBits) {
        THuffmanEntry e = table[bits & mask];
        linkBits = 0;
        if (IsLink(e)) {
            linkBits = EntryBits(e);
            e = table[EntryValue(e) +
                      ((bits >> linkBits) & ((uint64_t{1} << EntryCodeBits(e)) - 1))];
        }
        return e;
    };
    // Consumes a length or distance entry after its link; returns its value.
    auto value = [&](THuffmanEntry e, uint32_t linkBits) {
        drop(linkBits);
        const uint32_t v = EntryValue(e) + ExtraValue(bits, e);
        drop(EntryBits(e));
        return v;
    };
    while (out <= outLimit) {
        for (; count <= 56 && in < inEnd; count += 8) bits |= uint64_t{*in++} << count;
        if (count < kMaxCodeBits) break;
        uint32_t linkBits;
        THuffmanEntry e = lookup(litTable, kFastLiteralMask, linkBits);
        if (IsLiteral(e)) {
            drop(linkBits + EntryBits(e));
            *out++ = static_cast<uint8_t>(EntryValue(e));
            continue;
        }
        if (IsExceptional(e)) {
            if (IsEnd(e)) {
                drop(linkBits + EntryBits(e));
                result = TFast::End;
            } else {
                result = TFast::Fail;
            }
            break;
        }
        if (count < kSymbolBits) break;
        const uint32_t length = value(e, linkBits);
        e = lookup(distTable, kFastDistanceMask, linkBits);
        if (IsExceptional(e)) {
            result = TFast::Fail;
            break;
        }
        const uint32_t distance = value(e, linkBits);
        if (F::kWide && length > kShortMatch) {
            out_ = static_cast<int>(out - base);
            CopyLongMatch(distance, length);
            out = base + out_;
            continue;
        }
        CopyMatch(out, distance, length);
        out += length;
    }
    in -= count >> 3;
    count &= 7;
    bits_ = bits & ((uint64_t{1} << count) - 1);
    count_ = count;
    run_.Input.MoveTo(in);
    out_ = static_cast<int>(out - base);
    return result;
}

// A match longer than the room left: copied byte by byte in pieces, sliding the history
// (which holds every distance) whenever the area is full.
template <class F, class TRun>
void TInflater<F, TRun>::CopyLongMatch(uint32_t distance, uint32_t length) {
    while (length > 0) {
        if (out_ == areaEnd_) Slide();
        uint32_t n = std::min(length, static_cast<uint32_t>(areaEnd_ - out_));
        uint8_t* out = window_.get() + out_;
        const uint8_t* from = out - distance;
        for (uint32_t k = 0; k < n; ++k) out[k] = from[k];
        out_ += static_cast<int>(n);
        length -= n;
    }
}

} // namespace

// The inflater works on the frame's run state, which these two, the frame's own
// operations, hand it.
void Inflate(TAbUnzipHelper& helper) {
    TInflater<TDeflateFormat, TAbUnzipHelper::TRunState>(helper, helper.run_).Run();
}

void Inflate64(TAbUnzipHelper& helper) {
    TInflater<TDeflate64Format, TAbUnzipHelper::TRunState>(helper, helper.run_).Run();
}
