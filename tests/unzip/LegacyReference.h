// Plain reference decoders for methods 1 to 6, written step by step as the methods are
// defined: every string of method 1 spelled along its prefix chain, one ReadBits call per
// bit of a Shannon-Fano code, an ordered-table walk, a gap sort, and every copied byte read
// back through the window stream after a flush. The
// decompressors of the engine must give the same bytes, CRC, progress reports and target
// writes on any valid input.
#pragma once

#include "base/Utilities.h"
#include "unzip/UnzipHelper.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace legacy_reference {

// One code of a Shannon-Fano table. `code` keeps its first-read bit in bit 0, so Decode can
// compare it with bits gathered in reading order. A length of 0 marks an entry that the stored
// runs did not reach; real lengths are 1 to 16.
struct Entry {
    uint16_t code = 0;
    uint8_t symbol = 0, length = 0;
};

// Expands the stored runs of lengths, sorts by length and then symbol, and assigns the codes.
// Decode relies on that order.
inline std::vector<Entry> ReadTable(TAbUnzipHelper& h, int count) {
    std::vector<Entry> t(static_cast<size_t>(count));
    int n = h.ReadBits(8) + 1, k = 0;
    for (int j = 0; j < n; ++j) {
        int b = h.ReadBits(8);
        // The high nibble is the run count less one, the low nibble the code length less one: 0x23
        // gives three symbols of length 4. Runs that go past `count` make `at` throw.
        for (int r = 0; r < (b >> 4) + 1; ++r, ++k) {
            t.at(static_cast<size_t>(k)).length = static_cast<uint8_t>((b & 15) + 1);
            t.at(static_cast<size_t>(k)).symbol = static_cast<uint8_t>(k);
        }
    }
    auto outOfOrder = [](const Entry& a, const Entry& b) {
        return a.length > b.length || (a.length == b.length && a.symbol > b.symbol);
    };
    // The last gap is 1, and its passes repeat until nothing is swapped, so the table ends fully
    // sorted.
    for (int gap = count / 2; gap > 0; gap /= 2) {
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int i = 0; i + gap < count; ++i)
                if (outOfOrder(t[static_cast<size_t>(i)], t[static_cast<size_t>(i + gap)])) {
                    std::swap(t[static_cast<size_t>(i)], t[static_cast<size_t>(i + gap)]);
                    swapped = true;
                }
        }
    }
    uint16_t code = 0, increment = 0;
    int last = 0;
    // Codes are left-aligned in 16 bits and handed out from the longest entry back, each step
    // adding the increment of the entry before it. Sorted lengths 1, 2, 2 get 0x8000, 0x4000 and
    // 0, which reversed are 1, 2 and 0.
    for (int i = count - 1; i >= 0; --i) {
        code = static_cast<uint16_t>(code + increment);
        if (t[static_cast<size_t>(i)].length != last) {
            last = t[static_cast<size_t>(i)].length;
            increment = static_cast<uint16_t>(1u << (16 - last));
        }
        uint32_t v = code;
        ReverseLow16Bits(v);
        t[static_cast<size_t>(i)].code = static_cast<uint16_t>(v);
    }
    return t;
}

// Needs a table sorted by ReadTable and not empty. `i` only moves forward, because entries shorter
// than the bits read so far can no longer match. Bits that match no code give symbol 0, not an
// error.
inline uint8_t Decode(TAbUnzipHelper& h, const std::vector<Entry>& t) {
    uint16_t a = 0;
    int c = 0;
    size_t i = 0;
    for (;;) {
        a = static_cast<uint16_t>(a | (h.ReadBits(1) << c));
        ++c;
        while (t[i].length < c)
            if (++i == t.size()) return 0;
        while (t[i].length == c) {
            if (t[i].code == a) return t[i].symbol;
            if (++i == t.size()) return 0;
        }
    }
}

