// Raw inflate throughput: our decoder (through the decompression frame, so with its CRC-32
// and output buffer) against zlib's raw inflate and libdeflate's decoder, each followed by
// its own CRC-32 over the output, on the same streams.
// Figures are bytes of decompressed output per second.
#include "base/Utilities.h"
#include "unzip/UnzipHelper.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

// 32 MiB, or 33,554,432 bytes, for each corpus. It has to stay a multiple of 8 for Random and
// small enough for the int32_t and uInt sizes passed to the decoders.
constexpr size_t kSize = 32 << 20;

// Concatenates files under a system folder (sorted, so the corpus is reproducible).
std::vector<uint8_t> FromSystem(const char* folder, const std::vector<std::string>& suffixes) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Errors go to ec instead of being thrown. A missing folder yields the end iterator at once,
    // so no file is collected and the corpus becomes kSize zero bytes.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file follows links, so links need their own test; otherwise a library
        // reachable under several names would be read several times.
        if (ec || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        for (const auto& s : suffixes)
            if (it->path().string().ends_with(s)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> data;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
        if (data.size() >= kSize) break;
    }
    while (!data.empty() && data.size() < kSize)
        data.insert(data.end(), data.begin(),
                    data.begin() + std::min(data.size(), kSize - data.size()));
    // The last file read usually overshoots kSize; this cuts the excess so that every corpus has
    // the same length.
    data.resize(kSize);
    return data;
}

std::vector<uint8_t> Random() {
    // The constant seed makes the bytes the same on every run.
    std::mt19937_64 rng(1);
    std::vector<uint8_t> v(kSize);
    for (size_t i = 0; i < kSize; i += 8) {
        uint64_t r = rng();
        std::memcpy(&v[i], &r, 8);
    }
    return v;
}

// One benchmark input: data is the plain bytes, stream the same bytes as raw deflate.
struct TCorpus {
    std::vector<uint8_t> data, stream;
};

// Builds a corpus on first request and keeps it until the process ends, so all decoders read the
// same stream. Callers fetch it before their timed loop, which keeps reading and compressing out
// of the figures. The index must be 0, 1 or 2.
const TCorpus& Corpus(int which) {
    static TCorpus corpora[3];
    TCorpus& c = corpora[which];
    // Empty data means not built yet; a built corpus always holds kSize bytes.
    if (c.data.empty()) {
        c.data = which == 0   ? FromSystem("/usr/include", {".h", ".hpp"})
                 : which == 1 ? FromSystem("/usr/lib/x86_64-linux-gnu", {".so", ".a"})
                              : Random();
        z_stream z{};
        // Negative window bits ask zlib for raw deflate with a 32 KB window and no header or
        // trailer, the form all three decoders are fed.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete.
        // The buffer is trimmed to the real length afterwards.
        c.stream.resize(deflateBound(&z, c.data.size()));
        z.next_in = c.data.data();
        z.avail_in = static_cast<uInt>(c.data.size());
        z.next_out = c.stream.data();
        z.avail_out = static_cast<uInt>(c.stream.size());
        deflate(&z, Z_FINISH);
        c.stream.resize(z.total_out);
        deflateEnd(&z);
    }
    return c;
}

// Indexed by the same number as Corpus, so the order must match the choice made there.
const char* kNames[] = {"text", "binary", "incompressible"};

// The compressed stream, read in place.
class TSpanStream : public TStream {
  public:
    // Keeps a reference, not a copy: the vector must outlive the stream. Corpus entries do, being
    // static.
    explicit TSpanStream(const std::vector<uint8_t>& data) : data_(data) {}
    int32_t Read(void* buffer, int32_t count) override {
        // Clamps to what is left: with 100 bytes, position 90 and a count of 64, it copies 10. At
        // the end it returns 0.
        int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - position_);
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, int origin) override {
        position_ = origin == soBeginning ? offset
                    : origin == soCurrent ? position_ + offset
                                          : static_cast<int64_t>(data_.size()) + offset;
        return position_;
    }

  private:
    const std::vector<uint8_t>& data_;
    int64_t position_ = 0;
};

