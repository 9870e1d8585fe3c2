// Fuzz target: every kernel of every set this CPU runs against the reference
// kernels (the plane and XRGB kernels, and the layouts' block: pairs of
// bytes and of 16-bit samples at any depth and shift, packed 4:2:2, pixels
// whose unused byte comes first), on rows of any layout: any width, any
// number of rows, any padding and row start, a pitch of either sign (or 0,
// for the counting kernels, where long runs of rows make the vector
// counters carry and flush), any content and, for the maps, any table.
// Tallies must match field for field and mapped buffers byte for byte,
// padding included. Buffers are allocated at their exact size, so that the
// address sanitizer sees any read or write beyond the last row.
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

enum Kernel {
    CountPlane,
    CountXrgb,
    MapPlane,
    MapXrgb,
    CountPairs,
    CountPairs16,
    CountPacked,
    MapPairs,
    CountXrgbUnusedFirst,
    MapXrgbUnusedFirst,
    kernelCount
};

bool isCount(Kernel k) {
    return k == CountPlane || k == CountXrgb || k == CountPairs || k == CountPairs16 || k == CountPacked ||
           k == CountXrgbUnusedFirst;
}

// Bytes a row of `width` samples takes: packed 4:2:2 holds whole blocks of
// two pixels in four bytes.
int64_t rowBytesOf(Kernel k, int32_t width) {
    switch (k) {
        case CountXrgb: case MapXrgb: case CountXrgbUnusedFirst: case MapXrgbUnusedFirst: return int64_t{4} * width;
        case CountPairs: case MapPairs: return int64_t{2} * width;
        case CountPairs16: return int64_t{4} * width;
        case CountPacked: return int64_t{4} * ((width + 1) / 2);
        default: return width;
    }
}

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

// One counting kernel of every set the CPU runs against the reference set's:
// count(set, tally) runs the set's kernel.
template <class Tally, class Count>
void compareTallies(Count count) {
    Tally expected, actual;
    count(*kernelSets[0], expected);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        std::memset(&actual, 0x5A, sizeof actual);
        count(*kernelSets[i], actual);
        check(std::memcmp(&expected, &actual, sizeof expected) == 0, "a tally differs from the reference");
    }
}

void compareCounts(Kernel kernel, const Rows& r, int32_t width, LevelTally need, int lumaByte, SampleBits bits,
                   std::vector<uint8_t>& source) {
    const FramePlane p = r.view(source);
    const int32_t rows = r.rows;
    switch (kernel) {
        case CountPlane:
            return compareTallies<PlaneTally>(
                [&](const KernelSet& k, PlaneTally& t) { k.countPlane(p, width, rows, need, t); });
        case CountXrgb:
            return compareTallies<XrgbTally>(
                [&](const KernelSet& k, XrgbTally& t) { k.countXrgb(p, width, rows, need, t); });
        case CountPairs:
            return compareTallies<PairTally>(
                [&](const KernelSet& k, PairTally& t) { k.layouts.countPairs(p, width, rows, t); });
        case CountPairs16:
            return compareTallies<PairTally>(
                [&](const KernelSet& k, PairTally& t) { k.layouts.countPairs16(p, width, rows, bits, t); });
        case CountPacked:
            return compareTallies<PackedTally>([&](const KernelSet& k, PackedTally& t) {
                k.layouts.countPacked(p, width, rows, lumaByte, need, t);
            });
        default:
            return compareTallies<XrgbTally>(
                [&](const KernelSet& k, XrgbTally& t) { k.layouts.countXrgbUnusedFirst(p, width, rows, need, t); });
    }
}

void compareMaps(Kernel kernel, const Rows& r, int32_t width, const uint8_t (&table)[256],
                 const uint8_t (&second)[256], std::vector<uint8_t>& source, uint8_t marker) {
    const FramePlane src = r.view(source);
    const auto map = [&](const KernelSet& k, std::vector<uint8_t>& out) {
        const FramePlane dst = r.view(out);
        switch (kernel) {
            case MapPlane: return k.mapPlane(src, dst, width, r.rows, table);
            case MapXrgb: return k.mapXrgb(src, dst, width, r.rows, table);
            case MapPairs: return k.layouts.mapPairs(src, dst, width, r.rows, table, second);
            default: return k.layouts.mapXrgbUnusedFirst(src, dst, width, r.rows, table);
        }
    };
    const auto expected = buffer(r.size(), {marker});
    map(*kernelSets[0], *expected);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        const auto actual = buffer(r.size(), {marker});
        map(*kernelSets[i], *actual);
        check(*actual == *expected, "a mapped buffer differs from the reference");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider p(data, size);
    const Kernel kernel = static_cast<Kernel>(p.ConsumeIntegralInRange<int>(0, kernelCount - 1));
    const bool counting = isCount(kernel);
    const LevelTally need = static_cast<LevelTally>(p.ConsumeIntegralInRange<int>(TallyNone, TallyHistogram));
    const int32_t width = p.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(4096 / rowBytesOf(kernel, 1)));
    const bool pitchZero = counting && p.ConsumeBool();
    Rows r;
    r.rowBytes = rowBytesOf(kernel, width);
    r.rows = p.ConsumeIntegralInRange<int32_t>(0, pitchZero ? 300 : 12);
    r.stride = pitchZero ? 0 : r.rowBytes + p.ConsumeIntegralInRange<int>(0, 70);
    r.offset = p.ConsumeIntegralInRange<size_t>(0, 63);
    r.bottomUp = p.ConsumeBool();
    uint8_t table[256], second[256];
    for (uint8_t& t : table) t = counting ? 0 : p.ConsumeIntegral<uint8_t>();
    for (uint8_t& t : second) t = kernel == MapPairs ? p.ConsumeIntegral<uint8_t>() : 0;
    const uint8_t marker = p.ConsumeIntegral<uint8_t>();
    const int lumaByte = kernel == CountPacked && p.ConsumeBool() ? 1 : 0;
    SampleBits bits{10, 6};
    if (kernel == CountPairs16) {
        bits.depth = p.ConsumeIntegralInRange<int32_t>(9, 16);
        bits.shift = p.ConsumeIntegralInRange<int32_t>(0, 16 - bits.depth);
    }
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
        compareCounts(kernel, r, width, need, lumaByte, bits, *source);
    else
        compareMaps(kernel, r, width, table, second, *source, marker);
    return 0;
}
