// CRC-32 (reflected 0xEDB88320) for the zip engine: table lookups everywhere, and on x86-64
// with carry-less multiplication a folding path chosen at run time (in 256- or 512-bit
// registers where the processor multiplies those), so the build needs no special flags and
// the program still runs on any x86-64.
#include "base/Crc32Internal.h"
#include "base/Utilities.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SKARNVEIL_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Slicing-by-8: table[k][n] is the register after n was shifted through, followed by k
// zero bytes. Same results as one lookup per byte, eight bytes per step.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlicingTables() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = MakeCrcTable();
    for (int k = 1; k < 8; ++k)
        for (int n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

constexpr auto kSlicing = MakeSlicingTables();

#ifdef SKARNVEIL_CRC32_CLMUL

// Folding constants. In the reflected layout bit i of a w-bit value stands for x^(w-1-i); a
// 128-bit lane holds the message bytes in order. The carry-less product of two reflected
// 64-bit values, read as a reflected 128-bit value, comes out multiplied by x, so the
// constant for x^n is x^(n-1) mod P: the reflected 32-bit residue in the upper half of the
// 64 bits. Checked at authoring time against plain (non-reflected) polynomial arithmetic
// modulo 0x104C11DB7.
constexpr uint32_t XPowerModP(int n) {
    uint32_t v = 0x80000000u; // x^0
    for (int i = 0; i < n; ++i) v = (v & 1) ? (v >> 1) ^ kPolynomial : v >> 1;
    return v;
}

constexpr uint64_t FoldConstant(int n) {
    return static_cast<uint64_t>(XPowerModP(n - 1)) << 32;
}

// A lane's first 8 bytes carry degrees 127..64, its last 8 bytes 63..0. Moving a lane
// forward by d bits multiplies the first half by x^(d+64) and the second by x^d.
constexpr uint64_t kFold2048High = FoldConstant(2048 + 64);
constexpr uint64_t kFold2048Low = FoldConstant(2048);
constexpr uint64_t kFold1024High = FoldConstant(1024 + 64);
constexpr uint64_t kFold1024Low = FoldConstant(1024);
constexpr uint64_t kFold512High = FoldConstant(512 + 64);
constexpr uint64_t kFold512Low = FoldConstant(512);
constexpr uint64_t kFold256High = FoldConstant(256 + 64);
constexpr uint64_t kFold256Low = FoldConstant(256);
constexpr uint64_t kFold128High = FoldConstant(128 + 64);
constexpr uint64_t kFold128Low = FoldConstant(128);
static_assert(kFold512High == 0x653d982200000000u && kFold512Low == 0xcad38e8f00000000u);
static_assert(kFold128High == 0x65673b4600000000u && kFold128Low == 0x9ba54c6f00000000u);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i constants,
                                                             __m128i next) {
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds what is left after a 128-bit remainder x into it 16 bytes at a time; the remainder's
// CRC from zero is the CRC so far, so the table finishes it and the last bytes.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishFrom128(__m128i x, const uint8_t* p,
                                                                size_t count) {
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
    while (count >= 16) {
        x = Fold(x, by128, Load(p));
        p += 16;
        count -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return Crc32UpdateTable(Crc32UpdateTable(0, rest, 16), p, count);
}

// Needs count >= 64. The crc goes into the first four bytes, so the whole message is then
// one polynomial; folding keeps a 128-bit remainder congruent to everything read so far.
__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateClmul(uint32_t crc, const uint8_t* p,
                                                              size_t count) {
    const __m128i by512 =
        _mm_set_epi64x(static_cast<long long>(kFold512Low), static_cast<long long>(kFold512High));
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = Load(p + 16);
    __m128i x2 = Load(p + 32);
    __m128i x3 = Load(p + 48);
    p += 64;
    count -= 64;
    // Four independent lanes hide the multiplier's latency.
    while (count >= 64) {
        x0 = Fold(x0, by512, Load(p));
        x1 = Fold(x1, by512, Load(p + 16));
        x2 = Fold(x2, by512, Load(p + 32));
        x3 = Fold(x3, by512, Load(p + 48));
        p += 64;
        count -= 64;
    }
    return FinishFrom128(Fold(Fold(Fold(x0, by128, x1), by128, x2), by128, x3), p, count);
}

// The same folding two lanes at a time in 256-bit registers, and four at a time in
// 512-bit ones: two or four times the bytes per multiply.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) inline __m256i
Fold2(__m256i lanes, __m256i constants, __m256i next) {
    __m256i high = _mm256_clmulepi64_epi128(lanes, constants, 0x00);
    __m256i low = _mm256_clmulepi64_epi128(lanes, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(high, low), next);
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i Fold4(__m512i lanes, __m512i constants,
                                                                   __m512i next) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                                     _mm512_clmulepi64_epi128(lanes, constants, 0x11), next, 0x96);
}

