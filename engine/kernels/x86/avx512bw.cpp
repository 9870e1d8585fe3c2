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

    // Up to 10 bits, the table as chunks of 64 entries: vpermt2w looks every
    // level up in each chunk by its six low bits, and the level's bits 6 and
    // up pick the chunk in a tree of blends; deeper tables are gathered.
    static constexpr int maxChunks = 16;
    struct Table16 {
        int32_t chunks;  // 64-entry chunks, or 0 to gather
        Gathered16<Avx512> gathered;
        __m512i words[2 * maxChunks];  // 32 entries to a register
    };
    static void loadTable16(Table16& t, const uint16_t* table, int32_t depth) {
        t.chunks = depth <= 10 ? (1 << depth) / 64 : 0;
        t.gathered = gathered16<Avx512>(table, depth);
        for (int r = 0; r < 2 * t.chunks; ++r) t.words[r] = _mm512_loadu_si512(table + 32 * r);
    }
    // Blends pairs of the n values by `pick`, halving them.
    template <int n>
    static LUMAGLIDE_VECTOR_INLINE void pickHalves(Vector (&v)[n], __mmask32 pick) {
#pragma GCC unroll 8
        for (int c = 0; c < n / 2; ++c) v[c] = _mm512_mask_blend_epi16(pick, v[2 * c], v[2 * c + 1]);
    }
    template <int chunks>
    static LUMAGLIDE_VECTOR_INLINE Vector lookUpChunks(const Table16& t, Vector levels) {
        Vector r[chunks];
#pragma GCC unroll 16
        for (int c = 0; c < chunks; ++c) r[c] = _mm512_permutex2var_epi16(t.words[2 * c], levels, t.words[2 * c + 1]);
        const auto bit = [&](int b) { return _mm512_test_epi16_mask(levels, _mm512_set1_epi16(static_cast<short>(1 << b))); };
        pickHalves(r, bit(6));
        pickHalves(r, bit(7));
        pickHalves(r, bit(8));
        if constexpr (chunks == 16) pickHalves(r, bit(9));
        return r[0];
    }
    static LUMAGLIDE_VECTOR_INLINE Vector lookUp16(const Table16& t, Vector levels) {
        if (t.chunks == 16) return lookUpChunks<16>(t, levels);
        if (t.chunks == 8) return lookUpChunks<8>(t, levels);
        return gather16(t.gathered, levels);
    }
    static void lookUp16Pair(const Table16& t, Vector& a, Vector& b) { a = lookUp16(t, a), b = lookUp16(t, b); }
};

}  // namespace

extern const KernelSet avx512bwKernels;
constexpr KernelSet avx512bwKernels = kernelSetOf<Avx512Bw>("avx512bw", CpuAvx2 | CpuAvx512F | CpuAvx512Bw);

}  // namespace lumaglide::kernels
