// A byte-at-a-time inflate kept beside the fast one as its oracle, written from the format
// alone: canonical Huffman codes decoded one bit at a time from their counts per length and
// their symbols in code order, a plain bit accumulator, the circular window (32 KB, or
// 64 KB for the wide variant of method 9) and PutByte for every byte. It shares no table or table builder with the engine, so a fault
// there cannot pass both.
//
// The one thing it takes from the fast decoder is when the input is touched: that decoder
// looks codes up in tables of a fixed number of bits and asks for each lookup's bits before
// it knows the code's length, which decides when refills happen and when the end of the
// input is noticed. TCode::LookupBits and BitsLookedAt give those moments from the code
// lengths alone.
#pragma once

#include "base/Exceptions.h"
#include "unzip/UnzipHelper.h"

#include <algorithm>
#include <vector>

namespace inflate_reference {

inline const uint16_t kLengthBases[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
inline const uint8_t kLengthExtras[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Codes 30 and 31 exist in the wide variant only.
inline const uint32_t kDistanceBases[32] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025,  1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline const uint8_t kDistanceExtras[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
inline const uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int kMaxBits = 15;

enum class TShape { Complete, Incomplete, OverSubscribed };

// A canonical prefix code: codes of one length are consecutive numbers, shorter codes come
// first, and within a length the symbols are in increasing order.
struct TCode {
    int Count[kMaxBits + 1] = {}; // codes per length
    std::vector<int> Symbols;     // in code order
    int Longest = 0;              // 0: no code at all
    int LookupBits = 0;           // the fast decoder's first lookup width
    TShape Shape = TShape::Complete;

    bool Empty() const { return Longest == 0; }
    // A single code of one bit counts as complete: deflate allows it.
    bool Complete() const { return Shape == TShape::Complete || (Longest == 1 && Count[1] == 1); }
};

// lookupRequest: the width the fast decoder asks for this code, which it bounds by the
// shortest and the longest code.
inline TCode MakeCode(const uint8_t* lengths, int n, int lookupRequest) {
    TCode c;
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0) ++c.Count[lengths[i]];
    int left = 1; // code space left, in codes of the current length
    for (int len = 1; len <= kMaxBits; ++len) {
        left = left * 2 - c.Count[len];
        if (left < 0) c.Shape = TShape::OverSubscribed;
    }
    if (c.Shape != TShape::OverSubscribed && left > 0) c.Shape = TShape::Incomplete;
    for (int len = 1; len <= kMaxBits; ++len)
        for (int i = 0; i < n; ++i)
            if (lengths[i] == len) c.Symbols.push_back(i);
    int shortest = 0;
    for (int len = kMaxBits; len >= 1; --len)
        if (c.Count[len] != 0) shortest = len;
    for (int len = 1; len <= kMaxBits; ++len)
        if (c.Count[len] != 0) c.Longest = len;
    c.LookupBits = std::min(std::max(lookupRequest, shortest), c.Longest);
    if (c.Empty()) c.Shape = TShape::Complete;
    return c;
}

// The longest code whose first `known` bits are prefix (first bit highest); unused code
// space counts as codes of the longest length.
inline int LongestUnder(const TCode& c, int prefix, int known) {
    int longest = known;
    int first = 0; // first code of this length
    for (int len = 1; len <= c.Longest; ++len) {
        int end = len == c.Longest ? 1 << len : first + c.Count[len];
        if (len > known) {
            int from = prefix << (len - known), to = (prefix + 1) << (len - known);
            if (first < to && end > from) longest = len;
        }
        first = (first + c.Count[len]) * 2;
    }
    return longest;
}

// How many bits of a code the fast decoder has looked at once it knows the first `known`
// (a whole number of its lookups): each further lookup covers up to LookupBits more, as
// far as the longest code under what it knows.
inline int BitsLookedAt(const TCode& c, int prefix, int known) {
    return known + std::min(c.LookupBits, LongestUnder(c, prefix, known) - known);
}

class TReferenceInflater {
  public:
    // wide: the variant of method 9, with a 64 KB window, distance codes 30 and 31 (14
    // extra bits) and length code 285 as 3 plus 16 extra bits.
    explicit TReferenceInflater(TAbUnzipHelper& h, bool wide = false)
        : h_(h), wide_(wide), window_(wide ? 65536 : 32768, 0) {}

    // Run in the frame (DecompressWith), which starts with no byte taken.
    void Run() {
        bool last = false;
        do {
            if (!Block(last)) throw EAbZipInflateBlock();
            if (!last && Ended()) throw EAbZipInflateBlock();
        } while (!last);
    }

  private:
    bool Ended() const { return h_.InputEnded() && h_.InputExhausted(); }
    void Need(uint32_t n) {
        while (count_ < n) {
            h_.NextByte();
            if (Ended()) repeated_ += 8;
            bits_ |= uint32_t{h_.CurrentByte()} << count_;
            count_ += 8;
        }
    }
    uint32_t Peek(uint32_t n) const { return bits_ & ((1u << n) - 1); }
    uint32_t Bit(int i) const { return (bits_ >> i) & 1; }
    void Drop(uint32_t n) {
        bits_ >>= n;
        count_ -= n;
        if (repeated_ > count_) repeated_ = count_;
    }
    uint32_t Take(uint32_t n) {
        Need(n);
        uint32_t value = Peek(n);
        Drop(n);
        return value;
    }
    void Out(uint8_t b) {
        window_[pos_] = b;
        h_.PutByte(b);
        pos_ = (pos_ + 1) & Mask();
    }

    // The next symbol of c, or -1 for unused code space.
    int Decode(const TCode& c) {
        int looked = c.LookupBits;
        Need(static_cast<uint32_t>(looked));
        int code = 0;  // the bits read so far, first bit highest
        int first = 0; // the first code of the current length
        int index = 0; // where the symbols of the current length start
        for (int len = 1; len <= c.Longest; ++len) {
            if (len > looked) {
                looked = BitsLookedAt(c, code, len - 1);
                Need(static_cast<uint32_t>(looked));
            }
            code = code << 1 | static_cast<int>(Bit(len - 1));
            if (code - first < c.Count[len]) {
                Drop(static_cast<uint32_t>(len));
                return c.Symbols[static_cast<size_t>(index + code - first)];
            }
            index += c.Count[len];
            first = (first + c.Count[len]) << 1;
        }
        return -1;
    }

    bool Block(bool& last) {
        last = Take(1) != 0;
        uint32_t type = Take(2);
        if (type == 0) return Stored();
        if (type == 1) return Fixed();
        if (type == 2) return Dynamic();
        return false;
    }
    bool Stored() {
        Drop(count_ % 8);
        uint32_t len = Take(16);
        Need(16);
        if (len != (Peek(16) ^ 0xFFFF)) return false;
        Drop(16);
        while (len--) Out(static_cast<uint8_t>(Take(8)));
        return true;
    }
    bool Fixed() {
        uint8_t l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        TCode lit = MakeCode(l, 288, 7);
        std::fill(l, l + 32, 5);
        TCode dist = MakeCode(l, DistanceCodes(), 5); // without the wide variant: incomplete
        return Codes(lit, dist);
    }
    bool Dynamic() {
        uint32_t hlit = Take(5) + 257;
        uint32_t hdist = Take(5) + 1;
        uint32_t hclen = Take(4) + 4;
        if (hlit > 286 || hdist > static_cast<uint32_t>(DistanceCodes())) return false;
        uint8_t l[318] = {};
        for (uint32_t j = 0; j < hclen; ++j) l[kOrder[j]] = static_cast<uint8_t>(Take(3));
        TCode lengthCode = MakeCode(l, 19, 7);
        if (!lengthCode.Complete() || lengthCode.Empty()) return false;
        uint32_t i = 0, total = hlit + hdist;
        uint8_t previous = 0;
        while (i < total) {
            int symbol = Decode(lengthCode);
            if (symbol < 0) return false;
            if (symbol < 16) {
                l[i++] = previous = static_cast<uint8_t>(symbol);
                continue;
            }
            uint32_t repeat;
            if (symbol == 16) {
                repeat = 3 + Take(2); // the previous length; zero before any
            } else if (symbol == 17) {
                repeat = 3 + Take(3);
                previous = 0;
            } else {
                repeat = 11 + Take(7);
                previous = 0;
            }
            if (i + repeat > total) return false;
            while (repeat--) l[i++] = previous;
        }
        TCode lit = MakeCode(l, static_cast<int>(hlit), 9);
        TCode dist = MakeCode(l + hlit, static_cast<int>(hdist), 6);
        if (!lit.Complete() || !dist.Complete()) return false;
        return Codes(lit, dist);
    }
    bool Codes(const TCode& lit, const TCode& dist) {
        for (;;) {
            if (Ended() && count_ <= repeated_) return true;
            if (lit.Empty()) return false;
            int symbol = Decode(lit);
            if (symbol < 0 || symbol > 285) return false;
            if (symbol < 256) {
                Out(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) return true;
            uint32_t length = wide_ && symbol == 285
                                  ? 3 + Take(16)
                                  : kLengthBases[symbol - 257] + Take(kLengthExtras[symbol - 257]);
            if (dist.Empty()) return false;
            symbol = Decode(dist);
            if (symbol < 0) return false;
            uint32_t distance = kDistanceBases[symbol] + Take(kDistanceExtras[symbol]);
            int from = pos_ - static_cast<int>(distance);
            while (length--) {
                from &= Mask();
                Out(window_[static_cast<size_t>(from++)]);
            }
        }
    }

    int Mask() const { return static_cast<int>(window_.size()) - 1; }
    int DistanceCodes() const { return wide_ ? 32 : 30; }

    TAbUnzipHelper& h_;
    bool wide_;
    uint32_t bits_ = 0; // next bit lowest
    uint32_t count_ = 0;
    uint32_t repeated_ = 0; // top bits of the accumulator fetched after the data ended
    std::vector<uint8_t> window_;
    int pos_ = 0;
};

} // namespace inflate_reference
