#include "unzip/ShannonFano.h"

#include "base/Utilities.h"

#include <algorithm>

TAbShannonFanoTable::TAbShannonFanoTable(int16_t symbolCount) : symbolCount_(symbolCount) {}

bool TAbShannonFanoTable::Build(TAbLegacyBitReader& bits, bool withLookup) {
    std::vector<uint8_t> description(bits.Read(8) + 1);
    for (auto& byte : description) byte = static_cast<uint8_t>(bits.Read(8));
    return BuildFromDescription(description, withLookup);
}

bool TAbShannonFanoTable::BuildFromDescription(const std::vector<uint8_t>& description,
                                               bool withLookup) {
    entries_ = {};
    lookup_.clear();
    int k = 0;
    for (uint8_t byte : description) {
        int length = (byte & 0x0F) + 1;
        int repeat = (byte >> 4) + 1;
        if (k + repeat > symbolCount_) return false;
        for (int i = 0; i < repeat; ++i, ++k) {
            entries_[k].BitLength = static_cast<uint8_t>(length);
            entries_[k].Symbol = static_cast<uint8_t>(k);
        }
    }
    SortByBitLength();
    AssignCodes();
    if (withLookup) BuildLookup();
    return true;
}

void TAbShannonFanoTable::SortByBitLength() {
    // Symbols are distinct, so the order is fully determined.
    std::sort(entries_.begin(), entries_.begin() + symbolCount_, [](const auto& a, const auto& b) {
        return a.BitLength != b.BitLength ? a.BitLength < b.BitLength : a.Symbol < b.Symbol;
    });
}

void TAbShannonFanoTable::AssignCodes() {
    // Codes are made with their first bit highest, in 16-bit arithmetic, longest first.
    uint16_t code = 0, increment = 0;
    int lastLength = 0;
    maxLength_ = 0;
    for (int i = symbolCount_ - 1; i >= 0; --i) {
        code = static_cast<uint16_t>(code + increment);
        if (entries_[i].BitLength != lastLength) {
            lastLength = entries_[i].BitLength;
            increment = static_cast<uint16_t>(1u << (16 - lastLength));
        }
        uint32_t reversed = code;
        ReverseLow16Bits(reversed);
        entries_[i].Code = static_cast<uint16_t>(reversed);
        maxLength_ = std::max(maxLength_, int{entries_[i].BitLength});
    }
}

void TAbShannonFanoTable::BuildLookup() {
    constexpr uint16_t kUnclaimed = 0xFFFF;
    int width = std::max(maxLength_, 1);
    lookup_.assign(size_t{1} << width, kUnclaimed);
    lookupMask_ = (1u << width) - 1;
    // Shorter codes first, and in table order within a length: the first claim of a slot is
    // the entry the walk would meet first. A slot already claimed at the code's own value
    // means its whole range is (by a prefix of equal or shorter length), so every slot is
    // written at most once.
    for (int i = 0; i < symbolCount_; ++i) {
        const auto& entry = entries_[i];
        int length = entry.BitLength;
        if (length == 0 || (entry.Code >> length) != 0) continue; // can never match
        if (lookup_[entry.Code] != kUnclaimed) continue;
        uint16_t value = static_cast<uint16_t>(entry.Symbol | (length << 8));
        for (uint32_t slot = entry.Code; slot <= lookupMask_; slot += 1u << length)
            lookup_[slot] = value;
    }
    // No match: symbol 0 after the longest code's bits.
    for (auto& slot : lookup_)
        if (slot == kUnclaimed) slot = static_cast<uint16_t>(width << 8);
}

uint8_t TAbShannonFanoTable::DecodeBitwise(TAbLegacyBitReader& bits) {
    uint32_t accumulated = 0;
    int count = 0, i = 0;
    for (;;) {
        accumulated |= bits.Read(1) << count;
        ++count;
        while (entries_[i].BitLength < count)
            if (++i == symbolCount_) return 0;
        while (entries_[i].BitLength == count) {
            if (entries_[i].Code == accumulated) return entries_[i].Symbol;
            if (++i == symbolCount_) return 0;
        }
    }
}
