// The vector operations of vector_kernels.h on 512-bit vectors with AVX-512
// F and BW, shared by the two AVX-512 sets, which differ only in how they
// look the table up. Row ends use masked loads and stores, so no byte beyond
// a row is read or written.
//
// A sample's one-hot word comes from a variable rotate: the dword is shifted
// so that the bin of the byte wanted lies in its low five bits, and 1 rotated
// left by it (a rotate reads only those five bits) is 1 << bin. A rotate
// costs half of the two-table permute that would pick 1 << bin from 32 words.
//
// Internal linkage only, like vector_kernels.h; only the AVX-512 files include it.
#pragma once

// GCC 12's own masked shifts read an undefined vector on purpose and warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "engine/kernels/x86/vector_kernels.h"

namespace lumaglide::kernels {
namespace {

struct Avx512 {
    using Vector = __m512i;
    using Mask = __mmask64;  // bit i chooses byte i
    static constexpr int bytes = 64;
    static constexpr int holdsTrees = 4;  // thirty-two registers
    static constexpr bool levelByLevel16 = false;  // the table is looked up in vectors

    static Vector zero() { return _mm512_setzero_si512(); }
    static Vector ones() { return _mm512_set1_epi8(-1); }
    static Vector load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static void store(uint8_t* p, Vector v) { _mm512_storeu_si512(p, v); }
    static Vector loadFirst(const uint8_t* p, int n) { return _mm512_maskz_loadu_epi8(firstBytes(n), p); }
    static void storeFirst(uint8_t* p, Vector v, int n) { _mm512_mask_storeu_epi8(p, firstBytes(n), v); }

    static Vector andv(Vector a, Vector b) { return _mm512_and_si512(a, b); }
    static Vector orv(Vector a, Vector b) { return _mm512_or_si512(a, b); }
    static Vector xorv(Vector a, Vector b) { return _mm512_xor_si512(a, b); }
    static Vector add64(Vector a, Vector b) { return _mm512_add_epi64(a, b); }
    static Vector add32(Vector a, Vector b) { return _mm512_add_epi32(a, b); }
    static Vector andBytes(Vector v, int k) { return andv(v, _mm512_set1_epi8(static_cast<char>(k))); }
    static Vector sub8(Vector v, int k) { return _mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(k))); }

    static void csa(Vector& carry, Vector& sum, Vector a, Vector b, Vector c) {
        sum = _mm512_ternarylogic_epi32(a, b, c, 0x96);    // a ^ b ^ c
        carry = _mm512_ternarylogic_epi32(a, b, c, 0xE8);  // at least two of a, b, c
    }
    static uint32_t lanesWithBit(Vector v, int j) {
        const __mmask16 set = _mm512_test_epi32_mask(v, _mm512_set1_epi32(static_cast<int32_t>(1u << j)));
        return static_cast<uint32_t>(__builtin_popcount(_cvtmask16_u32(set)));
    }

    static Mask allBytes() { return ~Mask{0}; }
    static Mask firstBytes(int n) { return n >= bytes ? allBytes() : (Mask{1} << n) - 1; }
    static Mask fourthBytes() { return 0x8888888888888888u; }
    static Mask colourBytes(int pixels) { return ~fourthBytes() & firstBytes(4 * pixels); }
    static Vector lowest(Vector low, Vector p, Mask m) { return _mm512_mask_min_epu8(low, m, low, p); }
    static Vector highest(Vector high, Vector p, Mask m) { return _mm512_mask_max_epu8(high, m, high, p); }
    static Vector levelSums(Vector p) { return _mm512_sad_epu8(p, zero()); }

    static Vector staged(Vector p) { return p; }
    static Vector oneHot(Vector samples, int b) { return rotatedOne(_mm512_srli_epi32(samples, 3 + 8 * b)); }
    // Per dword, 1 << (its low five bits).
    static Vector rotatedOne(Vector v) { return _mm512_rolv_epi32(_mm512_set1_epi32(1), v); }
    static Vector min8(Vector v, int k) { return _mm512_min_epu8(v, _mm512_set1_epi8(static_cast<char>(k))); }
    static Vector bitOfByte(Vector v) {
        const __m128i row = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
        return _mm512_shuffle_epi8(_mm512_broadcast_i32x4(row), v);
    }
    static uint32_t bytesWithBit(Vector v, int j) {
        const __mmask64 set = _mm512_test_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(1 << j)));
        return static_cast<uint32_t>(__builtin_popcountll(_cvtmask64_u64(set)));
    }
    // Byte 0 of max(p, p >> 8) is max(B, G), byte 1 max(G, R); their max
    // lands in byte 0, the rest of every dword is cleared.
    static Vector brightest(Vector p) {
        const Vector pairs = _mm512_max_epu8(p, _mm512_srli_epi32(p, 8));
        return _mm512_maskz_max_epu8(0x1111111111111111u, pairs, _mm512_srli_epi32(pairs, 8));
    }

    static Vector set16(uint16_t k) { return _mm512_set1_epi16(static_cast<short>(k)); }
    static Vector srl16(Vector v, int s) { return _mm512_srl_epi16(v, _mm_cvtsi32_si128(s)); }
    static Vector sll16(Vector v, int s) { return _mm512_sll_epi16(v, _mm_cvtsi32_si128(s)); }
    static Vector min16(Vector a, Vector b) { return _mm512_min_epu16(a, b); }
    static Vector max16(Vector a, Vector b) { return _mm512_max_epu16(a, b); }
    // The rotate of oneHot reads the five bits from the bin up.
    static Vector oneHotOfWord(Vector v, int h, int s) {
        return rotatedOne(_mm512_srl_epi32(v, _mm_cvtsi32_si128(16 * h + s)));
    }
    static Vector widenSums(Vector v) {
        return _mm512_add_epi64(andv(v, _mm512_set1_epi64(0xFFFFFFFF)), _mm512_srli_epi64(v, 32));
    }
    static Vector sub32(Vector v, int32_t k) { return _mm512_sub_epi32(v, _mm512_set1_epi32(k)); }
    static Vector srl32(Vector v, int s) { return _mm512_srl_epi32(v, _mm_cvtsi32_si128(s)); }
    static Vector oneBitAt(Vector v) { return _mm512_sllv_epi32(_mm512_set1_epi32(1), v); }
    static Vector set32(int32_t k) { return _mm512_set1_epi32(k); }
    static Vector wordOf(Vector v, int h) {
        return h == 0 ? andv(v, _mm512_set1_epi32(0xFFFF)) : _mm512_srli_epi32(v, 16);
    }
    static Vector gatherEntries(const uint16_t* entries, Vector index, Vector last, Vector lastEntry) {
        return _mm512_mask_i32gather_epi32(lastEntry, _mm512_cmpneq_epu32_mask(index, last), index, entries, 2);
    }
    static Vector joinWords(Vector even, Vector odd) {
        return _mm512_mask_blend_epi16(0xAAAAAAAAu, even, _mm512_slli_epi32(odd, 16));
    }

    static Vector packBytes(const Vector (&v)[4]) {
        return _mm512_packus_epi16(_mm512_packus_epi32(v[0], v[1]), _mm512_packus_epi32(v[2], v[3]));
    }
    static Vector keep(Vector mapped, Vector v, Mask m) { return _mm512_mask_mov_epi8(mapped, m, v); }
    static Vector broadcastRow(const uint8_t* row) {
        return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
    }
    static Vector shuffle(Vector row, Vector index) { return _mm512_shuffle_epi8(row, index); }
    static Vector byTopBit(Vector v, Vector low, Vector high) {
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    }
};

}  // namespace
}  // namespace lumaglide::kernels
