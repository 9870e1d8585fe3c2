// The kernels for AVX-512 F, BW and VBMI (Ice Lake, Zen 4 and later), built
// with those instructions enabled for this file alone and run only where the
// CPU has them: the AVX-512 BW set's counting, and a table lookup of 64
// bytes at once: vpermi2b looks every byte up in two 128-byte halves of the
// table, and the level's top bit picks the half.
#include "engine/kernels/x86/avx512_ops.h"
#include "engine/kernels/x86/layout_kernels.h"

namespace lumaglide::kernels {
namespace {

struct Avx512Vbmi : Avx512 {
    struct Table {
        __m512i quarter[4];  // the 256 entries, 64 to a register
    };
    static void loadTable(Table& t, const uint8_t (&table)[256]) {
        for (int i = 0; i < 4; ++i) t.quarter[i] = load(table + 64 * i);
    }
    static Vector lookUp(const Table& t, Vector v) {
        const Vector low = _mm512_permutex2var_epi8(t.quarter[0], v, t.quarter[1]);
        const Vector high = _mm512_permutex2var_epi8(t.quarter[2], v, t.quarter[3]);
        return byTopBit(v, low, high);
    }

    // Up to 10 bits, the levels of two vectors are packed into their low
    // bytes and their high bytes and looked up in byte tables of 128-entry
    // chunks: vpermi2b looks both vectors' levels up in every chunk, and the
    // level's bits 7 and up (bit 7 of the low byte, bits 0 and 1 of the high
    // byte) pick the chunk in a tree of blends. A table that two steps take
    // (Steps16) is looked up so in one byte table, its differences, and the
    // lowest of each level's 16 entries by vpermt2w over the 64 lowest;
    // other tables in two, the entries' low bytes and their high bytes.
    // Deeper tables are gathered.
    static constexpr int maxChunks = 8;
    enum Form : int32_t { Gathered, Chunked, Stepped };
    struct Table16 {
        Form form;
        int32_t chunks;  // 128-entry chunks
        Gathered16<Avx512> gathered;
        __m512i low[2 * maxChunks], high[2 * maxChunks];  // 64 entries to a register; Stepped: differences in low
        __m512i lowest[2];                                // Stepped: the lowest of each 16 entries
    };
    static void loadTable16(Table16& t, const uint16_t* table, int32_t depth) {
        t.gathered = gathered16<Avx512>(table, depth);
        t.form = Gathered;
        if (depth > 10) return;
        t.chunks = (1 << depth) / 128;
        Steps16 steps = {};
        if (stepsOf(table, 1 << depth, steps)) {
            t.form = Stepped;
            for (int r = 0; r < 2 * t.chunks; ++r) t.low[r] = load(steps.differences + 64 * r);
            t.lowest[0] = _mm512_load_si512(steps.lowest);
            t.lowest[1] = _mm512_load_si512(steps.lowest + 32);
            return;
        }
        t.form = Chunked;
        for (int r = 0; r < 2 * t.chunks; ++r) {
            const __m512i first = _mm512_loadu_si512(table + 64 * r), second = _mm512_loadu_si512(table + 64 * r + 32);
            t.low[r] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(first)),
                                          _mm512_cvtepi16_epi8(second), 1);
            t.high[r] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(_mm512_srli_epi16(first, 8))),
                                           _mm512_cvtepi16_epi8(_mm512_srli_epi16(second, 8)), 1);
        }
    }
    // The entries of 64 packed levels in one byte table.
    template <int chunks>
    static LUMAGLIDE_VECTOR_INLINE Vector lookUpChunks(const __m512i* chunk, Vector lows, __mmask64 bit7,
                                                       __mmask64 bit8, __mmask64 bit9) {
        Vector r[chunks];
#pragma GCC unroll 8
        for (int c = 0; c < chunks; ++c) r[c] = _mm512_permutex2var_epi8(chunk[2 * c], lows, chunk[2 * c + 1]);
        Vector pairs[chunks / 2];
#pragma GCC unroll 4
        for (int c = 0; c < chunks / 2; ++c) pairs[c] = _mm512_mask_blend_epi8(bit7, r[2 * c], r[2 * c + 1]);
        const Vector low = _mm512_mask_blend_epi8(bit8, pairs[0], pairs[1]);
        if constexpr (chunks == 4)
            return low;
        else
            return _mm512_mask_blend_epi8(bit9, low, _mm512_mask_blend_epi8(bit8, pairs[2], pairs[3]));
    }
    // The entries of the levels of a and b, in their places.
    template <int chunks, bool stepped>
    static LUMAGLIDE_VECTOR_INLINE void lookUpPacked(const Table16& t, Vector& a, Vector& b) {
        // Byte i of the packed vectors is word i of a, then word i - 32 of b.
        alignas(64) static constexpr uint8_t evenBytes[64] = {
            0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32,  34,  36,  38,  40,  42,
            44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80,  82,  84,  86,
            88, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126};
        const Vector even = load(evenBytes), odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
        const Vector lows = _mm512_permutex2var_epi8(a, even, b), highs = _mm512_permutex2var_epi8(a, odd, b);
        const __mmask64 bit7 = _mm512_movepi8_mask(lows), bit8 = _mm512_test_epi8_mask(highs, _mm512_set1_epi8(1)),
                        bit9 = _mm512_test_epi8_mask(highs, _mm512_set1_epi8(2));
        const Vector entryLows = lookUpChunks<chunks>(t.low, lows, bit7, bit8, bit9);
        if constexpr (stepped) {
            const auto lowest = [&](Vector levels) {
                return _mm512_permutex2var_epi16(t.lowest[0], _mm512_srli_epi16(levels, 4), t.lowest[1]);
            };
            a = _mm512_add_epi16(lowest(a), _mm512_cvtepu8_epi16(_mm512_castsi512_si256(entryLows)));
            b = _mm512_add_epi16(lowest(b), _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(entryLows, 1)));
            return;
        }
        const Vector entryHighs = lookUpChunks<chunks>(t.high, lows, bit7, bit8, bit9);
        // Word i of a is bytes i of the two, word i of b bytes 32 + i.
        alignas(64) static constexpr uint8_t interleave[64] = {
            0,  64, 1,  65, 2,  66, 3,  67, 4,  68, 5,  69, 6,  70, 7,  71, 8,  72, 9,  73, 10, 74,
            11, 75, 12, 76, 13, 77, 14, 78, 15, 79, 16, 80, 17, 81, 18, 82, 19, 83, 20, 84, 21, 85,
            22, 86, 23, 87, 24, 88, 25, 89, 26, 90, 27, 91, 28, 92, 29, 93, 30, 94, 31, 95};
        const Vector first = load(interleave), second = _mm512_add_epi8(first, _mm512_set1_epi8(32));
        a = _mm512_permutex2var_epi8(entryLows, first, entryHighs);
        b = _mm512_permutex2var_epi8(entryLows, second, entryHighs);
    }
    template <class Map>
    static LUMAGLIDE_VECTOR_INLINE void withLookUp16(const Table16& t, const Map& map) {
        const auto each = [&](const auto& lookUp) __attribute__((always_inline)) { map(lookUp); };
        if (t.form == Stepped && t.chunks == 8)
            return each([&](Vector& a, Vector& b) __attribute__((always_inline)) { lookUpPacked<8, true>(t, a, b); });
        if (t.form == Stepped)
            return each([&](Vector& a, Vector& b) __attribute__((always_inline)) { lookUpPacked<4, true>(t, a, b); });
        if (t.form == Chunked && t.chunks == 8)
            return each([&](Vector& a, Vector& b) __attribute__((always_inline)) { lookUpPacked<8, false>(t, a, b); });
        if (t.form == Chunked)
            return each([&](Vector& a, Vector& b) __attribute__((always_inline)) { lookUpPacked<4, false>(t, a, b); });
        map([&](Vector& a, Vector& b) __attribute__((always_inline)) {
            a = gather16(t.gathered, a), b = gather16(t.gathered, b);
        });
    }
};

}  // namespace

extern const KernelSet avx512vbmiKernels;
constexpr KernelSet avx512vbmiKernels =
    kernelSetOf<Avx512Vbmi>("avx512vbmi", CpuAvx2 | CpuAvx512F | CpuAvx512Bw | CpuAvx512Vbmi);

}  // namespace lumaglide::kernels
