#include "unzip/methods/HuffmanTable.h"

#include <cstddef>
#include <new>

namespace {

constexpr int kMaxLength = 16;

THuffmanBuild Build(const uint8_t* lengths, int n, int s, const uint16_t* bases, const uint8_t* extras,
          THuffmanTable& table, int requested) {
    int count[kMaxLength + 1] = {};
    for (int i = 0; i < n; ++i) ++count[lengths[i]];
    table.Entries.clear();
    if (count[0] == n) {
        table.Bits = 0;
        return THuffmanBuild::Complete;
    }
    int minLen = 1;
    while (count[minLen] == 0) ++minLen;
    int maxLen = kMaxLength;
    while (count[maxLen] == 0) --maxLen;
    int l = requested < minLen ? minLen : requested;
    if (l > maxLen) l = maxLen;
    table.Bits = l;

    // Code space: the codes left free become dummy codes of the longest length.
    int free = 1 << minLen;
    for (int k = minLen; k < maxLen; ++k) {
        free -= count[k];
        if (free < 0) return THuffmanBuild::OverSubscribed;
        free <<= 1;
    }
    free -= count[maxLen];
    if (free < 0) return THuffmanBuild::OverSubscribed;
    count[maxLen] += free;

    // Symbols sorted by length, then by value.
    int start[kMaxLength + 2] = {};
    for (int k = 1; k < maxLen; ++k) start[k + 1] = start[k] + count[k];
    int sorted[288];
    int symbols = 0;
    for (int v = 0; v < n; ++v)
        if (lengths[v] != 0) {
            sorted[start[lengths[v]]++] = v;
            ++symbols;
        }

    // Codes in increasing order, bit-reversed; a stack of open tables, one per level.
    uint32_t code = 0;
    int level = -1;
    int decoded = -l;   // bits decoded before the current table
    std::size_t current = 0; // index of the current table
    int size = 0;       // entries in the current table
    uint32_t remembered[kMaxLength + 1] = {};
    std::size_t opened[kMaxLength + 1] = {};
    int next = 0;
    for (int k = minLen; k <= maxLen; ++k) {
        for (int left = count[k]; left > 0; --left) {
            while (k > decoded + l) {
                ++level;
                decoded += l;
                int limit = maxLen - decoded < l ? maxLen - decoded : l;
                int width = k - decoded;
                int f = 1 << width;
                if (f > left) {
                    f -= left;
                    for (int kk = k + 1; ++width < limit;) {
                        f <<= 1;
                        if (f <= count[kk]) break;
                        f -= count[kk++];
                    }
                }
                size = 1 << width;
                current = table.Entries.size();
                table.Entries.resize(current + size, MakeEntry(0, 0, kEntryExceptional, 0));
                opened[level] = current;
                if (level > 0) {
                    remembered[level] = code;
                    table.Entries[opened[level - 1] + (code >> (decoded - l))] =
                        MakeLink(l, width, static_cast<uint32_t>(current));
                }
            }
            THuffmanEntry entry;
            uint32_t len = static_cast<uint32_t>(k - decoded);
            if (next >= symbols) {
                entry = MakeEntry(len, 0, kEntryExceptional, 0);
            } else {
                int v = sorted[next++];
                if (v < s)
                    entry = v == 256 ? MakeEntry(len, 0, kEntryExceptional | kEntryEnd, 0)
                                     : MakeEntry(len, 0, kEntryLiteral, v);
                else if (extras[v - s] == kInvalidExtras)
                    entry = MakeEntry(len, 0, kEntryExceptional, 0);
                else
                    entry = MakeEntry(len, extras[v - s], 0, bases[v - s]);
            }
            for (uint32_t j = code >> decoded; j < static_cast<uint32_t>(size); j += 1u << len)
                table.Entries[current + j] = entry;
            uint32_t bit = 1u << (k - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;
            // A finished sub-table is closed; the next code is longer and opens another.
            while ((code & ((1u << decoded) - 1)) != remembered[level]) {
                --level;
                decoded -= l;
            }
        }
    }
    return free != 0 && maxLen != 1 ? THuffmanBuild::Incomplete : THuffmanBuild::Complete;
}

} // namespace

THuffmanBuild BuildHuffmanTable(const uint8_t* lengths, int n, int s, const uint16_t* bases,
                                const uint8_t* extras, THuffmanTable& table, int bits) {
    try {
        THuffmanBuild result = Build(lengths, n, s, bases, extras, table, bits);
        if (!IsUsable(result)) table.Entries.clear();
        return result;
    } catch (const std::bad_alloc&) {
        table.Entries.clear();
        return THuffmanBuild::OutOfMemory;
    }
}

THuffmanBuild BuildFixedWidthTable(const uint8_t* lengths, int n, int s, const uint16_t* bases,
                                   const uint8_t* extras, THuffmanTable& table, int bits) {
    const THuffmanBuild result = BuildHuffmanTable(lengths, n, s, bases, extras, table, bits);
    if (!IsUsable(result) || table.Bits == bits) return result;
    if (table.Bits > bits) {
        table.Entries.clear();
        return THuffmanBuild::TooWide;
    }
    // A root narrower than asked holds every code whole: no links to move.
    try {
        const std::size_t had = table.Entries.size();
        table.Entries.resize(std::size_t{1} << bits, MakeEntry(0, 0, kEntryExceptional, 0));
        if (had > 0)
            for (std::size_t i = had; i < table.Entries.size(); ++i)
                table.Entries[i] = table.Entries[i & (had - 1)];
    } catch (const std::bad_alloc&) {
        table.Entries.clear();
        return THuffmanBuild::OutOfMemory;
    }
    table.Bits = bits;
    return result;
}

THuffmanShape ShapeOf(const uint8_t* lengths, int n, int lookupBits) {
    THuffmanShape shape;
    int shortest = kMaxLength;
    for (int i = 0; i < n; ++i) {
        const int length = lengths[i];
        if (length == 0) continue;
        ++shape.Count[length];
        if (length > shape.Longest) shape.Longest = length;
        if (length < shortest) shortest = length;
    }
    shape.LookupBits = lookupBits < shortest ? shortest : lookupBits;
    if (shape.LookupBits > shape.Longest) shape.LookupBits = shape.Longest;
    return shape;
}

int BitsLookedAt(const THuffmanShape& shape, uint32_t prefix, int known) {
    // The longest code starting with the prefix; code space no code uses counts as codes
    // of the longest length, as the tables fill it with invalid ones.
    int longest = known;
    uint32_t first = 0; // the first code of the current length
    for (int length = 1; length <= shape.Longest; ++length) {
        const uint32_t end =
            length == shape.Longest ? uint32_t{1} << length : first + shape.Count[length];
        if (length > known) {
            const uint32_t from = prefix << (length - known);
            const uint32_t to = (prefix + 1) << (length - known);
            if (first < to && end > from) longest = length;
        }
        first = (first + shape.Count[length]) << 1;
    }
    const int further = longest - known;
    return known + (further < shape.LookupBits ? further : shape.LookupBits);
}
