// Multi-level decoding tables for the Huffman codes of deflate, built from code lengths.
#pragma once

#include <cstdint>
#include <vector>

// One table entry packed in 32 bits:
//
//   31            16 15      8 7       0
//  +----------------+---------+---------+
//  |     Value      |   Op    |   Len   |
//  +----------------+---------+---------+
//
// Len: input bits the entry consumes at its level (at a link, the width of the table
// holding the link). Op: 0..13 a length or distance symbol with Op extra bits and base
// Value; 15 end of block; 16 a literal or code-length symbol, Value; 17..32 a link to the
// sub-table of Op - 16 bits starting at index Value; 99 an invalid code.
using THuffmanEntry = uint32_t;

constexpr uint32_t kOpEndOfBlock = 15;
constexpr uint32_t kOpLiteral = 16;
constexpr uint32_t kOpInvalid = 99;

constexpr uint32_t EntryLen(THuffmanEntry e) {
    return e & 0xFF;
}
constexpr uint32_t EntryOp(THuffmanEntry e) {
    return (e >> 8) & 0xFF;
}
constexpr uint32_t EntryValue(THuffmanEntry e) {
    return e >> 16;
}
constexpr THuffmanEntry MakeEntry(uint32_t len, uint32_t op, uint32_t value) {
    return len | op << 8 | value << 16;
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
};

// The table is usable after Complete and Incomplete only.
constexpr bool IsUsable(THuffmanBuild result) {
    return result == THuffmanBuild::Complete || result == THuffmanBuild::Incomplete;
}

// Builds the table for lengths[0..n-1] (each 0..15, n <= 288). Symbols below s are plain
// (256 is the end of block); a symbol v >= s has extras[v - s] extra bits on bases[v - s].
// bits is the requested root width, lowered to the longest and raised to the shortest
// code.
THuffmanBuild BuildHuffmanTable(const uint8_t* lengths, int n, int s, const uint16_t* bases,
                                const uint8_t* extras, THuffmanTable& table, int bits);
