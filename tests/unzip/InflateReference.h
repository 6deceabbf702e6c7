// A byte-at-a-time inflate kept beside the fast one as its oracle: the 16-bit accumulator
// with its overflow byte, the 32 KB circular window and PutByte for every byte, one step
// after the other. Tables come from the shared builder.
#pragma once

#include "base/Exceptions.h"
#include "unzip/HuffmanTable.h"
#include "unzip/UnzipHelper.h"

#include <vector>

namespace inflate_reference {

inline const uint16_t kLengthBases[31] = {3,  4,   5,   6,   7,   8,   9,   10, 11, 13, 15,
                                          17, 19,  23,  27,  31,  35,  43,  51, 59, 67, 83,
                                          99, 115, 131, 163, 195, 227, 258, 0,  0};
inline const uint8_t kLengthExtras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                          3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
inline const uint16_t kDistanceBases[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline const uint8_t kDistanceExtras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline const uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

class TReferenceInflater {
  public:
    explicit TReferenceInflater(TAbUnzipHelper& h) : h_(h), window_(32768, 0) {}

    void Run() {
        h_.CurrentByte = 0;
        bool last = false;
        do {
            if (!Block(last)) throw EAbZipInflateBlock();
            if (!last && Ended()) throw EAbZipInflateBlock();
        } while (!last);
    }

  private:
    bool Ended() const { return h_.InputEnded && h_.InIndex > h_.InCount; }
    void Need(uint32_t n) {
        while (count_ < n) {
            h_.NextByte();
            if (Ended()) repeated_ += 8;
            if (count_ + n > 16) overflow_ = h_.CurrentByte >> (16 - count_);
            bits_ = static_cast<uint16_t>(bits_ | h_.CurrentByte << count_);
            count_ += 8;
        }
    }
    uint32_t Peek(uint32_t n) const { return bits_ & ((1u << n) - 1); }
    void Drop(uint32_t n) {
        bits_ = static_cast<uint16_t>(bits_ >> n);
        count_ -= n;
        if (repeated_ > count_) repeated_ = count_;
        if (overflow_ != 0) {
            bits_ = static_cast<uint16_t>(bits_ | overflow_ << (16 - n));
            overflow_ = 0;
        }
    }
    void Out(uint8_t b) {
        window_[pos_] = b;
        h_.PutByte(b);
        pos_ = (pos_ + 1) & 0x7FFF;
    }

    bool Block(bool& last) {
        Need(1);
        last = Peek(1);
        Drop(1);
        Need(2);
        uint32_t type = Peek(2);
        Drop(2);
        if (type == 0) return Stored();
        if (type == 1) return Fixed();
        if (type == 2) return Dynamic();
        return false;
    }
    bool Stored() {
        Drop(count_ % 8);
        Need(16);
        uint32_t len = Peek(16);
        Drop(16);
        Need(16);
        if (len != (Peek(16) ^ 0xFFFF)) return false;
        Drop(16);
        while (len--) {
            Need(8);
            Out(static_cast<uint8_t>(Peek(8)));
            Drop(8);
        }
        return true;
    }
    bool Fixed() {
        uint8_t l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        THuffmanTable lit, dist;
        if (BuildHuffmanTable(l, 288, 257, kLengthBases, kLengthExtras, lit, 7) != THuffmanBuild::Complete) return false;
        for (int i = 0; i < 30; ++i) l[i] = 5;
        if (!IsUsable(BuildHuffmanTable(l, 30, 0, kDistanceBases, kDistanceExtras, dist, 5))) return false;
        return Codes(lit, dist);
    }
    bool Dynamic() {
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
        uint8_t l[316] = {};
        for (uint32_t j = 0; j < hclen; ++j) {
            Need(3);
            l[kOrder[j]] = static_cast<uint8_t>(Peek(3));
            Drop(3);
        }
        THuffmanTable cl, lit, dist;
        if (BuildHuffmanTable(l, 19, 19, nullptr, nullptr, cl, 7) != THuffmanBuild::Complete || cl.Empty()) return false;
        uint32_t i = 0, total = hlit + hdist;
        uint8_t p = 0;
        while (i < total) {
            Need(cl.Bits);
            THuffmanEntry e = cl.Entries[Peek(cl.Bits)];
            Drop(EntryLen(e));
            if (EntryOp(e) == kOpInvalid) return false;
            uint32_t j = EntryValue(e);
            if (j < 16) {
                l[i++] = p = static_cast<uint8_t>(j);
                continue;
            }
            uint32_t r;
            if (j == 16) {
                Need(2);
                r = 3 + Peek(2);
                Drop(2);
            } else if (j == 17) {
                Need(3);
                r = 3 + Peek(3);
                Drop(3);
                p = 0;
            } else {
                Need(7);
                r = 11 + Peek(7);
                Drop(7);
                p = 0;
            }
            if (i + r > total) return false;
            while (r--) l[i++] = p;
        }
        if (BuildHuffmanTable(l, hlit, 257, kLengthBases, kLengthExtras, lit, 9) != THuffmanBuild::Complete) return false;
        if (BuildHuffmanTable(l + hlit, hdist, 0, kDistanceBases, kDistanceExtras, dist, 6) != THuffmanBuild::Complete)
            return false;
        return Codes(lit, dist);
    }
    bool Lookup(const THuffmanTable& t, THuffmanEntry& e) {
        Need(t.Bits);
        e = t.Entries[Peek(t.Bits)];
        while (EntryOp(e) > 16) {
            if (EntryOp(e) == kOpInvalid) return false;
            Drop(EntryLen(e));
            uint32_t w = EntryOp(e) - 16;
            Need(w);
            e = t.Entries[EntryValue(e) + Peek(w)];
        }
        Drop(EntryLen(e));
        return true;
    }
    bool Codes(const THuffmanTable& lit, const THuffmanTable& dist) {
        for (;;) {
            if (Ended() && count_ <= repeated_) return true;
            if (lit.Empty()) return false;
            THuffmanEntry t;
            if (!Lookup(lit, t)) return false;
            uint32_t op = EntryOp(t);
            if (op == 16) {
                Out(static_cast<uint8_t>(EntryValue(t)));
                continue;
            }
            if (op == 15) return true;
            Need(op);
            uint32_t length = EntryValue(t) + Peek(op);
            Drop(op);
            if (dist.Empty()) return false;
            if (!Lookup(dist, t)) return false;
            Need(EntryOp(t));
            int d = pos_ - static_cast<int>(EntryValue(t)) - static_cast<int>(Peek(EntryOp(t)));
            Drop(EntryOp(t));
            while (length--) {
                d &= 0x7FFF;
                Out(window_[d++]);
            }
        }
    }

    TAbUnzipHelper& h_;
    uint16_t bits_ = 0;
    uint32_t count_ = 0;
    uint32_t overflow_ = 0;
    uint32_t repeated_ = 0; // top bits of the accumulator fetched after the data ended
    std::vector<uint8_t> window_;
    int pos_ = 0;
};

} // namespace inflate_reference
