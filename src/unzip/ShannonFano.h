// The Shannon-Fano code tables of imploded entries (literals, lengths, distances), built
// from the description at the start of the entry's data.
//
// Decoding follows the ordered-table walk: bits are taken one at a time until they equal
// the code of an entry of that many bits (the first such entry in order wins); a sequence
// that matches nothing yields symbol 0 after as many bits as the longest code has. A lookup
// table indexed by the next MaxLength bits gives the same symbol after the same number of
// bits; the walk itself stays for the last bytes of an input buffer.
#pragma once

#include "unzip/LegacyBits.h"

#include <array>
#include <cstdint>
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

    // Reads the table's description and prepares decoding. Returns false for a description
    // that covers more symbols than the table holds. The lookup table (up to 64K slots)
    // pays only when many symbols follow; without it every symbol takes the walk.
    bool Build(TAbLegacyBitReader& bits, bool withLookup = true);
    // The same from the description bytes (without the leading count byte).
    bool BuildFromDescription(const std::vector<uint8_t>& description, bool withLookup = true);

    uint8_t DecodeSymbol(TAbLegacyBitReader& bits) {
        if (lookup_.empty() || !bits.CanPeek()) return DecodeBitwise(bits);
        uint16_t found = lookup_[bits.Peek16() & lookupMask_];
        bits.Consume(found >> 8);
        return static_cast<uint8_t>(found);
    }
    // The walk over the ordered entries, one ReadBits(1) per bit.
    uint8_t DecodeBitwise(TAbLegacyBitReader& bits);

    const std::array<TAbShannonFanoEntry, 256>& Entries() const { return entries_; }
    int MaxLength() const { return maxLength_; }

  private:
    void SortByBitLength();
    void AssignCodes();
    void BuildLookup();

    int16_t symbolCount_;
    int maxLength_ = 0;
    std::array<TAbShannonFanoEntry, 256> entries_{};
    // Per value of the next maxLength_ bits: symbol in bits 0-7, bits used in bits 8-12.
    std::vector<uint16_t> lookup_;
    uint32_t lookupMask_ = 0;
};
