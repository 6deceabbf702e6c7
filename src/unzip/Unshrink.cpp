// Method 1: LZW with codes of 9 to 13 bits; the escape code 256 widens the codes (1) or
// frees the dictionary's leaves (2).
#include "unzip/LegacyBits.h"
#include "unzip/UnzipHelper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int kTableSize = 8193; // codes 0..8192; 8192 means the dictionary is full
constexpr int kFirstFree = 257;
constexpr int kFull = 8192;
constexpr int kMaxCodeWidth = 13;
constexpr int16_t kFree = -1;
constexpr int16_t kMark = static_cast<int16_t>(0x8000);

struct TAbShrinkTables {
    int16_t PrefixOf[kTableSize];
    uint8_t SuffixOf[kTableSize];
    // A code's string is spelled backwards from the end, at most kTableSize bytes after
    // the first one.
    uint8_t Spelled[kTableSize + 1];
};

// Appends count bytes as that many PutByte calls would: the output is flushed at the same
// points (a full buffer, the expected size).
void PutRun(TAbUnzipHelper& h, const uint8_t* data, int32_t count) {
    while (count > 0) {
        int32_t room = kUnzipOutBufferSize - h.OutCount;
        int64_t toExpected = h.UncompressedSize - (h.BytesWritten + h.OutCount);
        if (toExpected > 0) room = static_cast<int32_t>(std::min<int64_t>(room, toExpected));
        int32_t n = std::min(count, room);
        std::memcpy(h.OutBuffer.get() + h.OutCount, data, static_cast<size_t>(n));
        h.OutCount += n;
        data += n;
        count -= n;
        if (h.OutCount == kUnzipOutBufferSize || h.BytesWritten + h.OutCount == h.UncompressedSize)
            h.FlushOutput();
    }
}

int NextFreeAfter(const TAbShrinkTables& t, int code) {
    for (int c = code + 1; c < kFull; ++c)
        if (t.PrefixOf[c] == kFree) return c;
    return kFull;
}

// Frees every code of kFirstFree..nextFree-1 that no other code in that range extends.
int PartialClear(TAbShrinkTables& t, int nextFree) {
    for (int c = kFirstFree; c < nextFree; ++c) t.PrefixOf[c] |= kMark;
    for (int c = kFirstFree; c < nextFree; ++c) {
        int prefix = t.PrefixOf[c] & 0x7FFF;
        // Only codes of the marked range carry a mark; touching any other would turn a free
        // code (all bits set) into a defined one in corrupt data.
        if (prefix >= kFirstFree && prefix < nextFree) t.PrefixOf[prefix] &= 0x7FFF;
    }
    for (int c = kFirstFree; c < nextFree; ++c)
        if (t.PrefixOf[c] & kMark) t.PrefixOf[c] = kFree;
    return t.PrefixOf[kFirstFree] == kFree ? kFirstFree : NextFreeAfter(t, kFirstFree);
}

} // namespace

// Corrupt data (a code wider than 13 bits, a string longer than the stack, which is what a
// cycle of codes becomes) ends decoding there: the output is cut short and the CRC check
// fails the entry.
void Unshrink(TAbUnzipHelper& helper) {
    auto tables = std::make_unique<TAbShrinkTables>();
    TAbShrinkTables& t = *tables;
    for (int c = 0; c < 256; ++c) {
        t.PrefixOf[c] = 0;
        t.SuffixOf[c] = static_cast<uint8_t>(c);
    }
    for (int c = 256; c < kTableSize; ++c) {
        t.PrefixOf[c] = kFree;
        t.SuffixOf[c] = 0;
    }
    TAbLegacyBitReader bits(helper);
    int codeWidth = 9;
    int nextFree = kFirstFree;

    int previous = static_cast<int>(bits.Read(9));
    if (helper.InputEnded) return;
    uint8_t firstChar = static_cast<uint8_t>(previous);
    helper.PutByte(firstChar);

    while (!helper.InputEnded) {
        int code = static_cast<int>(bits.Read(codeWidth));
        while (code == 256 && !helper.InputEnded) {
            uint32_t sub = bits.Read(codeWidth);
            if (sub == 1) {
                if (codeWidth == kMaxCodeWidth) return;
                ++codeWidth;
            } else if (sub == 2) {
                nextFree = PartialClear(t, nextFree);
            }
            code = static_cast<int>(bits.Read(codeWidth));
        }
        if (helper.InputEnded) return;

        const int incoming = code;
        if (code < 256) {
            firstChar = static_cast<uint8_t>(code);
            helper.PutByte(firstChar);
        } else {
            int start = kTableSize + 1;
            if (t.PrefixOf[code] == kFree) {
                t.Spelled[--start] = firstChar;
                code = previous;
            }
            while (code >= kFirstFree) {
                if (start == 1) return;
                if (t.PrefixOf[code] == kFree) {
                    t.Spelled[--start] = firstChar;
                    code = previous;
                } else {
                    t.Spelled[--start] = t.SuffixOf[code];
                    code = t.PrefixOf[code];
                }
            }
            firstChar = t.SuffixOf[code];
            t.Spelled[--start] = firstChar;
            PutRun(helper, t.Spelled + start, kTableSize + 1 - start);
        }

        if (nextFree < kFull) {
            t.PrefixOf[nextFree] = static_cast<int16_t>(previous);
            t.SuffixOf[nextFree] = firstChar;
            nextFree = NextFreeAfter(t, nextFree);
        }
        previous = incoming;
    }
}
