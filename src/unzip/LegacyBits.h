// Bit input of methods 1 to 6 with look-ahead, over the frame's own bit state.
//
// While the frame's input buffer still holds two unread bytes, bits are taken straight from
// it (at least 16 bits are then visible: the ByteBitsLeft bits of CurrentByte and the two
// bytes). Otherwise ReadBits does the work, so refills, the end of the input (InputEnded)
// and read errors happen at exactly the bit where ReadBits alone would meet them.
//
// Between calls the frame's state has one form, whichever path last ran: CurrentByte holds
// the ByteBitsLeft (0..7) unread bits of the current byte in its low bits, zeros above.
#pragma once

#include "unzip/UnzipHelper.h"

#include <cstdint>

class TAbLegacyBitReader {
  public:
    explicit TAbLegacyBitReader(TAbUnzipHelper& helper) : h_(helper) {}

    // True when Peek16 and Consume may be used for up to 16 bits.
    bool CanPeek() const { return h_.Input.Available() >= 2; }

    // The next 16 bits, first bit in bit 0; only after CanPeek().
    uint32_t Peek16() const {
        const uint8_t* next = h_.Input.Data();
        uint32_t following = next[0] | (uint32_t{next[1]} << 8);
        return h_.CurrentByte | (following << h_.ByteBitsLeft);
    }

    // Drops count (at most 16) bits seen by Peek16.
    void Consume(int count) {
        if (count < h_.ByteBitsLeft) {
            h_.CurrentByte = static_cast<uint8_t>(h_.CurrentByte >> count);
            h_.ByteBitsLeft = static_cast<uint8_t>(h_.ByteBitsLeft - count);
            return;
        }
        int rest = count - h_.ByteBitsLeft;
        h_.Input.Advance(rest >> 3);
        rest &= 7;
        if (rest == 0) {
            h_.CurrentByte = 0;
            h_.ByteBitsLeft = 0;
            return;
        }
        h_.CurrentByte = static_cast<uint8_t>(h_.Input.Next() >> rest);
        h_.ByteBitsLeft = static_cast<uint8_t>(8 - rest);
    }

    // The next count (1..16) bits, first bit in bit 0.
    uint32_t Read(int count) {
        if (!CanPeek()) return static_cast<uint32_t>(h_.ReadBits(static_cast<uint8_t>(count)));
        uint32_t value = Peek16() & ((1u << count) - 1);
        Consume(count);
        return value;
    }

    TAbUnzipHelper& Helper() { return h_; }

  private:
    TAbUnzipHelper& h_;
};
