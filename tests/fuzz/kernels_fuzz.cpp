// Fuzz target: every kernel of every set this CPU runs against the reference
// kernels (the plane and XRGB kernels, their windows of levels, the 16-bit
// ones, and the layouts' block: pairs of bytes and of 16-bit samples, packed
// 4:2:2 and its window, pixels whose unused byte comes first), on rows of
// any layout: any width, any number of rows, any padding and row start, a
// pitch of either sign (or 0, for the counting kernels, where long runs of
// rows make the vector counters carry and flush), any content and, for the
// maps, any table (for the counts of a window of levels, any window; for
// 16-bit samples, any depth and shift). Tallies must match field for field
// and mapped buffers byte for byte, padding included. Buffers are allocated
// at their exact size, so that the address sanitizer sees any read or write
// beyond the last row. The seed corpus holds runs of one level over two
// million samples at one address (counters_flush_*, for the plane, XRGB,
// pairs and packed 4:2:2 counts), which reach the counters' flush in the
// middle of a call, where they would overflow without it.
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
    CountPlaneLevels,
    CountXrgbLevels,
    CountPlane16,
    MapPlane16,
    CountPairs,
    CountPairs16,
    CountPacked,
    CountPackedLevels,
    MapPairs,
    CountXrgbUnusedFirst,
    CountXrgbLevelsUnusedFirst,
    MapXrgbUnusedFirst,
    CountPlane16Levels,
    kernelCount
};

bool isWindow(Kernel k) {
    return k == CountPlaneLevels || k == CountXrgbLevels || k == CountPackedLevels || k == CountXrgbLevelsUnusedFirst;
}
bool isMap(Kernel k) { return k == MapPlane || k == MapXrgb || k == MapPlane16 || k == MapPairs || k == MapXrgbUnusedFirst; }
bool takesWords(Kernel k) { return k == CountPlane16 || k == MapPlane16 || k == CountPairs16 || k == CountPlane16Levels; }

