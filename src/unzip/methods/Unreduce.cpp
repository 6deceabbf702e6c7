// Methods 2 to 5: bytes predicted through a follower set per preceding byte, then a
// run-length stage where the marker 0x90 introduces a back-reference.
#include "unzip/methods/Unreduce.h"
#include "base/Exceptions.h"
#include "unzip/methods/BackReferenceOutput.h"
#include "unzip/methods/LegacyBits.h"
#include "unzip/UnzipHelper.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

namespace {

constexpr uint8_t kMarker = 0x90;
constexpr int kMaxFollowers = 32;

// A Count of 0 means nothing is predicted after this byte value, so the byte that follows it is
// stored in full.
struct TAbFollowerSet {
    uint8_t Count = 0;
    std::array<uint8_t, kMaxFollowers> Followers{};
};

} // namespace

// Three members need 2 bits, five need 3 and 32 need 5. For five members the 3 bits can also hold
// 5 to 7, so the caller must check the index against the count.
int FollowerIndexBits(int count) {
    return count <= 2 ? 1 : std::bit_width(static_cast<unsigned>(count - 1));
}

void Unreduce(TAbUnzipHelper& helper) {
    const int factor = helper.CompressionMethod() - 1;
    const bool validFactor = factor >= 1 && factor <= 4;
    // Method 3 gives factor 2 and mask 0x3F: the low 6 bits of the byte after a marker are length,
    // the top 2 belong to the distance.
    const int lengthMask = validFactor ? 0xFF >> factor : 0xFF;
    TAbLegacyBitReader bits(helper);
    TAbBackReferenceOutput out(helper);

    auto sets = std::make_unique<std::array<TAbFollowerSet, 256>>();
    for (int value = 255; value >= 0; --value) {
        TAbFollowerSet& set = (*sets)[value];
        uint32_t count = bits.Read(6);
        // More followers than a set can hold is corrupt data: stop, the CRC check fails it.
        if (count > kMaxFollowers) return;
        set.Count = static_cast<uint8_t>(count);
        for (uint32_t i = 0; i < count; ++i) set.Followers[i] = static_cast<uint8_t>(bits.Read(8));
    }

    uint8_t lastByte = 0;
    int state = 0, marker = 0, length = 0;
    while (!helper.InputEnded() && out.Produced() < helper.UncompressedSize()) {
        const TAbFollowerSet& set = (*sets)[lastByte];
        uint32_t index = 0;
        // An empty set has no flag bit in the data; the short circuit keeps one from being read
        // and shifting everything after it.
        bool plain = set.Count == 0 || bits.Read(1) == 1;
        uint8_t c = 0;
        if (plain) {
            c = static_cast<uint8_t>(bits.Read(8));
        } else {
            index = bits.Read(FollowerIndexBits(set.Count));
            if (index >= set.Count) {
                // An index beyond the set is corrupt data unless the input already ran out.
                if (!helper.InputEnded()) return;
                index = 0;
            }
            c = set.Followers[index];
        }
        // Prediction follows the raw decoded bytes, markers, lengths and distances included, not
        // the bytes put out.
        lastByte = c;
        if (helper.InputEnded()) break;

        switch (state) {
        case 0:
            if (c == kMarker)
                state = 1;
            else
                out.Put(c);
            break;
        case 1:
            if (c == 0) {
                out.Put(kMarker);
                state = 0;
            } else {
                marker = c;
                length = marker & lengthMask;
                // A length field of all ones means one more byte is added to it.
                state = length == lengthMask ? 2 : 3;
            }
            break;
        case 2:
            length += c;
            state = 3;
            break;
        default: {
            if (!validFactor) throw EAbZipInvalidFactor();
            // With factor 2, marker byte 0x45 gives length 5 and high 1; c = 0x10 then copies 5 +
            // 3 = 8 bytes from 256 + 16 + 1 = 273 back.
            int32_t high = marker >> (8 - factor);
            out.Copy(high * 256 + c + 1, length + 3);
            state = 0;
            break;
        }
        }
    }
}
