// The kernels for AVX-512 F and BW (Skylake-SP and later), built with those
// instructions enabled for this file alone and run only where the CPU has
// them: the vector kernels of vector_kernels.h on 512-bit vectors, with the
// table looked up row by row as the AVX2 set does, four rows' lanes at once.
#include "engine/kernels/x86/avx512_ops.h"
#include "engine/kernels/x86/layout_kernels.h"

namespace lumaglide::kernels {
namespace {

struct Avx512Bw : Avx512 {
    using Table = RowTable<Avx512Bw>;
    static void loadTable(Table& t, const uint8_t (&table)[256]) { loadRows(t, table); }
    static Vector lookUp(const Table& t, Vector v) { return lookUpRows(t, v); }
    using Table16 = Gathered16;
    static void loadTable16(Table16& t, const uint16_t* table, int32_t depth) { t = gathered16(table, depth); }
    static Vector lookUp16(const Table16& t, Vector levels) { return gather16(t, levels); }
    static void lookUp16Pair(const Table16& t, Vector& a, Vector& b) { a = gather16(t, a), b = gather16(t, b); }
};

}  // namespace

extern const KernelSet avx512bwKernels;
constexpr KernelSet avx512bwKernels = kernelSetOf<Avx512Bw>("avx512bw", CpuAvx2 | CpuAvx512F | CpuAvx512Bw);

}  // namespace lumaglide::kernels
