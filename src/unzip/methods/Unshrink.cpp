// Method 1: LZW with codes of 9 to 13 bits; the escape code 256 widens the codes (1) or
// frees the dictionary's leaves (2).
//
// A code's string is the previous code's string plus one byte, so it already stands in
// the output right where the previous string began. Each code whose string is known
// intact remembers where it last appeared and how long it is; while that spot is still in
// the output buffer (which keeps the last 32 KB while every flush was of a full buffer),
// the string is copied from there instead of spelled along its prefix chain.
#include "unzip/methods/LegacyBits.h"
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
constexpr int64_t kBufferMask = kUnzipOutBufferSize - 1;
static_assert((kUnzipOutBufferSize & kBufferMask) == 0);

struct TAbShrinkTables {
    int16_t PrefixOf[kTableSize];
    uint8_t SuffixOf[kTableSize];
    // Length of the code's string when it is known intact (its whole prefix chain defined
    // since it was entered), else 0; free codes have 0. An intact code's prefix has a length
    // one less, so the chains of intact codes end.
    uint16_t Length[kTableSize];
    // Output position where an intact code's string last appeared; kept in 32 bits, so
    // strings are copied only within the first 4 GB of output.
    uint32_t At[kTableSize];
    // A code's string is spelled backwards from the end, at most kTableSize bytes after
    // the first one.
    uint8_t Spelled[kTableSize + 1];
    // Until the first partial clear the codes are entered in turn and no list is made.
    bool Listed;
    int16_t FreeCodes[kTableSize];
    int FreeCount;
    int FreeTaken;
    // Scratch of PartialClear and ForgetBrokenStrings.
    int16_t Chain[kTableSize];
    uint8_t State[kTableSize];
};

// A short string is copied as one block of this size; the bytes past its end are written
// over later, and meanwhile the history they hid is not used.
constexpr int32_t kShortCopy = 16;

} // namespace

// The output side of the decoder, on the frame's output buffer: the history it copies
// strings from is the output itself, at a position's index modulo 32 KB.
class TAbUnshrinkOutput {
  public:
    static int64_t Produced(const TAbUnzipHelper& h) {
        return h.BytesWritten() + h.OutCount();
    }

    // What fits in the output buffer before PutByte would flush: the buffer's end, the
    // expected size.
    static int32_t Room(const TAbUnzipHelper& h, int32_t count) {
        int32_t room = kUnzipOutBufferSize - h.OutCount();
        int64_t toExpected = h.UncompressedSize() - Produced(h);
        if (toExpected > 0) room = static_cast<int32_t>(std::min<int64_t>(room, toExpected));
        return std::min(count, room);
    }

    static void Produce(TAbUnzipHelper& h, int32_t n) {
        h.run_.OutCount += n;
        if (h.OutCount() == kUnzipOutBufferSize || Produced(h) == h.UncompressedSize())
            h.FlushOutput();
    }

    // Appends count bytes as that many PutByte calls would: the output is flushed at the same
    // points (a full buffer, the expected size).
    static void PutRun(TAbUnzipHelper& h, const uint8_t* data, int32_t count) {
        while (count > 0) {
            int32_t n = Room(h, count);
            std::memcpy(h.run_.OutBuffer.get() + h.OutCount(), data, static_cast<size_t>(n));
            data += n;
            count -= n;
            Produce(h, n);
        }
    }

    // Whether the length bytes at output position at can be copied within the output buffer.
    // Flushes of full buffers only keep position p at index p mod 32 KB; copied bytes (and the
    // block of a short copy) must not land on history still to be read.
    static bool InOutputBuffer(const TAbUnzipHelper& h, int64_t at, int32_t length) {
        return (h.BytesWritten() & kBufferMask) == 0 && Produced(h) <= UINT32_MAX &&
               Produced(h) - at + length + kShortCopy <= kUnzipOutBufferSize;
    }

