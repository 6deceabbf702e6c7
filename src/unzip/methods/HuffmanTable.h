// Multi-level decoding tables for the Huffman codes of deflate, built from code lengths.
#pragma once

#include <cstdint>
#include <vector>

// One table entry packed in 32 bits, laid out so that the fast loop consumes a symbol
// with its extra bits in one shift and reads its kind from single bits:
//
//   31            16 15 14 13 12 11    8 7       0
//  +----------------+--+--+--+--+-------+---------+
//  |     Value      |X |L |S |E | Code  |  Bits   |
//  +----------------+--+--+--+--+-------+---------+
//
// Bits: input bits the entry consumes at its level, the extra bits of a length or distance
// included (at a link: the width of the table holding it). Code: the code's own bits at
// this level (at a link: the width of the sub-table). L: a literal or code-length symbol,
// Value. X: exceptional, with E the end of block, with S a link to the sub-table at index
// Value, alone an invalid code. Neither L nor X: a length or distance symbol with base
// Value and Bits - Code extra bits.
using THuffmanEntry = uint32_t;

constexpr uint32_t kEntryEnd = 1u << 12;
constexpr uint32_t kEntryLink = 1u << 13;
constexpr uint32_t kEntryLiteral = 1u << 14;
constexpr uint32_t kEntryExceptional = 1u << 15;
// The extra-bit count that marks a length symbol as an invalid code.
constexpr uint8_t kInvalidExtras = 99;

constexpr uint32_t EntryBits(THuffmanEntry e) {
    return e & 0xFF;
}
constexpr uint32_t EntryCodeBits(THuffmanEntry e) {
    return (e >> 8) & 0xF;
}
constexpr uint32_t EntryExtraBits(THuffmanEntry e) {
    return EntryBits(e) - EntryCodeBits(e);
}
constexpr uint32_t EntryValue(THuffmanEntry e) {
    return e >> 16;
}
constexpr bool IsLiteral(THuffmanEntry e) {
    return (e & kEntryLiteral) != 0;
}
constexpr bool IsExceptional(THuffmanEntry e) {
    return (e & kEntryExceptional) != 0;
}
constexpr bool IsLink(THuffmanEntry e) {
    return (e & kEntryLink) != 0;
}
constexpr bool IsEnd(THuffmanEntry e) {
    return (e & kEntryEnd) != 0;
}
constexpr bool IsInvalid(THuffmanEntry e) {
    return (e & (kEntryExceptional | kEntryLink | kEntryEnd)) == kEntryExceptional;
}
constexpr THuffmanEntry MakeEntry(uint32_t codeBits, uint32_t extraBits, uint32_t flags,
                                  uint32_t value) {
    return (codeBits + extraBits) | codeBits << 8 | flags | value << 16;
}
constexpr THuffmanEntry MakeLink(uint32_t width, uint32_t subWidth, uint32_t index) {
    return width | subWidth << 8 | kEntryExceptional | kEntryLink | index << 16;
}

// The root table sits at index 0 with its sub-tables after it. Bits is the root width; an
// empty table (every length zero) has width 0.
struct THuffmanTable {
    std::vector<THuffmanEntry> Entries;
    int Bits = 0;
    bool Empty() const { return Entries.empty(); }
};

enum class [[nodiscard]] THuffmanBuild {
    Complete,       // every code used (or a single code of length 1)
    Incomplete,     // some codes free; they decode as invalid
    OverSubscribed, // more codes than the lengths allow: no table
    OutOfMemory,    // no table
    TooWide,        // a fixed width below the shortest code was asked: no table
};

// The table is usable after Complete and Incomplete only.
constexpr bool IsUsable(THuffmanBuild result) {
    return result == THuffmanBuild::Complete || result == THuffmanBuild::Incomplete;
}

// Builds the table for lengths[0..n-1] (each 0..15, n <= 288). Symbols below s are plain
// (256 is the end of block); a symbol v >= s has extras[v - s] extra bits on bases[v - s]
// (kInvalidExtras: an invalid code).
// bits is the requested root width, lowered to the longest and raised to the shortest
// code.
THuffmanBuild BuildHuffmanTable(const uint8_t* lengths, int n, int s, const uint16_t* bases,
                                const uint8_t* extras, THuffmanTable& table, int bits);

// The same table with a root of exactly `bits` bits, for a loop that indexes it with a fixed
// mask: a code whose longest length is shorter repeats its entries, and a code without
// symbols decodes every index as invalid. Gives the result of BuildHuffmanTable, or
// TooWide (no table) when the shortest code is longer than `bits`.
THuffmanBuild BuildFixedWidthTable(const uint8_t* lengths, int n, int s, const uint16_t* bases,
                                   const uint8_t* extras, THuffmanTable& table, int bits);

// What decides when a decoder that looks codes up in tables of a given width asks for
// input: a first lookup of LookupBits (the width asked, raised to the shortest code and
// lowered to the longest), then, for a longer code, further lookups each as wide as the
// longest code under the bits known allows, up to LookupBits.
struct THuffmanShape {
    uint16_t Count[16] = {}; // codes per length
    int Longest = 0;         // 0: no code at all
    int LookupBits = 0;
    bool Empty() const { return Longest == 0; }
};

THuffmanShape ShapeOf(const uint8_t* lengths, int n, int lookupBits);

// How many bits such a decoder has looked at once it knows the first `known` bits of a code
// (a whole number of its lookups), given as `prefix` with the first bit highest.
int BitsLookedAt(const THuffmanShape& shape, uint32_t prefix, int known);
