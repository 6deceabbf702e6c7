// Inflate (method 8): the raw deflate stream of RFC 1951.
//
// The decoder sees its input as the bits of the entry's data followed, once the data is used
// up, by the last byte over and over. The frame's input is touched only at the moments a
// byte-at-a-time reader would touch it: a byte is taken when a step needs more bits than the
// accumulator holds, so refills (and with them disk switches, read errors and the end of
// input) happen exactly where they would. Bytes still in the input buffer may be read earlier,
// as that has no effect outside.
//
// Output is decoded into a buffer that also holds the 32 KB of history, and handed to the
// frame's output buffer (flushing at every 32768 bytes and at the expected size) before the
// input is refilled, before a failure is raised and at the end. So the sink, the CRC and the
// progress events see what a byte-at-a-time decoder would have given them.
#include "base/Exceptions.h"
#include "unzip/HuffmanTable.h"
#include "unzip/UnzipHelper.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

// Length symbols 257..287 and distance symbols 0..29 (RFC 1951, 3.2.5). Symbols 286 and
// 287 get 99 extra bits, which makes them invalid codes.
constexpr uint16_t kLengthBases[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                       17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                       99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr uint8_t kLengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
constexpr uint16_t kDistanceBases[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr int kMaxMatch = 258;
constexpr int kHistory = 32768;
// Output decoded between two slides of the history. The whole buffer stays below the size
// at which allocations become fresh zeroed pages, which small entries would pay for.
constexpr int kArea = 2 * kUnzipOutBufferSize;
constexpr int kAreaEnd = kHistory + kArea;
// Match copies run in whole words and may write this far beyond a match.
constexpr int kOvercopy = 32;
// A symbol is decoded only with room for the longest match.
constexpr int kSymbolLimit = kAreaEnd - kMaxMatch;
static_assert(kArea % kUnzipOutBufferSize == 0 && kArea >= kMaxMatch);
// The farthest a distance code reaches back must lie inside the history kept.
static_assert(kDistanceBases[29] + (1 << kDistanceExtras[29]) - 1 <= kHistory);
// The widest whole-word copy of a match, which may run that much less one past its end.
constexpr int kWidestCopy = 16;
static_assert(kOvercopy >= kWidestCopy - 1);
// Length symbols 286 and 287 carry the table's invalid op as their extra-bit count, so
// the table builder marks them invalid.
static_assert(kLengthExtras[29] == kOpInvalid && kLengthExtras[30] == kOpInvalid);

// The fast loop refills the bit buffer with one 8-byte load, which leaves at least 56
// bits. One symbol needs at most 48: a 15-bit length code, 5 extra bits, a 15-bit distance
// code and 13 extra bits. Every bit it consumes therefore comes from bytes already in the
// input buffer, and none of the fills a byte-at-a-time reader would make reaches past them.
constexpr int kRefillBytes = 8;
constexpr int kMaxSymbolBits = 15 + 5 + 15 + 13;
static_assert(kMaxSymbolBits <= 56);

uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

class TInflater {
  public:
    explicit TInflater(TAbUnzipHelper& helper)
        : h_(helper), window_(new uint8_t[kAreaEnd + kOvercopy]) {
        // Distances may reach before the first byte: the history starts as zeros.
        std::memset(window_.get(), 0, kHistory);
    }

    void Run();

  private:
    enum class TFast { Slow, End, Fail };

    bool InputHasEnded() const { return h_.InputEnded && h_.Input.Exhausted(); }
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
    THuffmanEntry Decode(const THuffmanTable& table, bool& valid);

    bool Block(bool& last);
    bool Stored();
    bool Fixed();
    bool Dynamic();
    bool Codes(const THuffmanTable& lit, const THuffmanTable& dist);
    TFast FastCodes(const THuffmanTable& lit, const THuffmanTable& dist);

    void Emit();
    void Slide();

    TAbUnzipHelper& h_;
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
};

void TInflater::FetchByte() {
    uint8_t byte;
    if (!h_.Input.Exhausted()) {
        byte = h_.Input.Next();
    } else {
        // The destination gets everything decoded so far before the input moves on.
        Emit();
        if (h_.Input.FilledCount() > 0) h_.CurrentByte = h_.Input.LastFilled();
        h_.NextByte();
        byte = h_.CurrentByte;
        if (InputHasEnded()) repeated_ += 8;
    }
    bits_ |= static_cast<uint64_t>(byte) << count_;
    count_ += 8;
}

// Hands decoded bytes to the frame's output buffer, flushing where PutByte would.
void TInflater::Emit() {
    while (emitted_ < out_) {
        int64_t n = std::min(out_ - emitted_, kUnzipOutBufferSize - h_.OutCount);
        int64_t toSize = int64_t{h_.UncompressedSize} - h_.BytesWritten - h_.OutCount;
        if (toSize > 0 && toSize < n) n = toSize;
        std::memcpy(h_.OutBuffer.get() + h_.OutCount, window_.get() + emitted_, n);
        h_.OutCount += static_cast<int32_t>(n);
        emitted_ += static_cast<int>(n);
        if (h_.OutCount == kUnzipOutBufferSize ||
            int64_t{h_.BytesWritten} + h_.OutCount == h_.UncompressedSize)
            h_.FlushOutput();
    }
}

// Keeps the last 32 KB as history and makes room after it.
void TInflater::Slide() {
    Emit();
    std::memmove(window_.get(), window_.get() + out_ - kHistory, kHistory);
    out_ = emitted_ = kHistory;
}

void TInflater::Run() {
    h_.CurrentByte = 0;
    bool last = false;
    do {
        // A block other than the last one must not end with the input.
        if (!Block(last) || (!last && InputHasEnded())) {
            Emit();
            throw EAbZipInflateBlock();
        }
    } while (!last);
    Emit();
}

bool TInflater::Block(bool& last) {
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
bool TInflater::Stored() {
    Drop(count_ % 8);
    Need(16);
    uint32_t len = Peek(16);
    Drop(16);
    Need(16);
    if (len != (Peek(16) ^ 0xFFFF)) return false;
    Drop(16);
    while (len > 0) {
        if (out_ == kAreaEnd) Slide();
        uint32_t room = static_cast<uint32_t>(kAreaEnd - out_);
        uint8_t* out = window_.get() + out_;
        uint32_t n;
        if (count_ >= 8) {
            *out = static_cast<uint8_t>(bits_);
            Drop(8);
            n = 1;
        } else if (!h_.Input.Exhausted()) {
            n = std::min({len, room, static_cast<uint32_t>(h_.Input.Available())});
            std::memcpy(out, h_.Input.Data(), n);
            h_.Input.Advance(static_cast<int32_t>(n));
        } else if (InputHasEnded()) {
            n = std::min(len, room);
            std::memset(out, h_.CurrentByte, n);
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
struct TFixedTables {
    THuffmanTable Literals, Distances;
    TFixedTables() {
        uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        Require(BuildHuffmanTable(lengths, 288, 257, kLengthBases, kLengthExtras, Literals, 7) ==
                THuffmanBuild::Complete);
        // 30 of the 32 five-bit codes are used: incomplete, and accepted.
        std::fill(lengths, lengths + 30, 5);
        Require(BuildHuffmanTable(lengths, 30, 0, kDistanceBases, kDistanceExtras, Distances, 5) ==
                THuffmanBuild::Incomplete);
    }
    static void Require(bool built) {
        if (!built) throw std::bad_alloc();
    }
};

bool TInflater::Fixed() {
    static const TFixedTables fixed;
    return Codes(fixed.Literals, fixed.Distances);
}

bool TInflater::Dynamic() {
    Need(5);
    uint32_t hlit = Peek(5) + 257;
    Drop(5);
    Need(5);
    uint32_t hdist = Peek(5) + 1;
    Drop(5);
    Need(4);
    uint32_t hclen = Peek(4) + 4;
    Drop(4);
    if (hlit > 286 || hdist > 30) return false;

    uint8_t lengths[286 + 30] = {};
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
        Drop(EntryLen(e));
        if (EntryOp(e) == kOpInvalid) return false;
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

    if (BuildHuffmanTable(lengths, static_cast<int>(hlit), 257, kLengthBases, kLengthExtras, lit_,
                          9) != THuffmanBuild::Complete)
        return false;
    // A single distance code of length 1 builds with result 0; no distance code at all too.
    if (BuildHuffmanTable(lengths + hlit, static_cast<int>(hdist), 0, kDistanceBases,
                          kDistanceExtras, dist_, 6) != THuffmanBuild::Complete)
        return false;
    return Codes(lit_, dist_);
}

// Looks a code up, following links to sub-tables; each level is filled to its own width.
THuffmanEntry TInflater::Decode(const THuffmanTable& table, bool& valid) {
    uint32_t width = static_cast<uint32_t>(table.Bits);
    Need(width);
    THuffmanEntry e = table.Entries[Peek(width)];
    while (EntryOp(e) > kOpLiteral) {
        if (EntryOp(e) == kOpInvalid) {
            valid = false;
            return e;
        }
        Drop(EntryLen(e));
        width = EntryOp(e) - kOpLiteral;
        Need(width);
        e = table.Entries[EntryValue(e) + Peek(width)];
    }
    Drop(EntryLen(e));
    valid = true;
    return e;
}

bool TInflater::Codes(const THuffmanTable& lit, const THuffmanTable& dist) {
    for (;;) {
        // Once the input has ended and its last bit is consumed, the block ends here. The
        // symbols still held in the accumulator are decoded first: a valid stream may end
        // with several short codes in its last byte.
        if (DataUsedUp()) return true;
        if (lit.Empty()) return false;
        if (out_ > kSymbolLimit) Slide();
        if (!h_.InputEnded && h_.Input.Available() >= 2 * kRefillBytes) {
            TFast result = FastCodes(lit, dist);
            if (result != TFast::Slow) return result == TFast::End;
            continue;
        }

        bool valid;
        THuffmanEntry e = Decode(lit, valid);
        if (!valid) return false;
        uint32_t op = EntryOp(e);
        if (op == kOpLiteral) {
            window_[out_++] = static_cast<uint8_t>(EntryValue(e));
            continue;
        }
        if (op == kOpEndOfBlock) return true;
        Need(op);
        uint32_t length = EntryValue(e) + Peek(op);
        Drop(op);
        if (dist.Empty()) return false;
        e = Decode(dist, valid);
        if (!valid) return false;
        op = EntryOp(e);
        Need(op);
        uint32_t distance = EntryValue(e) + Peek(op);
        Drop(op);
        // Byte by byte, so that an overlapping copy repeats its pattern.
        uint8_t* out = window_.get() + out_;
        const uint8_t* from = out - distance;
        for (uint32_t k = 0; k < length; ++k) out[k] = from[k];
        out_ += static_cast<int>(length);
    }
}

// Decodes symbols while the input buffer holds a refill's worth of bytes and the output has room
// for the longest match. Returns at a symbol boundary.
TInflater::TFast TInflater::FastCodes(const THuffmanTable& lit, const THuffmanTable& dist) {
    const THuffmanEntry* litTable = lit.Entries.data();
    const THuffmanEntry* distTable = dist.Empty() ? nullptr : dist.Entries.data();
    const uint64_t litMask = (uint64_t{1} << lit.Bits) - 1;
    const uint64_t distMask = (uint64_t{1} << dist.Bits) - 1;
    const uint8_t* in = h_.Input.Data();
    const uint8_t* const inLimit = in + h_.Input.Available() - kRefillBytes;
    uint8_t* const base = window_.get();
    uint8_t* out = base + out_;
    uint8_t* const outLimit = base + kSymbolLimit;
    uint64_t bits = bits_;
    uint32_t count = count_;
    TFast result = TFast::Slow;

    // Adds whole bytes up to 56..63 bits; bits past the count repeat on the next load.
    auto refill = [&] {
        bits |= LoadLittleEndian64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
    };
    auto consume = [&](uint32_t n) {
        bits >>= n;
        count -= n;
    };
    // Each pass starts just refilled, with the entry for the next symbol looked up, and
    // refills once, at its end. The caller leaves room for two loads, and each pass checks
    // the room for the next one, so the input buffer holds every byte loaded.
    refill();
    THuffmanEntry e = litTable[bits & litMask];
    do {
        if (EntryOp(e) == kOpLiteral) {
            // Up to three literals: each takes at most 15 of the 56 bits.
            consume(EntryLen(e));
            *out++ = static_cast<uint8_t>(EntryValue(e));
            e = litTable[bits & litMask];
            if (EntryOp(e) == kOpLiteral) {
                consume(EntryLen(e));
                *out++ = static_cast<uint8_t>(EntryValue(e));
                e = litTable[bits & litMask];
                if (EntryOp(e) == kOpLiteral) {
                    consume(EntryLen(e));
                    *out++ = static_cast<uint8_t>(EntryValue(e));
                    e = litTable[bits & litMask];
                }
            }
            refill();
            continue;
        }
        while (EntryOp(e) > kOpLiteral) {
            if (EntryOp(e) == kOpInvalid) {
                result = TFast::Fail;
                goto done;
            }
            consume(EntryLen(e));
            e = litTable[EntryValue(e) + (bits & ((1u << (EntryOp(e) - kOpLiteral)) - 1))];
        }
        uint32_t op = EntryOp(e);
        if (op == kOpLiteral) {
            consume(EntryLen(e));
            *out++ = static_cast<uint8_t>(EntryValue(e));
            refill();
            e = litTable[bits & litMask];
            continue;
        }
        if (op == kOpEndOfBlock) {
            consume(EntryLen(e));
            result = TFast::End;
            break;
        }
        uint32_t length =
            EntryValue(e) + static_cast<uint32_t>((bits >> EntryLen(e)) & ((1u << op) - 1));
        consume(EntryLen(e) + op);
        if (distTable == nullptr) {
            result = TFast::Fail;
            break;
        }
        e = distTable[bits & distMask];
        while (EntryOp(e) > kOpLiteral) {
            if (EntryOp(e) == kOpInvalid) {
                result = TFast::Fail;
                goto done;
            }
            consume(EntryLen(e));
            e = distTable[EntryValue(e) + (bits & ((1u << (EntryOp(e) - kOpLiteral)) - 1))];
        }
        op = EntryOp(e);
        uint32_t distance =
            EntryValue(e) + static_cast<uint32_t>((bits >> EntryLen(e)) & ((1u << op) - 1));
        consume(EntryLen(e) + op);
        refill();
        e = litTable[bits & litMask];

        // Whole-word copies may run up to kWidestCopy - 1 bytes past the match (kOvercopy).
        const uint8_t* from = out - distance;
        uint8_t* const end = out + length;
        if (distance >= kWidestCopy) {
            do {
                std::memcpy(out, from, kWidestCopy);
                out += kWidestCopy;
                from += kWidestCopy;
            } while (out < end);
        } else if (distance >= 8) {
            do {
                std::memcpy(out, from, 8);
                out += 8;
                from += 8;
            } while (out < end);
        } else if (distance == 1) {
            std::memset(out, *from, length);
        } else {
            do *out++ = *from++;
            while (out < end);
        }
        out = end;
    } while (in <= inLimit && out <= outLimit);
done:
    // Whole bytes not yet consumed go back to the input; a later fetch takes them again.
    in -= count >> 3;
    count &= 7;
    bits_ = bits & ((uint64_t{1} << count) - 1);
    count_ = count;
    h_.Input.MoveTo(in);
    out_ = static_cast<int>(out - base);
    return result;
}

} // namespace

void Inflate(TAbUnzipHelper& helper) {
    TInflater inflater(helper);
    inflater.Run();
}