    // Appends the length bytes at output position at; only when InOutputBuffer said so.
    static void CopyFromOutput(TAbUnzipHelper& h, int64_t at, int32_t length) {
        uint8_t* buffer = h.run_.OutBuffer.get();
        const auto source = static_cast<int32_t>(at & kBufferMask);
        if (length <= kShortCopy && source + kShortCopy <= kUnzipOutBufferSize &&
            h.OutCount() + kShortCopy <= kUnzipOutBufferSize && Room(h, length) == length) {
            uint8_t block[kShortCopy];
            std::memcpy(block, buffer + source, kShortCopy);
            std::memcpy(buffer + h.OutCount(), block, kShortCopy);
            Produce(h, length);
            return;
        }
        while (length > 0) {
            auto from = static_cast<int32_t>(at & kBufferMask);
            int32_t n = std::min(Room(h, length), kUnzipOutBufferSize - from);
            std::memcpy(buffer + h.OutCount(), buffer + from, static_cast<size_t>(n));
            at += n;
            length -= n;
            Produce(h, n);
        }
    }
};

namespace {

// The free code after entered, the code just entered. Codes are only freed by a clear and
// only entered at the lowest free one, so after a clear the free codes are listed in
// ascending order and each is the next in the list.
int TakeFreeCode(TAbShrinkTables& t, int entered) {
    if (!t.Listed) return entered + 1;
    return t.FreeTaken < t.FreeCount ? t.FreeCodes[t.FreeTaken++] : kFull;
}

// A known string built on a freed code: it lies above the cleared range, since a code of
// the range keeps every prefix it has in the range.
bool ExtendsAFreedCode(const TAbShrinkTables& t, int clearedBelow) {
    for (int c = clearedBelow; c < kFull; ++c) {
        const int prefix = t.PrefixOf[c];
        if (prefix >= kFirstFree && t.Length[c] != 0 && t.PrefixOf[prefix] == kFree) return true;
    }
    return false;
}

// After a partial clear: a string stays known only while no code of its chain was freed.
void ForgetBrokenStrings(TAbShrinkTables& t) {
    enum : uint8_t { kUnknown, kIntact, kBroken };
    std::fill(t.State, t.State + kTableSize, kUnknown);
    for (int c = kFirstFree; c < kFull; ++c) {
        if (t.Length[c] == 0 || t.State[c] != kUnknown) continue;
        int depth = 0, x = c;
        while (x > 255 && t.State[x] == kUnknown && t.Length[x] != 0 && t.PrefixOf[x] != kFree &&
               depth < kTableSize) {
            t.Chain[depth++] = static_cast<int16_t>(x);
            x = t.PrefixOf[x];
        }
        const bool intact = x < 256 || t.State[x] == kIntact;
        if (x > 255 && t.State[x] == kUnknown) {
            t.State[x] = kBroken;
            t.Length[x] = 0;
        }
        for (int i = 0; i < depth; ++i) {
            t.State[t.Chain[i]] = intact ? kIntact : kBroken;
            if (!intact) t.Length[t.Chain[i]] = 0;
        }
    }
}

// Frees every code of kFirstFree..nextFree-1 that no other code in that range extends;
// returns the lowest free code.
int PartialClear(TAbShrinkTables& t, int nextFree) {
    uint8_t* extended = t.State;
    std::fill(extended, extended + kTableSize, uint8_t{0});
    for (int c = kFirstFree; c < nextFree; ++c) {
        // Free codes (-1) extend nothing.
        int prefix = t.PrefixOf[c];
        if (prefix >= kFirstFree && prefix < nextFree) extended[prefix] = 1;
    }
    // The free codes: those of the range, then nextFree and those above it still listed.
    int16_t* above = t.Chain;
    int aboveCount = 0;
    if (nextFree < kFull) above[aboveCount++] = static_cast<int16_t>(nextFree);
    if (!t.Listed) {
        for (int c = nextFree + 1; c < kFull; ++c) above[aboveCount++] = static_cast<int16_t>(c);
    } else {
        for (int i = t.FreeTaken; i < t.FreeCount; ++i) above[aboveCount++] = t.FreeCodes[i];
    }
    t.FreeCount = 0;
    for (int c = kFirstFree; c < nextFree; ++c) {
        if (extended[c]) continue;
        t.PrefixOf[c] = kFree;
        t.Length[c] = 0;
        t.FreeCodes[t.FreeCount++] = static_cast<int16_t>(c);
    }
    std::copy(above, above + aboveCount, t.FreeCodes + t.FreeCount);
    t.FreeCount += aboveCount;
    t.FreeTaken = 0;
    t.Listed = true;
    if (nextFree < kFull && ExtendsAFreedCode(t, nextFree)) ForgetBrokenStrings(t);
    return TakeFreeCode(t, kFull);
}

// Spells a code's string along its prefix chain, as the dictionary defines it also for
// corrupt data; false for a string longer than the stack (a cycle of codes).
bool SpellAndPut(TAbUnzipHelper& helper, TAbShrinkTables& t, int code, int previous,
                 uint8_t& firstChar) {
    int start = kTableSize + 1;
    if (t.PrefixOf[code] == kFree) {
        t.Spelled[--start] = firstChar;
        code = previous;
    }
    while (code >= kFirstFree) {
        if (start == 1) return false;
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
    TAbUnshrinkOutput::PutRun(helper, t.Spelled + start, kTableSize + 1 - start);
    return true;
}

} // namespace

// Corrupt data (a code wider than 13 bits, a string longer than the stack, which is what a
// cycle of codes becomes) ends decoding there: the output is cut short and the CRC check
// fails the entry.
void Unshrink(TAbUnzipHelper& helper) {
    // Default-initialised: only the parts read before they are written are set below.
    std::unique_ptr<TAbShrinkTables> tables(new TAbShrinkTables);
    TAbShrinkTables& t = *tables;
    for (int c = 0; c < 256; ++c) {
        t.PrefixOf[c] = 0;
        t.SuffixOf[c] = static_cast<uint8_t>(c);
        t.Length[c] = 1;
    }
    for (int c = 256; c < kTableSize; ++c) {
        t.PrefixOf[c] = kFree;
        t.SuffixOf[c] = 0;
        t.Length[c] = 0;
    }
    t.Listed = false;
    TAbLegacyBitReader bits(helper);
    int codeWidth = 9;
    int nextFree = kFirstFree;

    int previous = static_cast<int>(bits.Read(9));
    if (helper.InputEnded()) return;
    uint8_t firstChar = static_cast<uint8_t>(previous);
    int64_t previousAt = TAbUnshrinkOutput::Produced(helper);
    helper.PutByte(firstChar);

    while (!helper.InputEnded()) {
        int code = static_cast<int>(bits.Read(codeWidth));
        while (code == 256 && !helper.InputEnded()) {
            uint32_t sub = bits.Read(codeWidth);
            if (sub == 1) {
                if (codeWidth == kMaxCodeWidth) return;
                ++codeWidth;
            } else if (sub == 2) {
                nextFree = PartialClear(t, nextFree);
            }
            code = static_cast<int>(bits.Read(codeWidth));
        }
        if (helper.InputEnded()) return;

        const int64_t at = TAbUnshrinkOutput::Produced(helper);
        if (code < 256) {
            firstChar = static_cast<uint8_t>(code);
            helper.PutByte(firstChar);
        } else if (t.Length[code] != 0 &&
                   TAbUnshrinkOutput::InOutputBuffer(helper, t.At[code], t.Length[code])) {
            firstChar = helper.run_.OutBuffer[static_cast<size_t>(t.At[code] & kBufferMask)];
            TAbUnshrinkOutput::CopyFromOutput(helper, t.At[code], t.Length[code]);
            t.At[code] = static_cast<uint32_t>(at);
        } else if (t.PrefixOf[code] == kFree && previous > 255 && t.Length[previous] != 0 &&
                   TAbUnshrinkOutput::InOutputBuffer(helper, previousAt, t.Length[previous])) {
            // Not yet defined: the previous string (just written) and its first byte.
            const uint8_t last = firstChar;
            firstChar = helper.run_.OutBuffer[static_cast<size_t>(previousAt & kBufferMask)];
            TAbUnshrinkOutput::CopyFromOutput(helper, previousAt, t.Length[previous]);
            helper.PutByte(last);
        } else {
            if (!SpellAndPut(helper, t, code, previous, firstChar)) return;
            if (t.Length[code] != 0) t.At[code] = static_cast<uint32_t>(at);
        }

        if (nextFree < kFull) {
            t.PrefixOf[nextFree] = static_cast<int16_t>(previous);
            t.SuffixOf[nextFree] = firstChar;
            // The previous string followed by this one's first byte, if that string is known.
            const int previousLength = t.Length[previous];
            t.Length[nextFree] = static_cast<uint16_t>(previousLength != 0 ? previousLength + 1 : 0);
            t.At[nextFree] = static_cast<uint32_t>(previousAt);
            nextFree = TakeFreeCode(t, nextFree);
        }
        previous = code;
        previousAt = at;
    }
}
