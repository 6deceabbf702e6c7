#include "unzip/methods/ShannonFano.h"

#include "base/Utilities.h"

#include <algorithm>
#include <array>

TAbShannonFanoTable::TAbShannonFanoTable(int16_t symbolCount) : symbolCount_(symbolCount) {}

bool TAbShannonFanoTable::Build(TAbLegacyBitReader& bits, bool withLookup) {
    std::array<uint8_t, 256> description;
    const size_t count = bits.Read(8) + 1;
    for (size_t i = 0; i < count; ++i) description[i] = static_cast<uint8_t>(bits.Read(8));
    return BuildFrom(std::span(description.data(), count), withLookup);
}

bool TAbShannonFanoTable::BuildFromDescription(const std::vector<uint8_t>& description,
                                               bool withLookup) {
    return BuildFrom(description, withLookup);
}

bool TAbShannonFanoTable::BuildFrom(std::span<const uint8_t> description, bool withLookup) {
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
    // By length, then by symbol: the entries come in symbol order, so a stable counting
    // sort by length gives it.
    std::array<int, 18> start{};
    for (int i = 0; i < symbolCount_; ++i) ++start[entries_[i].BitLength + 1];
    for (size_t length = 1; length < start.size(); ++length) start[length] += start[length - 1];
    std::array<TAbShannonFanoEntry, 256> sorted;
    for (int i = 0; i < symbolCount_; ++i) sorted[start[entries_[i].BitLength]++] = entries_[i];
    std::copy(sorted.begin(), sorted.begin() + symbolCount_, entries_.begin());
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

namespace {

bool CanMatch(const TAbShannonFanoEntry& entry) {
    // Codes made in 16-bit arithmetic can carry bits above their length: no run of that
    // many bits ever equals them.
    return entry.BitLength != 0 && (entry.Code >> entry.BitLength) == 0;
}

} // namespace

void TAbShannonFanoTable::ClaimSlots(uint32_t base, uint32_t width, uint32_t index, int step,
                                     uint32_t value) {
    // Codes come shorter first, and in table order within a length: the first claim of a
    // slot is the entry the walk would meet first. A slot already claimed at the code's own
    // value means its whole range is (by a prefix of equal or shorter length), so every
    // slot is written at most once.
    if (lookup_[base + index] != kUnclaimed) return;
    for (uint32_t slot = index; slot < (1u << width); slot += 1u << step)
        lookup_[base + slot] = value;
}

void TAbShannonFanoTable::BuildLookup() {
    const int width = std::max(maxLength_, 1);
    rootBits_ = std::min(width, kRootBits);
    rootMask_ = (1u << rootBits_) - 1;
    lookup_.assign(size_t{1} << rootBits_, kUnclaimed);
    auto leaf = [](const TAbShannonFanoEntry& e) {
        return static_cast<uint32_t>(e.Symbol) << kSymbolShift | e.BitLength;
    };
    for (int i = 0; i < symbolCount_; ++i) {
        const auto& e = entries_[i];
        if (CanMatch(e) && e.BitLength <= rootBits_)
            ClaimSlots(0, static_cast<uint32_t>(rootBits_), e.Code, e.BitLength, leaf(e));
    }
    // A sub-table per root value that longer codes start with, unless a short code already
    // took that value; as wide as the longest of those codes needs.
    std::array<uint8_t, 1u << kRootBits> subWidth{};
    for (int i = 0; i < symbolCount_; ++i) {
        const auto& e = entries_[i];
        if (!CanMatch(e) || e.BitLength <= rootBits_) continue;
        uint32_t root = e.Code & rootMask_;
        if (lookup_[root] != kUnclaimed) continue;
        subWidth[root] = std::max(subWidth[root], static_cast<uint8_t>(e.BitLength - rootBits_));
    }
    size_t size = lookup_.size();
    for (uint32_t root = 0; root <= rootMask_; ++root) {
        if (subWidth[root] == 0) continue;
        lookup_[root] = static_cast<uint32_t>(size) << kLinkShift | kLink | subWidth[root];
        size += size_t{1} << subWidth[root];
    }
    lookup_.resize(size, kUnclaimed);
    for (int i = 0; i < symbolCount_; ++i) {
        const auto& e = entries_[i];
        if (!CanMatch(e) || e.BitLength <= rootBits_) continue;
        uint32_t link = lookup_[e.Code & rootMask_];
        if ((link & kLink) == 0) continue; // behind a shorter code: never decoded
        ClaimSlots(link >> kLinkShift, link & kLengthMask, static_cast<uint32_t>(e.Code) >> rootBits_,
                   e.BitLength - rootBits_, leaf(e));
    }
    // No match: symbol 0 after the longest code's bits.
    for (auto& slot : lookup_)
        if (slot == kUnclaimed) slot = static_cast<uint32_t>(width);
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