inline void CopyThroughWindow(TAbUnzipHelper& h, int32_t distance, int32_t length) {
    // Absolute output position of the source: bytes flushed plus bytes pending, less the distance.
    // It is negative when the match starts before the output, and those bytes are zeros.
    int32_t from = h.BytesWritten() + h.OutCount() - distance;
    for (int32_t i = 0; i < length; ++i, ++from) {
        if (from < 0) {
            h.PutByte(0);
            continue;
        }
        // Flushing for each byte lets an overlapping match read what it has just put: distance 1
        // after 'x' repeats the 'x'.
        h.FlushOutput();
        int64_t back = h.OutSink()->Position();
        h.OutSink()->Seek(from, 0);
        uint8_t b = 0;
        h.OutSink()->Read(&b, 1);
        // The sink must be back at its end before the next flush writes there.
        h.OutSink()->Seek(back, 0);
        h.PutByte(b);
    }
}

inline void Explode(TAbUnzipHelper& h) {
    int dictionaryBits = h.ImplodeWindowCode() == 2 ? 7 : 6;
    std::vector<Entry> literals;
    // Only the three-tree form stores a literal table, and it comes first; with two trees literals
    // are plain 8-bit values.
    if (h.ImplodeTreeCount() == 3) literals = ReadTable(h, 256);
    auto lengths = ReadTable(h, 64);
    auto distances = ReadTable(h, 64);
    while (!h.InputEnded() && h.BytesWritten() + h.OutCount() < h.UncompressedSize()) {
        if (h.ReadBits(1)) {
            h.PutByte(h.ImplodeTreeCount() == 3 ? Decode(h, literals)
                                                : static_cast<uint8_t>(h.ReadBits(8)));
            continue;
        }
        // The low distance bits come before both codes, and the distance code before the length
        // code, so these reads cannot be reordered.
        int low = h.ReadBits(static_cast<uint8_t>(dictionaryBits));
        int high = Decode(h, distances);
        int length = Decode(h, lengths);
        // 63 is the escape for a longer match. The tree count is also the minimum length, so with
        // three trees the longest is 63 + 255 + 3 = 321.
        if (length == 63) length += h.ReadBits(8);
        length += h.ImplodeTreeCount();
        // With 6 low bits, high 2 and low 5 give distance (2 * 64 + 5) + 1 = 134.
        CopyThroughWindow(h, ((high << dictionaryBits) | low) + 1, length);
    }
}

inline void Unreduce(TAbUnzipHelper& h) {
    // Method 2 gives f = 1 and a 7-bit length mask; each higher method moves one bit from the
    // length to the distance.
    int f = h.CompressionMethod() - 1;
    int m = 0xFF >> f;
    std::vector<std::vector<uint8_t>> sets(256);
    // The follower sets are stored from byte 255 down to 0.
    for (int v = 255; v >= 0; --v) {
        int n = h.ReadBits(6);
        for (int i = 0; i < n; ++i)
            sets[static_cast<size_t>(v)].push_back(static_cast<uint8_t>(h.ReadBits(8)));
    }
    uint8_t last = 0;
    int state = 0, v = 0, l = 0;
    while (!h.InputEnded() && h.BytesWritten() + h.OutCount() < h.UncompressedSize()) {
        const auto& set = sets[last];
        int c;
        // An empty set has no flag bit in the stream; the short circuit keeps one from being read.
        if (set.empty() || h.ReadBits(1) == 1) {
            c = h.ReadBits(8);
        } else {
            // The smallest width that can index the set, but at least 1: a set of one follower
            // still takes a bit, and three take 2 bits. An index past the set makes `at` throw.
            int bits = 1;
            while ((1u << bits) < set.size()) ++bits;
            c = set.at(static_cast<size_t>(h.ReadBits(static_cast<uint8_t>(bits))));
        }
        // Every decoded byte selects the next set, including the bytes of an escape sequence that
        // are never output themselves.
        last = static_cast<uint8_t>(c);
        if (h.InputEnded()) break;
        if (state == 0) {
            if (c == 0x90)
                state = 1;
            else
                h.PutByte(static_cast<uint8_t>(c));
        } else if (state == 1) {
            // 0x90 opens a match, so a literal 0x90 is written as 0x90 followed by 0.
            if (c == 0) {
                h.PutByte(0x90);
                state = 0;
            } else {
                v = c;
                l = v & m;
                // A length field of all ones means that another length byte comes before the
                // distance byte.
                state = l == m ? 2 : 3;
            }
        } else if (state == 2) {
            l += c;
            state = 3;
        } else {
            // For f = 1, v = 0x85 and c = 10 give distance 1 * 256 + 10 + 1 = 267 and length 5 + 3
            // = 8.
            CopyThroughWindow(h, (v >> (8 - f)) * 256 + c + 1, l + 3);
            state = 0;
        }
    }
}

