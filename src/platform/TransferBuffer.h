// Blocks of memory through which file data passes: the buffers of file streams and the
// blocks of a straight copy. A block of this size is returned to the system when freed, so
// a fresh one is fresh pages on every first touch; extracting many files would pay that
// fault cost per file, more than the copy itself. Freed blocks are kept for reuse instead,
// a few at most, shared by all threads.
#pragma once

#include <cstddef>
#include <cstdint>

class TTransferBuffer {
  public:
    static constexpr size_t kSize = 256 * 1024;

    TTransferBuffer() = default;
    ~TTransferBuffer();
    TTransferBuffer(TTransferBuffer&& other) noexcept : block_(other.block_) {
        other.block_ = nullptr;
    }
    TTransferBuffer& operator=(TTransferBuffer&& other) noexcept;
    TTransferBuffer(const TTransferBuffer&) = delete;
    TTransferBuffer& operator=(const TTransferBuffer&) = delete;

    // kSize bytes, taken on first use.
    uint8_t* Data();
    // Gives the block back for reuse; the next Data() takes one again.
    void Release() noexcept;

  private:
    uint8_t* block_ = nullptr;
};
