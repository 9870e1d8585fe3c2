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
};

}  // namespace

extern const KernelSet avx512vbmiKernels;
constexpr KernelSet avx512vbmiKernels =
    kernelSetOf<Avx512Vbmi>("avx512vbmi", CpuAvx2 | CpuAvx512F | CpuAvx512Bw | CpuAvx512Vbmi);

}  // namespace lumaglide::kernels
