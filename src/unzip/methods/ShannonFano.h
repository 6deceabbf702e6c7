// The Shannon-Fano code tables of imploded entries (literals, lengths, distances), built
// from the description at the start of the entry's data.
//
// Decoding follows the ordered-table walk: bits are taken one at a time until they equal
// the code of an entry of that many bits (the first such entry in order wins); a sequence
// that matches nothing yields symbol 0 after as many bits as the longest code has. A lookup
// gives the same symbol after the same number of bits; the walk itself stays for the last
// bytes of an input buffer.
//
// The lookup has two levels, sized by the code rather than by its longest length (one slot
// per value of 16 bits would cost 64K slots per table and entry): a root table indexed by
// the next (at most) kRootBits bits holds the short codes and, for each root value that
// longer codes start with, a link to a sub-table indexed by the bits that follow, as wide
// as the longest code under that link.
#pragma once

#include "unzip/methods/LegacyBits.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct TAbShannonFanoEntry {
    uint16_t Code = 0; // first bit in bit 0
    uint8_t Symbol = 0;
    uint8_t BitLength = 0; // 0: not described, never decodes
};

class TAbShannonFanoTable {
  public:
    // symbolCount: 256 for literals, 64 for lengths and distances.
    explicit TAbShannonFanoTable(int16_t symbolCount);

    static constexpr int kRootBits = 9;

    // Reads the table's description and prepares decoding. Returns false for a description
    // that covers more symbols than the table holds. Without the lookup table every symbol
    // takes the walk.
    bool Build(TAbLegacyBitReader& bits, bool withLookup = true);
    // The same from the description bytes (without the leading count byte).
    bool BuildFromDescription(const std::vector<uint8_t>& description, bool withLookup = true);

    uint8_t DecodeSymbol(TAbLegacyBitReader& bits) {
        if (lookup_.empty() || !bits.Fill(16)) return DecodeBitwise(bits);
        auto visible = static_cast<uint32_t>(bits.Peek());
        uint32_t found = lookup_[visible & rootMask_];
        if (found & kLink)
            found = lookup_[(found >> kLinkShift) +
                            ((visible >> rootBits_) & ((1u << (found & kLengthMask)) - 1))];
        bits.Consume(static_cast<int>(found & kLengthMask));
        return static_cast<uint8_t>(found >> kSymbolShift);
    }
    // The walk over the ordered entries, one ReadBits(1) per bit.
    uint8_t DecodeBitwise(TAbLegacyBitReader& bits);

    const std::array<TAbShannonFanoEntry, 256>& Entries() const { return entries_; }
    int MaxLength() const { return maxLength_; }

  private:
    bool BuildFrom(std::span<const uint8_t> description, bool withLookup);
    void SortByBitLength();
    void AssignCodes();
    void BuildLookup();
    void ClaimSlots(uint32_t base, uint32_t width, uint32_t index, int step, uint32_t value);

    // A lookup slot: bits used (or, with kLink, the sub-table's width) in bits 0-4, the
    // symbol in bits 8-15, a sub-table's start in bits 16-31.
    static constexpr uint32_t kLengthMask = 0x1F;
    static constexpr uint32_t kLink = 0x80;
    static constexpr int kSymbolShift = 8;
    static constexpr int kLinkShift = 16;
    static constexpr uint32_t kUnclaimed = 0xFFFFFFFF;

    int16_t symbolCount_;
    int maxLength_ = 0;
    std::array<TAbShannonFanoEntry, 256> entries_{};
    // The root table, then the sub-tables.
    std::vector<uint32_t> lookup_;
    int rootBits_ = 0;
    uint32_t rootMask_ = 0;
};
