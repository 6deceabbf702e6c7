// CRC-32 throughput of Crc32Update at a few buffer sizes, of its table path alone, and of
// zlib's and libdeflate's CRC-32 on the same buffers as peers. Figures are bytes hashed per
// second.
#include "base/Crc32Internal.h"
#include "base/Utilities.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The megabyte is filled on the first call and kept in a function-local static, so the benchmarks
// hash the same bytes and the pointer stays valid. The fixed seed makes the bytes repeat from run
// to run.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        std::mt19937_64 rng(7);
        std::vector<uint8_t> v(1 << 20);
        // Eight bytes are copied per step, which fits only because 1 << 20 is a multiple of 8.
        for (size_t i = 0; i < v.size(); i += 8) {
            uint64_t r = rng();
            std::memcpy(&v[i], &r, 8);
        }
        return v;
    }();
    return data;
}

void Ours(benchmark::State& state) {
    const uint8_t* p = Data().data();
    const auto n = static_cast<uint32_t>(state.range(0));
    // Crc32Update changes crc in place, and the value is carried into the next iteration, so each
    // pass depends on the one before.
    uint32_t crc = 0xFFFFFFFF;
    for (auto _ : state) {
        Crc32Update(crc, p, n);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void Table(benchmark::State& state) {
    const uint8_t* p = Data().data();
    const auto n = static_cast<size_t>(state.range(0));
    uint32_t crc = 0xFFFFFFFF;
    for (auto _ : state) {
        crc = Crc32UpdateTable(crc, p, n);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void Zlib(benchmark::State& state) {
    const uint8_t* p = Data().data();
    const auto n = static_cast<uInt>(state.range(0));
    // zlib takes and returns the finished CRC, whose starting value is 0, not the 0xFFFFFFFF
    // register that Ours and Table begin with.
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(crc, p, n);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void Libdeflate(benchmark::State& state) {
    const uint8_t* p = Data().data();
    const auto n = static_cast<size_t>(state.range(0));
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = libdeflate_crc32(crc, p, n);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * n);
}

} // namespace

// The largest size, 1 << 20, is the whole of Data(). A larger argument would read past its end, so
// the buffer has to grow with it.
BENCHMARK(Ours)->Arg(16)->Arg(64)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(Table)->Arg(16)->Arg(64)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(Zlib)->Arg(16)->Arg(64)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(Libdeflate)->Arg(16)->Arg(64)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK_MAIN();
