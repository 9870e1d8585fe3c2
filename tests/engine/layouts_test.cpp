// The layouts that interleave their samples or order their bytes otherwise,
// each against the planar (or XRGB) format of the same samples laid apart:
// NV12, NV21 and P010 against planar 4:2:0 (P010 at 10 bits), YUY2, UYVY and
// YVYU against planar 4:2:2, RGBx, xRGB and xBGR against XRGB8888. Through
// a stream as the front ends hold one, on the kernel set the test program
// runs (one CTest entry per set), over odd and even sizes, both row orders,
// in place and into a separate frame, and a run of frames that smooths,
// jumps at scene changes and passes a frame through: every sample written
// is the planar run's, the record afterwards is the planar run's byte for
// byte (its scene histogram with U and V, or B, G and R, in their blocks),
// and nothing beyond a row is written.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "engine/lifecycle.h"
#include "engine/statistics.h"
#include "engine/stream.h"
#include "support/instances.h"
#include "support/planar_frame.h"

namespace lumaglide {
namespace {

using test::PlanarFrame;

// A layout as the hosts define it, written out here apart from the format
// table: the samples of its repeating unit in memory (a chroma pair, a block
// of two pixels, a pixel), and the bit where a 16-bit sample's level starts.
struct LayoutCase {
    int32_t code;
    const PixelFormatInfo* apart;  // the format of the same samples laid apart
    const char* unit;              // Y, U, V; or B, G, R and x for the byte copied
    int shift;
};

const LayoutCase layoutCases[] = {
    {FormatNv12, planarFormat(Subsampling::Yuv420, 8), "UV", 0},
    {FormatNv21, planarFormat(Subsampling::Yuv420, 8), "VU", 0},
    {FormatP010, planarFormat(Subsampling::Yuv420, 10), "UV", 6},
    {FormatYuy2, planarFormat(Subsampling::Yuv422, 8), "YUYV", 0},
    {FormatUyvy, planarFormat(Subsampling::Yuv422, 8), "UYVY", 0},
    {FormatYvyu, planarFormat(Subsampling::Yuv422, 8), "YVYU", 0},
    {FormatRgbx, &passFormat(FormatXrgb8888), "RGBx", 0},
    {FormatXrgb, &passFormat(FormatXrgb8888), "xRGB", 0},
    {FormatXbgr, &passFormat(FormatXrgb8888), "xBGR", 0},
};

// Where one sample of the layout lives in the frame laid apart: plane and
// sample index of each, in the same row.
struct SamplePlace {
    int plane;
    int32_t x;
    int apartPlane;
    int32_t apartX;
};

int chromaPlane(char c) { return c == 'U' ? 1 : 2; }

// The byte of a packed 4:2:2 block that holds its first luma sample.
int32_t firstLumaByte(const LayoutCase& c) { return static_cast<int32_t>(std::strchr(c.unit, 'Y') - c.unit); }

// Every sample of a row of plane p of the layout that the frame laid apart
// also has, with its place there. Packed 4:2:2's luma sample beyond an odd
// width has none.
void forEachSampleOfRow(const LayoutCase& c, const PlanarFrame& frame, int p,
                        const std::function<void(const SamplePlace&)>& at) {
    switch (frame.format().layout) {
        case Layout::ChromaPairs:
            for (int32_t x = 0; x < frame.samples(p); ++x)
                at(p == 0 ? SamplePlace{0, x, 0, x} : SamplePlace{1, x, chromaPlane(c.unit[x % 2]), x / 2});
            break;
        case Layout::Packed422:
            for (int32_t x = 0; x < frame.samples(0); ++x) {
                const int32_t block = x / 4, byte = x % 4;
                if (c.unit[byte] != 'Y') {
                    at({0, x, chromaPlane(c.unit[byte]), block});
                    continue;
                }
                const int32_t pixel = 2 * block + (byte > firstLumaByte(c));
                if (pixel < frame.width()) at({0, x, 0, pixel});
            }
            break;
        default:  // pixels, to B, G, R, X
            for (int32_t x = 0; x < frame.samples(0); ++x)
                at({0, x, 0, 4 * (x / 4) + static_cast<int32_t>(std::strchr("BGRx", c.unit[x % 4]) - "BGRx")});
    }
}

void forEachSample(const LayoutCase& c, const PlanarFrame& frame,
                   const std::function<void(int32_t y, const SamplePlace&)>& at) {
    for (int p = 0; p < frame.format().planes; ++p)
        for (int32_t y = 0; y < frame.rows(p); ++y)
            forEachSampleOfRow(c, frame, p, [&](const SamplePlace& s) { at(y, s); });
}

uint32_t noise(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t s = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    return s ^ (s >> 15);
}

// The frames of a run: noise in a luma range of each frame's own (the same
// frame twice, a frame of another range, a flat frame that passes through),
// U below the middle and V above it so that a swap of the two shows in the
// scene histogram; 8-bit levels, widened for a deeper format.
uint32_t level8(int apartPlane, int32_t x, int32_t y, int frame, bool pixels) {
    const uint32_t n = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(frame));
    static const int ranges[][2] = {{16, 235}, {16, 235}, {0, 255}, {100, 100}, {60, 90}, {60, 90}};
    const int lo = ranges[frame][0], hi = ranges[frame][1];
    if (!pixels && apartPlane == 1) return frame == 3 ? 128 : 20 + n % 100;
    if (!pixels && apartPlane == 2) return frame == 3 ? 128 : 136 + n % 100;
    if (pixels && x % 4 == 3) return n % 256;  // the byte that is copied
    return static_cast<uint32_t>(lo + static_cast<int>(n % static_cast<uint32_t>(hi - lo + 1)));
}
constexpr int framesPerRun = 6;

// Fills the layout's source and, with the same samples, the frame laid
// apart. A deeper layout's words carry noise below their shift, which the
// level ignores; packed 4:2:2's luma beyond an odd width repeats its
// block's first luma sample.
void fillBoth(const LayoutCase& c, PlanarFrame& layout, PlanarFrame& apart, int frame) {
    const bool pixels = layout.format().layout == Layout::Pixels;
    const int widen = apart.format().depth - minimumDepth;
    forEachSample(c, layout, [&](int32_t y, const SamplePlace& s) {
        const uint32_t v = level8(s.apartPlane, s.apartX, y, frame, pixels) << widen;
        apart.set(s.apartPlane, s.apartX, y, v);
        const uint32_t below = noise(static_cast<uint32_t>(s.x), static_cast<uint32_t>(y), 7) & ((1u << c.shift) - 1);
        layout.set(s.plane, s.x, y, v << c.shift | below);
    });
    if (layout.format().layout == Layout::Packed422 && layout.width() % 2 == 1)
        for (int32_t y = 0; y < layout.rows(0); ++y) {
            const int32_t last = layout.samples(0) - 4 + firstLumaByte(c);
            layout.set(0, last + 2, y, layout.get(0, last, y));
        }
}

struct Shape {
    int32_t width, height;
    bool bottomUp;
    int32_t padding;
};

const Shape shapes[] = {{1, 1, false, 3}, {2, 2, true, 0},  {5, 3, false, 7}, {6, 5, true, 5},
                        {7, 2, false, 1}, {33, 9, true, 9}, {200, 3, false, 64}, {0, 0, false, 2},
                        {3, 0, true, 2}};

std::string describe(const PixelFormatInfo& f, const Shape& s, bool inPlace, int32_t mode, int frame) {
    return std::string(f.name) + " " + std::to_string(s.width) + "x" + std::to_string(s.height) +
           (s.bottomUp ? " bottom-up" : " top-down") + (inPlace ? ", in place" : "") + ", source mode " +
           std::to_string(mode) + ", frame " + std::to_string(frame);
}

struct StreamRun {
    FilterInstance inst;
    StreamState stream;
};

StreamRun startRun(const PixelFormatInfo& format, int32_t sourceMode) {
    StreamRun run{test::readyInstance([&](FilterInstance& i) { i.sourceMode = sourceMode; }), {}};
    startStream(run.inst, run.stream, format);
    return run;
}

// Whether the run's pass maps its next frame through the tables (else it copies it).
bool nextIsMapped(StreamRun& run, PlanarFrame& source) {
    const FrameStats stats =
        measureFormatFrame(source.view(), *run.stream.format, source.width(), source.height(), run.inst.sourceMode);
    return decideMapping(run.inst, stats, streamLevels(run.inst, run.stream)).mapped;
}

TEST(Layouts, EachGivesThePlanarRunOfItsSamplesLaidApart) {
    for (const LayoutCase& c : layoutCases) {
        const PixelFormatInfo& f = *findFormat(c.code);
        for (const Shape& shape : shapes)
            for (bool inPlace : {false, true})
                for (int32_t mode : {SourceMax, SourceAverage, SourceMedian}) {
                    StreamRun layoutRun = startRun(f, mode), apartRun = startRun(*c.apart, mode);
                    for (int frame = 0; frame < framesPerRun; ++frame) {
                        SCOPED_TRACE(describe(f, shape, inPlace, mode, frame));
                        PlanarFrame src(f, shape.width, shape.height, shape.bottomUp, shape.padding);
                        PlanarFrame dst(f, shape.width, shape.height, !shape.bottomUp, shape.padding + 1, 0x3C);
                        PlanarFrame apart(*c.apart, shape.width, shape.height);
                        PlanarFrame apartOut(*c.apart, shape.width, shape.height);
                        fillBoth(c, src, apart, frame);
                        PlanarFrame& out = inPlace ? src : dst;
                        const PlanarFrame original = src;
                        const bool mapped = nextIsMapped(apartRun, apart);
                        processStreamFrame(layoutRun.inst, layoutRun.stream, src.view(), out.view());
                        processStreamFrame(apartRun.inst, apartRun.stream, apart.view(), apartOut.view());

                        // A mapped sample is its level at the shift; a copied one keeps the bits below.
                        const uint32_t below = (1u << c.shift) - 1;
                        forEachSample(c, out, [&](int32_t y, const SamplePlace& s) {
                            const uint32_t kept = mapped ? 0 : original.get(s.plane, s.x, y) & below;
                            ASSERT_EQ(out.get(s.plane, s.x, y),
                                      apartOut.get(s.apartPlane, s.apartX, y) << c.shift | kept)
                                << "plane " << s.plane << ", sample " << s.x << ", row " << y;
                        });
                        if (f.layout == Layout::Packed422 && shape.width % 2 == 1)
                            for (int32_t y = 0; y < out.rows(0); ++y) {
                                const int32_t last = out.samples(0) - 4 + firstLumaByte(c);
                                ASSERT_EQ(out.get(0, last + 2, y), out.get(0, last, y))
                                    << "the luma sample beyond the width, row " << y;
                            }
                        ASSERT_TRUE(out.paddingIntact()) << "a pass wrote beyond a row";
                        if (!inPlace)
                            forEachSample(c, src, [&](int32_t y, const SamplePlace& s) {
                                ASSERT_EQ(src.get(s.plane, s.x, y), original.get(s.plane, s.x, y)) << "source written";
                            });
                        ASSERT_EQ(0, std::memcmp(&layoutRun.inst, &apartRun.inst, sizeof(FilterInstance)))
                            << "the record differs from the planar run's";
                    }
                }
    }
}

}  // namespace
}  // namespace lumaglide