// Method 1, one PutByte per byte. Ends (output cut short) on a code wider than 13 bits
// and on a string longer than the dictionary, which is what a cycle of codes becomes.
inline void Unshrink(TAbUnzipHelper& h) {
    // Literals hold prefix 0, so a free code needs a value of its own. `kFull` is one past the
    // largest 13-bit code and means that no code is free.
    constexpr int kFree = -1, kFull = 8192;
    std::vector<int> prefix(8193, kFree);
    std::vector<uint8_t> suffix(8193, 0);
    for (int c = 0; c < 256; ++c) {
        prefix[static_cast<size_t>(c)] = 0;
        suffix[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    }
    auto nextFreeAfter = [&](int code) {
        for (int c = code + 1; c < kFull; ++c)
            if (prefix[static_cast<size_t>(c)] == kFree) return c;
        return kFull;
    };
    int width = 9, nextFree = 257;
    int previous = h.ReadBits(9);
    if (h.InputEnded()) return;
    uint8_t first = static_cast<uint8_t>(previous);
    h.PutByte(first);
    while (!h.InputEnded()) {
        int code = h.ReadBits(static_cast<uint8_t>(width));
        // Code 256 introduces a command, and several may follow one another. A widening applies
        // from the very next read.
        while (code == 256 && !h.InputEnded()) {
            int sub = h.ReadBits(static_cast<uint8_t>(width));
            if (sub == 1) {
                if (width == 13) return;
                ++width;
            } else if (sub == 2) {
                // Free the codes below nextFree that no code below nextFree extends.
                std::vector<bool> extended(8193, false);
                // Marking finishes before freeing, so one clear removes only the ends of chains:
                // if 258 extends 257 and 259 extends 258, only 259 goes.
                for (int c = 257; c < nextFree; ++c) {
                    int p = prefix[static_cast<size_t>(c)];
                    if (p >= 257 && p < nextFree) extended[static_cast<size_t>(p)] = true;
                }
                for (int c = 257; c < nextFree; ++c)
                    if (!extended[static_cast<size_t>(c)]) prefix[static_cast<size_t>(c)] = kFree;
                nextFree = nextFreeAfter(256);
            }
            code = h.ReadBits(static_cast<uint8_t>(width));
        }
        if (h.InputEnded()) return;
        std::vector<uint8_t> spelled;
        int c = code;
        // A code not defined yet stands for the previous string plus its own first byte: after
        // "ab" it spells "aba". `spelled` is filled backwards, so that last byte is pushed first.
        if (c >= 256 && prefix[static_cast<size_t>(c)] == kFree) {
            spelled.push_back(first);
            c = previous;
        }
        while (c >= 257) {
            if (spelled.size() == 8193) return;
            // A partial clear can free a code that a surviving chain still passes through; such a
            // link is spelled like an undefined code. If `previous` is free too, this repeats
            // until the length limit ends the run.
            if (prefix[static_cast<size_t>(c)] == kFree) {
                spelled.push_back(first);
                c = previous;
            } else {
                spelled.push_back(suffix[static_cast<size_t>(c)]);
                c = prefix[static_cast<size_t>(c)];
            }
        }
        first = suffix[static_cast<size_t>(c)];
        spelled.push_back(first);
        for (size_t i = spelled.size(); i-- > 0;) h.PutByte(spelled[i]);
        // The new code is the previous string plus the first byte of this one, so it can be added
        // only after spelling. The search for the next slot skips codes that survived a clear; a
        // full table stays as it is.
        if (nextFree < kFull) {
            prefix[static_cast<size_t>(nextFree)] = previous;
            suffix[static_cast<size_t>(nextFree)] = first;
            nextFree = nextFreeAfter(nextFree);
        }
        previous = code;
    }
}

} // namespace legacy_reference
