// The kernels for AVX-512 F and BW (Skylake-SP and later), built with those
// instructions enabled for this file alone and run only where the CPU has
// them: the vector kernels of vector_kernels.h on 512-bit vectors, with the
// table looked up by word permutes, 64 entries at a time.
#include "engine/kernels/x86/avx512_ops.h"
#include "engine/kernels/x86/layout_kernels.h"

namespace lumaglide::kernels {
namespace {

struct Avx512Bw : Avx512 {
    // The 256 entries as 128 words, entries 2k and 2k + 1 in word k, 32 words
    // to a register. Each 16-bit lane looks its two bytes up apart: vpermt2w
    // takes the word of a byte's bits 1..6 from each half of the table, the
    // byte's bit 7 picks the half and its bit 0 the entry in the word.
    struct Table {
        __m512i words[4];
    };
    static void loadTable(Table& t, const uint8_t (&table)[256]) {
        for (int i = 0; i < 4; ++i) t.words[i] = load(table + 64 * i);
    }
    static Vector lookUp(const Table& t, Vector v) {
        const auto bits = [&](int16_t b) { return _mm512_test_epi16_mask(v, _mm512_set1_epi16(b)); };
        const auto word = [&](Vector index, __mmask32 upperHalf) {
            return _mm512_mask_blend_epi16(upperHalf, _mm512_permutex2var_epi16(t.words[0], index, t.words[1]),
                                           _mm512_permutex2var_epi16(t.words[2], index, t.words[3]));
        };
        // The low byte of each lane: its entry in the low byte of `low`.
        const Vector lowWord = word(_mm512_srli_epi16(v, 1), bits(0x0080));
        const Vector low = _mm512_mask_blend_epi16(bits(0x0001), lowWord, _mm512_srli_epi16(lowWord, 8));
        // The high byte: its entry in the high byte of `high`.
        const Vector highWord = word(_mm512_srli_epi16(v, 9), _mm512_movepi16_mask(v));
        const Vector high = _mm512_mask_blend_epi16(bits(0x0100), _mm512_slli_epi16(highWord, 8), highWord);
        return _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAu, low, high);
    }

    // Up to 10 bits, a table that two steps take (Steps16) is looked up in
    // them: the lowest of the entry's 16 by vpermt2w over the 64 lowest, the
    // difference by vpermt2w of the differences two to a word (entries k and
    // k + 64 of 128), half the permutes that the entries themselves would
    // take: every level is looked up in each 128 by its six low bits, its
    // bits 7 and up pick the 128 in a tree of blends and its bit 6 the byte.
    // Other tables of up to 10 bits are looked up the same way in chunks of
    // 64 entries, without the two steps; deeper tables are gathered.
    static constexpr int maxChunks = 16;
    enum Form : int32_t { Gathered, Chunked, Stepped };
    struct Table16 {
        Form form;
        int32_t chunks;  // Chunked: chunks of 64 entries; Stepped: of 128 differences
        Gathered16<Avx512> gathered;
        __m512i words[2 * maxChunks];  // 32 entries, or 64 differences, to a register
        __m512i lowest[2];             // Stepped: the lowest of each 16 entries
    };
    static void loadTable16(Table16& t, const uint16_t* table, int32_t depth) {
        t.gathered = gathered16<Avx512>(table, depth);
        t.form = Gathered;
        if (depth > 10) return;
        const int32_t entries = 1 << depth;
        Steps16 steps = {};
        if (!stepsOf(table, entries, steps)) {
            t.form = Chunked;
            t.chunks = entries / 64;
            for (int r = 0; r < 2 * t.chunks; ++r) t.words[r] = _mm512_loadu_si512(table + 32 * r);
            return;
        }
        t.form = Stepped;
        t.chunks = entries / 128;
        for (int32_t c = 0; c < t.chunks; ++c) {
            alignas(64) uint16_t pairs[64];
            const uint8_t* d = steps.differences + 128 * c;
            for (int32_t k = 0; k < 64; ++k) pairs[k] = static_cast<uint16_t>(d[k] | d[64 + k] << 8);
            t.words[2 * c] = _mm512_load_si512(pairs);
            t.words[2 * c + 1] = _mm512_load_si512(pairs + 32);
        }
        t.lowest[0] = _mm512_load_si512(steps.lowest);
        t.lowest[1] = _mm512_load_si512(steps.lowest + 32);
    }
    // Blends pairs of the n values by `pick`, halving them.
    template <int n>
    static LUMAGLIDE_VECTOR_INLINE void pickHalves(Vector (&v)[n], __mmask32 pick) {
#pragma GCC unroll 8
        for (int c = 0; c < n / 2; ++c) v[c] = _mm512_mask_blend_epi16(pick, v[2 * c], v[2 * c + 1]);
    }
    static LUMAGLIDE_VECTOR_INLINE __mmask32 bitOf(Vector levels, int b) {
        return _mm512_test_epi16_mask(levels, _mm512_set1_epi16(static_cast<short>(1 << b)));
    }
    // The word at each level's six low bits in every chunk of 64 words, and
    // the chunk picked by the level's bits from `first` up.
    template <int chunks>
    static LUMAGLIDE_VECTOR_INLINE Vector lookUpChunks(const Table16& t, Vector levels, int first) {
        Vector r[chunks];
#pragma GCC unroll 16
        for (int c = 0; c < chunks; ++c) r[c] = _mm512_permutex2var_epi16(t.words[2 * c], levels, t.words[2 * c + 1]);
        pickHalves(r, bitOf(levels, first));
        pickHalves(r, bitOf(levels, first + 1));
        if constexpr (chunks >= 8) pickHalves(r, bitOf(levels, first + 2));
        if constexpr (chunks == 16) pickHalves(r, bitOf(levels, first + 3));
        return r[0];
    }
    template <int chunks>
    static LUMAGLIDE_VECTOR_INLINE Vector lookUpSteps(const Table16& t, Vector levels) {
        const Vector pair = lookUpChunks<chunks>(t, levels, 7);
        const Vector difference = _mm512_and_si512(_mm512_mask_srli_epi16(pair, bitOf(levels, 6), pair, 8),
                                                   _mm512_set1_epi16(0xFF));
        const Vector lowest = _mm512_permutex2var_epi16(t.lowest[0], _mm512_srli_epi16(levels, 4), t.lowest[1]);
        return _mm512_add_epi16(lowest, difference);
    }
    template <class Map>
    static LUMAGLIDE_VECTOR_INLINE void withLookUp16(const Table16& t, const Map& map) {
        const auto each = [&](const auto& lookUp) __attribute__((always_inline)) {
            map([&](Vector& a, Vector& b) __attribute__((always_inline)) { a = lookUp(a), b = lookUp(b); });
        };
        if (t.form == Stepped && t.chunks == 8) return each([&](Vector v) { return lookUpSteps<8>(t, v); });
        if (t.form == Stepped) return each([&](Vector v) { return lookUpSteps<4>(t, v); });
        if (t.form == Chunked && t.chunks == 16) return each([&](Vector v) { return lookUpChunks<16>(t, v, 6); });
        if (t.form == Chunked) return each([&](Vector v) { return lookUpChunks<8>(t, v, 6); });
        each([&](Vector v) { return gather16(t.gathered, v); });
    }
};

}  // namespace

extern const KernelSet avx512bwKernels;
constexpr KernelSet avx512bwKernels = kernelSetOf<Avx512Bw>("avx512bw", CpuAvx2 | CpuAvx512F | CpuAvx512Bw);

}  // namespace lumaglide::kernels
