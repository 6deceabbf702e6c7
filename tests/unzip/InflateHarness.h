// Drives inflate through the decompression frame for tests and records what the outside
// sees: reads of the input, writes to the destination, progress events and the result.
#pragma once

#include "base/Exceptions.h"
#include "unzip/UnzipHelper.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace inflate_harness {

// One observable event: "R<n>" a read of n bytes, "W<n>" a write, "P<p>" progress.
using TTrace = std::vector<std::string>;

class TTracedInput : public TMemoryStream {
  public:
    explicit TTracedInput(TTrace* trace) : trace_(trace) {}
    int32_t Read(void* buffer, int32_t count) override {
        int32_t n = TMemoryStream::Read(buffer, count);
        if (trace_) trace_->push_back("R" + std::to_string(n));
        return n;
    }

  private:
    TTrace* trace_;
};

class TTracedOutput : public TMemoryStream {
  public:
    explicit TTracedOutput(TTrace* trace) : trace_(trace) {}
    int32_t Write(const void* buffer, int32_t count) override {
        if (trace_) trace_->push_back("W" + std::to_string(count));
        return TMemoryStream::Write(buffer, count);
    }

  private:
    TTrace* trace_;
};

struct TResult {
    std::vector<uint8_t> output;
    uint32_t crc = 0;
    int32_t error = 0; // ErrorCode of the engine exception, 0 for none
    TTrace trace;
};

struct TOptions {
    int32_t uncompressedSize = -1; // -1: the size of the expected output is not known
    int abortAtProgress = -1;      // the progress handler answers Abort at this call
    bool trace = true;
    uint8_t method = 8;            // 9: the 64 KB variant
    int32_t compressedSize = -1;   // -1: the stream's size; larger: reads past it fail
};

// Runs `decompressor` in the frame (null: the frame's own Decompress with the method of
// the options) on `stream`.
inline TResult RunInflate(const std::vector<uint8_t>& stream, const TOptions& options,
                          const TAbDecompressor& decompressor = nullptr) {
    TResult result;
    TTrace* trace = options.trace ? &result.trace : nullptr;
    auto input = std::make_unique<TTracedInput>(trace);
    input->Data() = stream;
    std::unique_ptr<TStream> in = std::move(input);
    TTracedOutput out(trace);
    TAbUnzipHelper h(in, &out, nullptr);
    h.SetCompressionMethod(options.method);
    h.SetCompressedSize(options.compressedSize >= 0 ? options.compressedSize
                                                    : static_cast<int32_t>(stream.size()));
    h.SetUncompressedSize(options.uncompressedSize);
    int calls = 0;
    h.SetProgressHandler([&](uint8_t p, bool& abort) {
        if (trace) trace->push_back("P" + std::to_string(p));
        if (calls++ == options.abortAtProgress) abort = true;
    });
    try {
        result.crc = decompressor ? h.DecompressWith(decompressor) : h.Decompress();
    } catch (const EAbException& e) { result.error = e.ErrorCode; }
    result.output = out.Data();
    return result;
}

} // namespace inflate_harness

// A stream damaged in one of four ways chosen by k: cut anywhere, one bit flipped, 20
// bytes overwritten, or its last few bytes cut. Never empty unless cut to nothing.
inline std::vector<uint8_t> Damaged(std::vector<uint8_t> data, int k, std::mt19937& rng) {
    switch (k % 4) {
    case 0: data.resize(rng() % (data.size() + 1)); break;
    case 1: data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
    case 2:
        for (int j = 0; j < 20; ++j) data[rng() % data.size()] = static_cast<uint8_t>(rng());
        break;
    case 3: data.resize(std::max<size_t>(1, data.size() - 1 - rng() % 8)); break;
    }
    return data;
}