__attribute__((target("avx2"))) inline __m256i Load2(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx512f"))) inline __m512i Load4(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

template <class T> T Lanes(uint64_t high, uint64_t low);

template <>
__attribute__((target("avx2"))) inline __m256i Lanes<__m256i>(uint64_t high, uint64_t low) {
    const auto h = static_cast<long long>(high), l = static_cast<long long>(low);
    return _mm256_set_epi64x(l, h, l, h);
}

template <>
__attribute__((target("avx512f"))) inline __m512i Lanes<__m512i>(uint64_t high, uint64_t low) {
    const auto h = static_cast<long long>(high), l = static_cast<long long>(low);
    return _mm512_set_epi64(l, h, l, h, l, h, l, h);
}

// Folds what is left after a 256-bit remainder x into it 32 bytes at a time, then goes on
// in 128 bits.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) uint32_t
FinishFrom256(__m256i x, const uint8_t* p, size_t count) {
    const __m256i by256 = Lanes<__m256i>(kFold256High, kFold256Low);
    while (count >= 32) {
        x = Fold2(x, by256, Load2(p));
        p += 32;
        count -= 32;
    }
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
    return FinishFrom128(Fold(_mm256_castsi256_si128(x), by128, _mm256_extracti128_si256(x, 1)),
                         p, count);
}

// Needs count >= 128.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) uint32_t
UpdateClmul256(uint32_t crc, const uint8_t* p, size_t count) {
    const __m256i by1024 = Lanes<__m256i>(kFold1024High, kFold1024Low);
    const __m256i by256 = Lanes<__m256i>(kFold256High, kFold256Low);
    __m256i x0 = _mm256_xor_si256(Load2(p),
                                  _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i x1 = Load2(p + 32);
    __m256i x2 = Load2(p + 64);
    __m256i x3 = Load2(p + 96);
    p += 128;
    count -= 128;
    while (count >= 128) {
        x0 = Fold2(x0, by1024, Load2(p));
        x1 = Fold2(x1, by1024, Load2(p + 32));
        x2 = Fold2(x2, by1024, Load2(p + 64));
        x3 = Fold2(x3, by1024, Load2(p + 96));
        p += 128;
        count -= 128;
    }
    return FinishFrom256(Fold2(Fold2(Fold2(x0, by256, x1), by256, x2), by256, x3), p, count);
}

// Needs count >= 256.
__attribute__((target("avx512f,avx2,pclmul,vpclmulqdq"))) uint32_t
UpdateClmul512(uint32_t crc, const uint8_t* p, size_t count) {
    const __m512i by2048 = Lanes<__m512i>(kFold2048High, kFold2048Low);
    const __m512i by512 = Lanes<__m512i>(kFold512High, kFold512Low);
    __m512i x0 = _mm512_xor_si512(Load4(p), _mm512_maskz_set1_epi32(1, static_cast<int>(crc)));
    __m512i x1 = Load4(p + 64);
    __m512i x2 = Load4(p + 128);
    __m512i x3 = Load4(p + 192);
    p += 256;
    count -= 256;
    while (count >= 256) {
        x0 = Fold4(x0, by2048, Load4(p));
        x1 = Fold4(x1, by2048, Load4(p + 64));
        x2 = Fold4(x2, by2048, Load4(p + 128));
        x3 = Fold4(x3, by2048, Load4(p + 192));
        p += 256;
        count -= 256;
    }
    const __m512i x = Fold4(Fold4(Fold4(x0, by512, x1), by512, x2), by512, x3);
    const __m256i by256 = Lanes<__m256i>(kFold256High, kFold256Low);
    return FinishFrom256(Fold2(_mm512_maskz_extracti64x4_epi64(0xFF, x, 0), by256,
                               _mm512_maskz_extracti64x4_epi64(0xFF, x, 1)),
                         p, count);
}

bool HasClmul256() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") &&
               __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

bool HasClmul512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return HasClmul256() && __builtin_cpu_supports("avx512f");
    }();
    return has;
}

bool HasClmul() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

#endif

} // namespace

const std::array<uint32_t, 256> kCrc32Table = kSlicing[0];

uint32_t Crc32UpdateTable(uint32_t c, const uint8_t* p, size_t count) {
    while (count >= 8) {
        uint32_t lo = c ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        c = kSlicing[7][lo & 0xFF] ^ kSlicing[6][(lo >> 8) & 0xFF] ^
            kSlicing[5][(lo >> 16) & 0xFF] ^ kSlicing[4][lo >> 24] ^ kSlicing[3][p[4]] ^
            kSlicing[2][p[5]] ^ kSlicing[1][p[6]] ^ kSlicing[0][p[7]];
        p += 8;
        count -= 8;
    }
    while (count--) c = kSlicing[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

bool Crc32FastPathAvailable() {
#ifdef SKARNVEIL_CRC32_CLMUL
    return HasClmul();
#else
    return false;
#endif
}

uint32_t Crc32UpdateFolding(uint32_t crc, const uint8_t* p, size_t count) {
#ifdef SKARNVEIL_CRC32_CLMUL
    // Below 64 bytes the setup and the 16-byte finish cost more than the table.
    if (count >= 64) return UpdateClmul(crc, p, count);
#endif
    return Crc32UpdateTable(crc, p, count);
}

TWideFolding Crc32WidestFolding() {
#ifdef SKARNVEIL_CRC32_CLMUL
    return HasClmul512()   ? TWideFolding::Bits512
           : HasClmul256() ? TWideFolding::Bits256
                           : TWideFolding::None;
#else
    return TWideFolding::None;
#endif
}

uint32_t Crc32UpdateWideFolding(TWideFolding width, uint32_t crc, const uint8_t* p, size_t count) {
#ifdef SKARNVEIL_CRC32_CLMUL
    // Below these the lanes are not filled often enough to pay for their setup.
    if (width == TWideFolding::Bits512 && count >= 1024) return UpdateClmul512(crc, p, count);
    if (width != TWideFolding::None && count >= 256) return UpdateClmul256(crc, p, count);
#endif
    (void)width;
    return Crc32UpdateFolding(crc, p, count);
}

void Crc32Update(uint32_t& crc, const void* buffer, uint32_t count) {
    static const TWideFolding wide = Crc32WidestFolding();
    const auto* p = static_cast<const uint8_t*>(buffer);
    crc = wide != TWideFolding::None ? Crc32UpdateWideFolding(wide, crc, p, count)
          : Crc32FastPathAvailable() ? Crc32UpdateFolding(crc, p, count)
                                     : Crc32UpdateTable(crc, p, count);
}

uint32_t Crc32Step(uint8_t byte, uint32_t crc) {
    return kSlicing[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
