// Builds compressed test streams bit by bit, least significant bit first, as deflate and
// the old methods read them. Format-specific writers derive from it and keep chaining.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

template <class TSelf>
class TBitWriterBase {
  public:
    // The low n bits of value, lowest first.
    TSelf& Bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) Bit((value >> i) & 1);
        return Self();
    }
    // A code written down highest bit first (Huffman and Shannon-Fano codes).
    TSelf& Code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) Bit((code >> i) & 1);
        return Self();
    }
    TSelf& PutBytes(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) Bits(b, 8);
        return Self();
    }
    // Zero bits up to the next byte boundary.
    TSelf& Align() {
        while (count_ % 8) Bit(0);
        return Self();
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

  private:
    TSelf& Self() { return static_cast<TSelf&>(*this); }
    void Bit(uint32_t b) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(b << (count_ % 8));
        ++count_;
    }
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

class TBitWriter final : public TBitWriterBase<TBitWriter> {};

} // namespace testing_support
