// Bit input of methods 1 to 6 with look-ahead, over the frame's own bit state.
//
// The reader keeps up to 64 bits of its own, refilled 8 bytes at a time while the frame's
// input buffer holds at least 8 unread bytes, then byte by byte up to its end. Only when
// the buffer cannot supply a read does ReadBits do the work, so refills, the end of the
// input (InputEnded) and read errors happen at exactly the bit where ReadBits alone would
// meet them.
//
// The frame's state (input position, CurrentByte, ByteBitsLeft) is brought up to date by
// Sync, before every ReadBits and when the reader goes away; it then has the one form
// ReadBits leaves: CurrentByte holds the ByteBitsLeft (0..7) unread bits of the current
// byte in its low bits, zeros above.
#pragma once

#include "unzip/UnzipHelper.h"

#include <cstdint>
#include <cstring>

class TAbLegacyBitReader {
  public:
    explicit TAbLegacyBitReader(TAbUnzipHelper& helper) : h_(helper) { Load(); }
    ~TAbLegacyBitReader() { Sync(); }
    TAbLegacyBitReader(const TAbLegacyBitReader&) = delete;
    TAbLegacyBitReader& operator=(const TAbLegacyBitReader&) = delete;

    // Makes at least count (at most 32) bits visible to Peek without the frame; false when
    // the input buffer runs out first.
    bool Fill(int count) {
        if (count_ >= count) return true;
        if (end_ - next_ >= 8) {
            uint64_t word;
            std::memcpy(&word, next_, sizeof word);
            // Bits above count_ are the next unread ones, so or-ing them in again is harmless.
            bits_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return true;
        }
        while (count_ <= 56 && next_ < end_) {
            bits_ |= uint64_t{*next_++} << count_;
            count_ += 8;
        }
        return count_ >= count;
    }

    // The visible bits, first bit in bit 0; only the low ones Fill promised are meaningful.
    uint64_t Peek() const { return bits_; }

    // Drops count bits seen by Peek.
    void Consume(int count) {
        bits_ >>= count;
        count_ -= count;
    }

    // The next count (1..16) bits, first bit in bit 0.
    uint32_t Read(int count) {
        if (!Fill(count)) return ReadThroughFrame(count);
        uint32_t value = static_cast<uint32_t>(bits_) & ((1u << count) - 1);
        Consume(count);
        return value;
    }

    // Writes the reader's position back into the frame's state.
    void Sync() {
        int partial = count_ & 7;
        h_.run_.Input.MoveTo(next_ - (count_ >> 3));
        h_.run_.CurrentByte = static_cast<uint8_t>(bits_ & ((1u << partial) - 1));
        h_.run_.ByteBitsLeft = static_cast<uint8_t>(partial);
    }

    TAbUnzipHelper& Helper() { return h_; }

  private:
    uint32_t ReadThroughFrame(int count) {
        Sync();
        auto value = static_cast<uint32_t>(h_.ReadBits(static_cast<uint8_t>(count)));
        Load();
        return value;
    }

    void Load() {
        bits_ = h_.CurrentByte();
        count_ = h_.run_.ByteBitsLeft;
        next_ = h_.run_.Input.Data();
        end_ = next_ + h_.run_.Input.Available();
    }

    TAbUnzipHelper& h_;
    uint64_t bits_ = 0;
    int count_ = 0;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
};
