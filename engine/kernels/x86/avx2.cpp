// The kernels for AVX2, built with those instructions enabled for this file
// alone and run only where the CPU has them: the vector kernels of
// vector_kernels.h on 256-bit vectors, with the table looked up row by row.
//
// A sample's one-hot word comes from its bin, the level shifted right by
// three, moved to the bottom of its dword by a byte shuffle and used as the
// count of a variable shift of 1. AVX2 has no masked byte loads or stores,
// so a row's last bytes go through a vector-sized buffer.
#include <immintrin.h>

#include <cstring>

#include "engine/kernels/x86/vector_kernels.h"
#include "engine/kernels/x86/layout_kernels.h"

namespace lumaglide::kernels {
namespace {

// 32 bytes of 0xFF, then 32 of zero: firstBytes reads a window of it.
alignas(64) constexpr uint8_t byteRamp[64] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

struct Avx2 {
    using Vector = __m256i;
    using Mask = __m256i;  // 0xFF in the bytes chosen, 0 elsewhere
    static constexpr int bytes = 32;
    static constexpr int holdsTrees = 1;  // sixteen registers

    static Vector zero() { return _mm256_setzero_si256(); }
    static Vector ones() { return _mm256_set1_epi8(-1); }
    static Vector load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vector loadFirst(const uint8_t* p, int n) {
        uint8_t b[bytes] = {};
        std::memcpy(b, p, static_cast<size_t>(n));
        return load(b);
    }
    static void storeFirst(uint8_t* p, Vector v, int n) {
        uint8_t b[bytes];
        store(b, v);
        std::memcpy(p, b, static_cast<size_t>(n));
    }

    static Vector andv(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector orv(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector xorv(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
    static Vector add64(Vector a, Vector b) { return _mm256_add_epi64(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    static Vector andBytes(Vector v, int k) { return andv(v, _mm256_set1_epi8(static_cast<char>(k))); }
    static Vector sub8(Vector v, int k) { return _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(k))); }

    static void csa(Vector& carry, Vector& sum, Vector a, Vector b, Vector c) {
        const Vector u = xorv(a, b);
        sum = xorv(u, c);
        carry = orv(andv(a, b), andv(u, c));
    }
    static uint32_t lanesWithBit(Vector v, int j) {
        const Vector top = _mm256_sllv_epi32(v, _mm256_set1_epi32(31 - j));
        return static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(top)))));
    }

    static Mask allBytes() { return ones(); }
    static Mask firstBytes(int n) { return load(byteRamp + bytes - n); }
    static Mask fourthBytes() { return _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)); }
    static Mask colourBytes(int pixels) { return _mm256_andnot_si256(fourthBytes(), firstBytes(4 * pixels)); }
    static Vector lowest(Vector low, Vector p, Mask m) { return _mm256_min_epu8(low, orv(p, xorv(m, ones()))); }
    static Vector highest(Vector high, Vector p, Mask m) { return _mm256_max_epu8(high, andv(p, m)); }
    static Vector levelSums(Vector p) { return _mm256_sad_epu8(p, zero()); }

    // Per byte: its bin.
    static Vector staged(Vector p) { return andv(_mm256_srli_epi16(p, 3), _mm256_set1_epi8(0x1F)); }
    static Vector oneHot(Vector bins, int b) { return oneBitAt(byteOf(bins, b)); }
    static Vector byteOf(Vector v, int b) {
        const int z = static_cast<int>(0x80808000u);  // the shuffle clears the bytes above
        const Vector pick = _mm256_setr_epi32(z | b, z | (4 + b), z | (8 + b), z | (12 + b), z | b, z | (4 + b),
                                              z | (8 + b), z | (12 + b));
        return _mm256_shuffle_epi8(v, pick);
    }
    static Vector oneBitAt(Vector v) { return _mm256_sllv_epi32(_mm256_set1_epi32(1), v); }
    static Vector min8(Vector v, int k) { return _mm256_min_epu8(v, _mm256_set1_epi8(static_cast<char>(k))); }
    static Vector bitOfByte(Vector v) {
        return _mm256_shuffle_epi8(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16,
                                                    32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0),
                                   v);
    }
    static uint32_t bytesWithBit(Vector v, int j) {
        // Bit j of each byte moved to its top bit, within 16-bit lanes.
        const Vector top = _mm256_sll_epi16(v, _mm_cvtsi32_si128(7 - j));
        return static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(top))));
    }
    static Vector brightest(Vector p) {
        const Vector m = _mm256_max_epu8(_mm256_max_epu8(p, _mm256_srli_epi32(p, 8)), _mm256_srli_epi32(p, 16));
        return andv(m, _mm256_set1_epi32(0xFF));
    }

    static Vector set16(uint16_t k) { return _mm256_set1_epi16(static_cast<short>(k)); }
    static Vector srl16(Vector v, int s) { return _mm256_srl_epi16(v, _mm_cvtsi32_si128(s)); }
    static Vector sll16(Vector v, int s) { return _mm256_sll_epi16(v, _mm_cvtsi32_si128(s)); }
    static Vector min16(Vector a, Vector b) { return _mm256_min_epu16(a, b); }
    static Vector max16(Vector a, Vector b) { return _mm256_max_epu16(a, b); }
    static Vector oneHotOfWord(Vector v, int h, int s) {
        const Vector bin = h == 0 ? andv(_mm256_srl_epi32(v, _mm_cvtsi32_si128(s)), _mm256_set1_epi32(31))
                                  : _mm256_srl_epi32(v, _mm_cvtsi32_si128(16 + s));
        return oneBitAt(bin);
    }
    static Vector widenSums(Vector v) {
        return _mm256_add_epi64(andv(v, _mm256_set1_epi64x(0xFFFFFFFF)), _mm256_srli_epi64(v, 32));
    }
    static Vector sub32(Vector v, int32_t k) { return _mm256_sub_epi32(v, _mm256_set1_epi32(k)); }
    static Vector srl32(Vector v, int s) { return _mm256_srl_epi32(v, _mm_cvtsi32_si128(s)); }
    static Vector set32(int32_t k) { return _mm256_set1_epi32(k); }
    static Vector wordOf(Vector v, int h) {
        return h == 0 ? andv(v, _mm256_set1_epi32(0xFFFF)) : _mm256_srli_epi32(v, 16);
    }
    // The table is read a level at a time: on the CPUs this set runs on, a
    // gather of eight entries costs more than eight loads.
    static constexpr bool levelByLevel16 = true;

    static Vector packBytes(const Vector (&v)[4]) {
        return _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], v[3]));
    }
    static Vector keep(Vector mapped, Vector v, Mask m) { return _mm256_blendv_epi8(mapped, v, m); }
    using Table = RowTable<Avx2>;
    static void loadTable(Table& t, const uint8_t (&table)[256]) { loadRows(t, table); }
    static Vector lookUp(const Table& t, Vector v) { return lookUpRows(t, v); }
    static Vector broadcastRow(const uint8_t* row) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
    }
    static Vector shuffle(Vector row, Vector index) { return _mm256_shuffle_epi8(row, index); }
    static Vector byTopBit(Vector v, Vector low, Vector high) { return _mm256_blendv_epi8(low, high, v); }
};

}  // namespace

extern const KernelSet avx2Kernels;
constexpr KernelSet avx2Kernels = kernelSetOf<Avx2>("avx2", CpuAvx2);

}  // namespace lumaglide::kernels
