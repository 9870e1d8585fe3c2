// Fuzz target: every kernel of every set this CPU runs against the reference
// kernels, on rows of any layout: any width, any number of rows, any padding
// and row start, a pitch of either sign (or 0, for the counting kernels,
// where long runs of rows make the vector counters carry and flush), any
// content and, for the maps, any table (for the counts of a window of levels,
// any window). Tallies must match field for field and mapped buffers byte
// for byte, padding included. Buffers are allocated
// at their exact size, so that the address sanitizer sees any read or write
// beyond the last row.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/kernels/kernels.h"
#include "fuzz/fuzz_check.h"

using namespace lumaglide;
using namespace lumaglide::kernels;

namespace {

using lumaglide::test::check;

enum Kernel { CountPlane, CountXrgb, MapPlane, MapXrgb, CountPlaneLevels, CountXrgbLevels, kernelCount };

// Rows of `rowBytes` bytes, `stride` bytes apart (0: every row at one
// address), in a buffer that ends with the last row in memory.
struct Rows {
    int64_t rowBytes;
    int32_t rows;
    int64_t stride;
    size_t offset;  // bytes before the first row in memory
    bool bottomUp;

    size_t size() const {
        return offset + static_cast<size_t>(rows > 0 ? stride * (rows - 1) + rowBytes : 0);
    }
    FramePlane view(std::vector<uint8_t>& buffer) const {
        uint8_t* first = buffer.data() + offset;
        if (!bottomUp || rows == 0) return {first, static_cast<ptrdiff_t>(stride)};
        return {first + stride * (rows - 1), -static_cast<ptrdiff_t>(stride)};
    }
};

// Exactly `size` bytes: the input's bytes repeated, or a run of one level.
std::unique_ptr<std::vector<uint8_t>> buffer(size_t size, const std::vector<uint8_t>& pattern) {
    auto b = std::make_unique<std::vector<uint8_t>>(size);
    for (size_t i = 0; i < size; ++i) (*b)[i] = pattern.empty() ? 0 : pattern[i % pattern.size()];
    return b;
}

// One counting kernel of every set the CPU runs against the reference's.
template <class Tally, class Count>
void compareTallies(Count referenceCount, Count KernelSet::*kernel, const FramePlane& plane, int32_t width, int32_t rows,
                    LevelTally need) {
    Tally expected, actual;
    referenceCount(plane, width, rows, need, expected);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        std::memset(&actual, 0x5A, sizeof actual);
        (kernelSets[i]->*kernel)(plane, width, rows, need, actual);
        check(std::memcmp(&expected, &actual, sizeof expected) == 0, "a tally differs from the reference");
    }
}

// One window-counting kernel of every set the CPU runs against the reference's.
void compareLevels(Kernel kernel, const FramePlane& plane, int32_t width, int32_t rows, int32_t first) {
    const bool xrgb = kernel == CountXrgbLevels;
    uint32_t expected[levelWindow], actual[levelWindow];
    (xrgb ? reference::countXrgbLevels : reference::countPlaneLevels)(plane, width, rows, first, expected);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        std::memset(actual, 0x5A, sizeof actual);
        (xrgb ? kernelSets[i]->countXrgbLevels : kernelSets[i]->countPlaneLevels)(plane, width, rows, first, actual);
        check(std::memcmp(expected, actual, sizeof expected) == 0, "a window's counts differ from the reference");
    }
}

void compareCounts(Kernel kernel, const Rows& r, int32_t width, LevelTally need, int32_t first,
                   std::vector<uint8_t>& source) {
    if (kernel == CountPlaneLevels || kernel == CountXrgbLevels)
        compareLevels(kernel, r.view(source), width, r.rows, first);
    else if (kernel == CountPlane)
        compareTallies<PlaneTally>(reference::countPlane, &KernelSet::countPlane, r.view(source), width, r.rows, need);
    else
        compareTallies<XrgbTally>(reference::countXrgb, &KernelSet::countXrgb, r.view(source), width, r.rows, need);
}

void compareMaps(Kernel kernel, const Rows& r, int32_t width, const uint8_t (&table)[256],
                 std::vector<uint8_t>& source, uint8_t marker) {
    const FramePlane src = r.view(source);
    const auto expected = buffer(r.size(), {marker});
    const MapPlaneKernel referenceMap = kernel == MapPlane ? reference::mapPlane : reference::mapXrgb;
    referenceMap(src, r.view(*expected), width, r.rows, table);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        const auto actual = buffer(r.size(), {marker});
        (kernel == MapPlane ? kernelSets[i]->mapPlane : kernelSets[i]->mapXrgb)(src, r.view(*actual), width, r.rows,
                                                                               table);
        check(*actual == *expected, "a mapped buffer differs from the reference");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider p(data, size);
    const Kernel kernel = static_cast<Kernel>(p.ConsumeIntegralInRange<int>(0, kernelCount - 1));
    const bool window = kernel == CountPlaneLevels || kernel == CountXrgbLevels;
    const bool counting = kernel == CountPlane || kernel == CountXrgb || window;
    const int sampleBytes = kernel == CountXrgb || kernel == MapXrgb || kernel == CountXrgbLevels ? 4 : 1;
    const LevelTally need = static_cast<LevelTally>(p.ConsumeIntegralInRange<int>(TallyNone, TallyBins));
    const int32_t first = window ? p.ConsumeIntegralInRange<int32_t>(0, 256 - levelWindow) : 0;
    const int32_t width = p.ConsumeIntegralInRange<int32_t>(0, 4096 / sampleBytes);
    const bool pitchZero = counting && p.ConsumeBool();
    Rows r;
    r.rowBytes = int64_t{width} * sampleBytes;
    r.rows = p.ConsumeIntegralInRange<int32_t>(0, pitchZero ? 300 : 12);
    r.stride = pitchZero ? 0 : r.rowBytes + p.ConsumeIntegralInRange<int>(0, 70);
    r.offset = p.ConsumeIntegralInRange<size_t>(0, 63);
    r.bottomUp = p.ConsumeBool();
    uint8_t table[256];
    for (uint8_t& t : table) t = kernel == MapPlane || kernel == MapXrgb ? p.ConsumeIntegral<uint8_t>() : 0;
    const uint8_t marker = p.ConsumeIntegral<uint8_t>();
    // A few bytes set anywhere, so that the lowest or highest level, or a
    // lone bin, can sit at a row's end or at a vector's edge.
    struct Spike {
        size_t at;
        uint8_t level;
    } spikes[4];
    for (Spike& s : spikes) s = {p.ConsumeIntegral<uint16_t>(), p.ConsumeIntegral<uint8_t>()};
    // The rest of the input is the content, repeated over the buffer.
    const auto source = buffer(r.size(), p.ConsumeRemainingBytes<uint8_t>());
    for (const Spike& s : spikes)
        if (!source->empty()) (*source)[s.at % source->size()] = s.level;
    if (counting)
        compareCounts(kernel, r, width, need, first, *source);
    else
        compareMaps(kernel, r, width, table, *source, marker);
    return 0;
}