// Discards output but reports every byte as written, so the decoder carries on while no storage
// cost enters the figures.
class TNullStream : public TStream {
  public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t count) override { return count; }
    int64_t Seek(int64_t, int) override { return 0; }
};

void Ours(benchmark::State& state) {
    const TCorpus& c = Corpus(static_cast<int>(state.range(0)));
    // The CRC register starts at all ones and is left uninverted here; the comparison with
    // Decompress applies the final inversion.
    uint32_t expected = 0xFFFFFFFF;
    Crc32Update(expected, c.data.data(), static_cast<uint32_t>(c.data.size()));
    for (auto _ : state) {
        // Each pass needs a new stream, because the previous pass has read the old one to its end.
        // This setup is timed along with the decoding.
        std::unique_ptr<TStream> in = std::make_unique<TSpanStream>(c.stream);
        TNullStream out;
        TAbUnzipHelper h(in, &out, nullptr);
        h.SetCompressionMethod(8);
        h.SetUncompressedSize(static_cast<int32_t>(c.data.size()));
        if (h.Decompress() != ~expected) state.SkipWithError("wrong CRC");
    }
    // Counts output, not input: 10 iterations give 335,544,320 bytes however small the compressed
    // stream is.
    state.SetBytesProcessed(state.iterations() * c.data.size());
    state.SetLabel(kNames[state.range(0)]);
}

void Zlib(benchmark::State& state) {
    const TCorpus& c = Corpus(static_cast<int>(state.range(0)));
    // Allocated once outside the loop, so the allocation is not timed.
    std::vector<uint8_t> out(c.data.size());
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<uint8_t*>(c.stream.data());
        z.avail_in = static_cast<uInt>(c.stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // Input and output are both given whole, so one call must reach the end of the stream; any
        // other result is a failure.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
        uLong crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
        // Keeps the compiler from dropping a checksum that nothing else reads.
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * c.data.size());
    state.SetLabel(kNames[state.range(0)]);
}

void Libdeflate(benchmark::State& state) {
    const TCorpus& c = Corpus(static_cast<int>(state.range(0)));
    std::vector<uint8_t> out(c.data.size());
    // One decompressor serves all iterations, whereas the zlib benchmark sets up its state on
    // every pass.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        // With a null pointer for the actual size, libdeflate succeeds only if the output fills
        // the buffer exactly, so a short result is reported too.
        if (libdeflate_deflate_decompress(d, c.stream.data(), c.stream.size(), out.data(),
                                          out.size(), nullptr) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        // The same work as ours: the CRC-32 of the output is part of every entry's decoding.
        uint32_t crc = libdeflate_crc32(0, out.data(), out.size());
        benchmark::DoNotOptimize(crc);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * c.data.size());
    state.SetLabel(kNames[state.range(0)]);
}

// The CRC-32 our frame computes over the output: part of every figure of Ours.
void OurCrc32(benchmark::State& state) {
    const TCorpus& c = Corpus(0);
    for (auto _ : state) {
        // Only the time matters here, so the final inversion is left out.
        uint32_t crc = 0xFFFFFFFF;
        Crc32Update(crc, c.data.data(), static_cast<uint32_t>(c.data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * c.data.size());
}

// libdeflate's CRC-32 on the same bytes: part of every figure of Libdeflate.
void LibdeflateCrc32(benchmark::State& state) {
    const TCorpus& c = Corpus(0);
    for (auto _ : state) {
        uint32_t crc = libdeflate_crc32(0, c.data.data(), c.data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * c.data.size());
}

} // namespace

// DenseRange(0, 2) runs each decoder with 0, 1 and 2. Another corpus would need a larger array in
// Corpus, a further name in kNames and wider ranges here.
BENCHMARK(Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Zlib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Libdeflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(OurCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(LibdeflateCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