// Bytes a row of `width` samples takes: packed 4:2:2 holds whole blocks of
// two pixels in four bytes.
int64_t rowBytesOf(Kernel k, int32_t width) {
    switch (k) {
        case CountXrgb: case MapXrgb: case CountXrgbLevels: case CountXrgbUnusedFirst:
        case CountXrgbLevelsUnusedFirst: case MapXrgbUnusedFirst: case CountPairs16:
            return int64_t{4} * width;
        case CountPlane16: case MapPlane16: case CountPlane16Levels: case CountPairs: case MapPairs:
            return int64_t{2} * width;
        case CountPacked: case CountPackedLevels: return int64_t{4} * ((width + 1) / 2);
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

// What a kernel is run with, beyond its rows.
struct Arguments {
    int32_t width;
    LevelTally need;
    int32_t first;  // a window's first level
    SampleBits bits;
    int32_t first16, shift16;  // a step of the 16-bit median: its first level and its bins' width
    int lumaByte;
    uint8_t table[256], second[256];
    uint8_t marker;
};

// One counting kernel of every set the CPU runs against the reference set's:
// count(set, result) runs the set's kernel.
template <class Result, class Count>
void compareResults(Count count) {
    Result expected, actual;
    count(*kernelSets[0], expected);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        std::memset(&actual, 0x5A, sizeof actual);
        count(*kernelSets[i], actual);
        check(std::memcmp(&expected, &actual, sizeof expected) == 0, "a count differs from the reference");
    }
}

using Window = uint32_t[levelWindow];
using Window16 = uint32_t[32];

void compareCounts(Kernel kernel, const FramePlane& p, int32_t rows, const Arguments& a) {
    const int32_t w = a.width;
    switch (kernel) {
        case CountPlane:
            return compareResults<PlaneTally>([&](const KernelSet& k, PlaneTally& t) { k.countPlane(p, w, rows, a.need, t); });
        case CountXrgb:
            return compareResults<XrgbTally>([&](const KernelSet& k, XrgbTally& t) { k.countXrgb(p, w, rows, a.need, t); });
        case CountPlaneLevels:
            return compareResults<Window>([&](const KernelSet& k, Window& l) { k.countPlaneLevels(p, w, rows, a.first, l); });
        case CountXrgbLevels:
            return compareResults<Window>([&](const KernelSet& k, Window& l) { k.countXrgbLevels(p, w, rows, a.first, l); });
        case CountPlane16:
            return compareResults<PlaneTally16>(
                [&](const KernelSet& k, PlaneTally16& t) { k.countPlane16(p, w, rows, a.bits, a.need, t); });
        case CountPlane16Levels:
            return compareResults<Window16>([&](const KernelSet& k, Window16& l) {
                k.countPlane16Levels(p, w, rows, a.bits, a.first16, a.shift16, l);
            });
        case CountPairs:
            return compareResults<PairTally>([&](const KernelSet& k, PairTally& t) { k.layouts.countPairs(p, w, rows, t); });
        case CountPairs16:
            return compareResults<PairTally>(
                [&](const KernelSet& k, PairTally& t) { k.layouts.countPairs16(p, w, rows, a.bits, t); });
        case CountPacked:
            return compareResults<PackedTally>(
                [&](const KernelSet& k, PackedTally& t) { k.layouts.countPacked(p, w, rows, a.lumaByte, a.need, t); });
        case CountPackedLevels:
            return compareResults<Window>(
                [&](const KernelSet& k, Window& l) { k.layouts.countPackedLevels(p, w, rows, a.lumaByte, a.first, l); });
        case CountXrgbUnusedFirst:
            return compareResults<XrgbTally>(
                [&](const KernelSet& k, XrgbTally& t) { k.layouts.countXrgbUnusedFirst(p, w, rows, a.need, t); });
        default:
            return compareResults<Window>(
                [&](const KernelSet& k, Window& l) { k.layouts.countXrgbLevelsUnusedFirst(p, w, rows, a.first, l); });
    }
}

// The map of 16-bit samples goes through a table of entries below 2^depth,
// made from the marker, in a buffer of exactly its size: random entries, or
// for odd markers a walk of steps of up to 1..32 levels, smooth as the
// passes' tables are, whose 16 entries at a time span about the 255 levels
// up to which a vector set may look them up in two steps.
std::unique_ptr<std::vector<uint16_t>> table16(SampleBits bits, uint32_t marker) {
    auto table = std::make_unique<std::vector<uint16_t>>(size_t{1} << bits.depth);
    uint32_t seed = marker * 2654435761u, walk = seed >> 20;
    const uint32_t longestStep = 1 + (marker >> 1) % 32;
    for (uint16_t& t : *table) {
        seed = seed * 1664525u + 1013904223u;
        walk += (seed >> 16) % (longestStep + 1);
        t = static_cast<uint16_t>(((marker & 1) ? walk : seed >> 16) & (table->size() - 1));
    }
    return table;
}

void compareMaps(Kernel kernel, const Rows& r, const Arguments& a, std::vector<uint8_t>& source) {
    const FramePlane src = r.view(source);
    const auto words = kernel == MapPlane16 ? table16(a.bits, a.marker) : nullptr;
    const auto map = [&](const KernelSet& k, std::vector<uint8_t>& out) {
        const FramePlane dst = r.view(out);
        switch (kernel) {
            case MapPlane: return k.mapPlane(src, dst, a.width, r.rows, a.table);
            case MapXrgb: return k.mapXrgb(src, dst, a.width, r.rows, a.table);
            case MapPlane16: return k.mapPlane16(src, dst, a.width, r.rows, a.bits, words->data());
            case MapPairs: return k.layouts.mapPairs(src, dst, a.width, r.rows, a.table, a.second);
            default: return k.layouts.mapXrgbUnusedFirst(src, dst, a.width, r.rows, a.table);
        }
    };
    const auto expected = buffer(r.size(), {a.marker});
    map(*kernelSets[0], *expected);
    for (int i = 1; i < kernelSetCount; ++i) {
        if (!cpuRuns(*kernelSets[i])) continue;
        const auto actual = buffer(r.size(), {a.marker});
        map(*kernelSets[i], *actual);
        check(*actual == *expected, "a mapped buffer differs from the reference");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider p(data, size);
    const Kernel kernel = static_cast<Kernel>(p.ConsumeIntegralInRange<int>(0, kernelCount - 1));
    const bool counting = !isMap(kernel);
    Arguments a;
    a.need = static_cast<LevelTally>(p.ConsumeIntegralInRange<int>(TallyNone, TallyBins));
    a.first = isWindow(kernel) ? p.ConsumeIntegralInRange<int32_t>(0, 256 - levelWindow) : 0;
    a.bits = {16, 0};
    if (takesWords(kernel)) {
        a.bits.depth = p.ConsumeIntegralInRange<int32_t>(9, 16);
        a.bits.shift = p.ConsumeIntegralInRange<int32_t>(0, 16 - a.bits.depth);
    }
    // A step of the 16-bit median: any window start and width.
    const bool step16 = kernel == CountPlane16Levels;
    a.first16 = step16 ? p.ConsumeIntegralInRange<int32_t>(0, (1 << a.bits.depth) - 1) : 0;
    a.shift16 = step16 ? p.ConsumeIntegralInRange<int32_t>(0, a.bits.depth - 5) : 0;
    a.width = p.ConsumeIntegralInRange<int32_t>(0, static_cast<int32_t>(4096 / rowBytesOf(kernel, 1)));
    const bool pitchZero = counting && p.ConsumeBool();
    Rows r;
    r.rowBytes = rowBytesOf(kernel, a.width);
    // Rows at one address run past the vector counters' flush (every 4080
    // steps: about a million samples on AVX-512) twice in one call.
    r.rows = p.ConsumeIntegralInRange<int32_t>(0, pitchZero ? 2100 : 12);
    r.stride = pitchZero ? 0 : r.rowBytes + p.ConsumeIntegralInRange<int>(0, 70);
    r.offset = p.ConsumeIntegralInRange<size_t>(0, 63);
    r.bottomUp = p.ConsumeBool();
    for (uint8_t& t : a.table) t = isMap(kernel) ? p.ConsumeIntegral<uint8_t>() : 0;
    for (uint8_t& t : a.second) t = kernel == MapPairs ? p.ConsumeIntegral<uint8_t>() : 0;
    a.marker = p.ConsumeIntegral<uint8_t>();
    a.lumaByte = (kernel == CountPacked || kernel == CountPackedLevels) && p.ConsumeBool() ? 1 : 0;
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
        compareCounts(kernel, r.view(*source), r.rows, a);
    else
        compareMaps(kernel, r, a, *source);
    return 0;
}
