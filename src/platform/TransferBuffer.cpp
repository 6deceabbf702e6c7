/*
 * Hands out blocks of one size from a list of spares guarded by a mutex. Data takes a spare or
 * allocates a block; Release, which the destructor and move assignment also run, lists the block
 * again or frees it when the list is full.
 */
#include "platform/TransferBuffer.h"

#include <mutex>
#include <vector>

namespace {

// Enough for every stream the decoding threads hold at once; more would only hold memory.
constexpr size_t kMostSpares = 16;

struct TSpares {
    std::mutex lock;
    std::vector<uint8_t*> blocks;
    ~TSpares() {
        for (uint8_t* block : blocks) delete[] block;
    }
};

TSpares& Spares() {
    static TSpares spares;
    return spares;
}

} // namespace

TTransferBuffer::~TTransferBuffer() {
    Release();
}

TTransferBuffer& TTransferBuffer::operator=(TTransferBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

uint8_t* TTransferBuffer::Data() {
    if (block_) return block_;
    {
        TSpares& spares = Spares();
        std::lock_guard guard(spares.lock);
        if (!spares.blocks.empty()) {
            block_ = spares.blocks.back();
            spares.blocks.pop_back();
            return block_;
        }
    }
    // Allocated after the lock is dropped, so other threads need not wait. The bytes are
    // uninitialised, just as a reused block holds old data.
    block_ = new uint8_t[kSize];
    return block_;
}

void TTransferBuffer::Release() noexcept {
    if (!block_) return;
    uint8_t* block = block_;
    // Cleared first, so a second Release returns at once and cannot list the block twice.
    block_ = nullptr;
    TSpares& spares = Spares();
    {
        std::lock_guard guard(spares.lock);
        if (spares.blocks.size() < kMostSpares) {
            spares.blocks.push_back(block);
            return;
        }
    }
    delete[] block;
}
