// Frame statistics: levels, source statistics and the scene histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/statistics.h"
#include "support/frames.h"

namespace lumaglide {
namespace {

using test::HostFrame;
using test::RowOrder;

FrameStats measure(HostFrame& frame, int32_t w, int32_t h, int32_t mode) {
    return measureFrame(test::engineView(frame), w, h, mode);
}

std::vector<int> nonZeroBins(const FrameStats& s) {
    std::vector<int> bins;
    for (int i = 0; i < 96; ++i)
        if (s.sceneHistogram.bins[i] != 0) bins.push_back(i);
    return bins;
}

std::array<int32_t, 3> blockTotals(const FrameStats& s) {
    std::array<int32_t, 3> t{};
    for (int i = 0; i < 96; ++i) t[i / 32] += s.sceneHistogram.bins[i];
    return t;
}

struct ModeCase {
    int32_t mode;
    int32_t sourceLevel;
};

TEST(Statistics, TwoPixelXrgbFrameInEveryMode) {
    HostFrame f = test::xrgbFrame(2, 1);
    test::setPixel(f, 0, 0, 10, 20, 30);
    test::setPixel(f, 1, 0, 200, 0, 100);
    for (ModeCase c : {ModeCase{SourceMax, 200}, {SourceAverage, 115}, {SourceMedian, 30}, {3, 0}, {-1, 0}}) {
        const FrameStats s = measure(f, 2, 1, c.mode);
        EXPECT_EQ(s.lowLevel, 0);
        EXPECT_EQ(s.highLevel, 200);
        EXPECT_EQ(s.sourceLevel, c.sourceLevel) << "mode " << c.mode;
        EXPECT_EQ(s.pixelCount, 2);
        EXPECT_EQ(nonZeroBins(s), (std::vector<int>{1, 25, 32, 34, 67, 76}));
        for (int bin : nonZeroBins(s)) EXPECT_EQ(s.sceneHistogram.bins[bin], 1);
    }
}

// Frames given as the list of their pixels' (b, g, r).
struct SourceCase {
    const char* name;
    std::vector<std::array<uint8_t, 3>> pixels;
    int32_t low, high, max, average, median;
};

TEST(Statistics, SourceStatisticsOfSmallFrames) {
    const SourceCase cases[] = {
        {"pure red", {{0, 0, 200}, {0, 0, 200}, {0, 0, 200}}, 0, 200, 200, 200, 200},
        {"one pixel: median is 0", {{90, 90, 90}}, 90, 90, 90, 90, 0},
        {"uniform", {{77, 77, 77}, {77, 77, 77}, {77, 77, 77}, {77, 77, 77}}, 77, 77, 77, 77, 77},
        {"levels 0 and 1", {{0, 0, 0}, {1, 1, 1}}, 0, 1, 1, 0, 0},
        {"even count takes lower middle", {{5, 5, 5}, {9, 9, 9}, {20, 20, 20}, {40, 40, 40}}, 5, 40, 40, 18, 9},
    };
    for (const SourceCase& c : cases) {
        HostFrame f = test::xrgbFrame(static_cast<int32_t>(c.pixels.size()), 1);
        for (size_t x = 0; x < c.pixels.size(); ++x)
            test::setPixel(f, static_cast<int32_t>(x), 0, c.pixels[x][0], c.pixels[x][1], c.pixels[x][2]);
        const int32_t w = static_cast<int32_t>(c.pixels.size());
        const FrameStats s = measure(f, w, 1, SourceMax);
        EXPECT_EQ(s.lowLevel, c.low) << c.name;
        EXPECT_EQ(s.highLevel, c.high) << c.name;
        EXPECT_EQ(s.sourceLevel, c.max) << c.name;
        EXPECT_EQ(measure(f, w, 1, SourceAverage).sourceLevel, c.average) << c.name;
        EXPECT_EQ(measure(f, w, 1, SourceMedian).sourceLevel, c.median) << c.name;
    }
}

// The median, found from the bins and then a window of levels, is the lower
// middle source level wherever it lies: among all levels, near level 0,
// inside one bin, in the top bins (whose window is the last one), or on
// either side of a bin's edge; on XRGB and 4:2:0 frames with whole vectors
// and with row ends.
TEST(Statistics, MedianIsTheLowerMiddleSourceLevelAnywhereInTheLevels) {
    struct Range {
        const char* name;
        int32_t low, high;
    };
    const Range ranges[] = {{"all levels", 0, 255},     {"levels 0..9", 0, 9},     {"one bin, 96..103", 96, 103},
                            {"top levels, 243..255", 243, 255}, {"levels 7 and 8", 7, 8}};
    for (const Range& r : ranges)
        for (bool planar : {false, true})
            for (auto [w, h] : {std::pair{37, 5}, std::pair{64, 16}}) {
                HostFrame f = planar ? test::yuv420Frame(w, h) : test::xrgbFrame(w, h);
                uint32_t seed = static_cast<uint32_t>(w * 31 + r.low);
                const auto next = [&] {
                    seed = seed * 1664525u + 1013904223u;
                    return static_cast<uint8_t>(r.low + static_cast<int32_t>((seed >> 8) % (r.high - r.low + 1)));
                };
                std::vector<uint8_t> levels;  // the source level of every pixel
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        if (planar) {
                            levels.push_back(f.at(0, x, y) = next());
                            continue;
                        }
                        const uint8_t b = next(), g = next(), red = next();
                        test::setPixel(f, x, y, b, g, red);
                        levels.push_back(std::max({b, g, red}));
                    }
                std::sort(levels.begin(), levels.end());
                EXPECT_EQ(measure(f, w, h, SourceMedian).sourceLevel, int32_t{levels[levels.size() / 2 - 1]})
                    << r.name << ", " << (planar ? "4:2:0 " : "XRGB ") << w << "x" << h;
            }
}

TEST(Statistics, PlanarCountsHalvedChromaAndIgnoresTheOddColumn) {
    HostFrame f = test::yuv420Frame(5, 3);
    test::fill(f, 0, 100);
    test::fill(f, 1, 60);
    test::fill(f, 2, 200);
    const FrameStats s = measure(f, 5, 3, SourceAverage);
    EXPECT_EQ(s.pixelCount, 15);
    EXPECT_EQ(blockTotals(s), (std::array<int32_t, 3>{15, 2, 2}));
    EXPECT_EQ(s.sceneHistogram.bins[100 >> 3], 15);
    EXPECT_EQ(s.sceneHistogram.bins[32 + (60 >> 3)], 2);
    EXPECT_EQ(s.sceneHistogram.bins[64 + (200 >> 3)], 2);
    EXPECT_EQ(s.lowLevel, 100);
    EXPECT_EQ(s.sourceLevel, 100);

    // The last chroma column and row of an odd size are allocated but not counted.
    for (int p : {1, 2}) {
        for (int y = 0; y < 2; ++y) f.at(p, 2, y) = 0;
        for (int x = 0; x < 3; ++x) f.at(p, x, 1) = 255;
    }
    const FrameStats changed = measure(f, 5, 3, SourceAverage);
    EXPECT_EQ(0, std::memcmp(&changed.sceneHistogram, &s.sceneHistogram, sizeof s.sceneHistogram));
}

TEST(Statistics, OneRowOrColumnCountsNoChroma) {
    for (auto [w, h] : {std::pair{1, 6}, std::pair{6, 1}}) {
        HostFrame f = test::yuv420Frame(w, h);
        test::fillPattern(f, 3);
        EXPECT_EQ(blockTotals(measure(f, w, h, SourceMedian)), (std::array<int32_t, 3>{w * h, 0, 0}));
    }
}

TEST(Statistics, FrameWithoutSamplesHasSourceLevelZeroInEveryMode) {
    HostFrame x = test::xrgbFrame(4, 4), p = test::yuv420Frame(4, 4);
    for (HostFrame* f : {&x, &p})
        for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}, std::pair{-3, 4}})
            for (int32_t mode : {0, 1, 2, 7}) {
                const FrameStats s = measure(*f, w, h, mode);
                EXPECT_EQ(s.lowLevel, 256);
                EXPECT_EQ(s.highLevel, -1);
                EXPECT_EQ(s.sourceLevel, 0) << w << "x" << h << " mode " << mode;
                EXPECT_EQ(s.pixelCount, 0);
                EXPECT_EQ(blockTotals(s), (std::array<int32_t, 3>{0, 0, 0}));
            }
}

TEST(Statistics, AverageOfAFrameBeyondThirtyTwoBitSums) {
    // One row of 65,536 samples, 255 but for a 0, repeated through a pitch of
    // 0 over 257 rows: the level sum, 255 * (65,536 - 1) * 257, exceeds 2^32.
    const int32_t width = 65536, height = 257;
    std::vector<uint8_t> row(width, 255);
    row[0] = 0;
    const FramePlane plane{row.data(), 0};
    for (int32_t format : {FormatXrgb8888, FormatYuv420}) {
        const int32_t w = format == FormatXrgb8888 ? width / 4 : width;
        const FrameView view{format, w, height, {plane, plane, plane}};
        const FrameStats s = measureFrame(view, w, height, SourceAverage);
        // XRGB: the brightest channel of the first pixel is its G byte, 255.
        EXPECT_EQ(s.sourceLevel, format == FormatXrgb8888 ? 255 : 254) << "format " << format;
        EXPECT_EQ(s.lowLevel, 0);
    }
}

// Frames as large as the host delivers, up to 65536 x 65536 samples a plane:
// a pitch of 0 repeats one row, so each costs a row of memory. More than 2^31
// samples of one level, and 2^32 in one bin, neither wrap nor leave 0..255.
TEST(Statistics, GiantFramesCountWithoutOverflow) {
    constexpr int32_t width = 65536;
    struct Case {
        const char* name;
        int32_t height;
        uint8_t left, right;  // the levels of the two halves of every luma row
        int32_t mode, sourceLevel;
        int32_t leftBin, rightBin;  // their scene bins, saturated
    };
    const Case cases[] = {
        {"2^31 + 2^16 samples, median", 32769, 10, 250, SourceMedian, 10, 1073774592, 1073774592},
        {"2^32 samples of one level, average", 65536, 200, 200, SourceAverage, 200, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> luma(width, c.right), chroma(width / 2, 128);
        std::fill(luma.begin(), luma.begin() + width / 2, c.left);
        const FrameView frame{FormatYuv420, width, c.height, {{luma.data(), 0}, {chroma.data(), 0}, {chroma.data(), 0}}};
        const FrameStats s = measureFrame(frame, width, c.height, c.mode);
        EXPECT_EQ(s.lowLevel, c.left) << c.name;
        EXPECT_EQ(s.highLevel, c.right) << c.name;
        EXPECT_EQ(s.sourceLevel, c.sourceLevel) << c.name;
        EXPECT_EQ(s.pixelCount, INT32_MAX) << c.name;
        EXPECT_EQ(s.sceneHistogram.bins[c.left >> 3], c.leftBin) << c.name;
        EXPECT_EQ(s.sceneHistogram.bins[c.right >> 3], c.rightBin) << c.name;
        EXPECT_EQ(s.sceneHistogram.bins[32 + 16], int64_t{width / 2} * (c.height / 2)) << c.name;
        EXPECT_EQ(s.sceneHistogram.bins[64 + 16], int64_t{width / 2} * (c.height / 2)) << c.name;
    }
}

// A luma plane of 2^31 + 2^16 samples, more than one counting call takes,
// whose rows all differ: a small buffer seen through a pitch of 1 (or -1),
// row r starting one byte after row r - 1. Levels rise along the buffer, so
// that a call that counted rows of another call again, or skipped some,
// would count other levels.
TEST(Statistics, GiantPlaneOfDistinctRowsCountsEveryRowOnce) {
    constexpr int32_t width = 65536, height = 32769;
    std::vector<uint8_t> bytes(width + height - 1), chroma(width / 2, 128);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i >> 9);

    // Byte i lies in the rows r with r <= i < r + width.
    std::array<int64_t, 256> levels{};
    for (int64_t i = 0; i < static_cast<int64_t>(bytes.size()); ++i)
        levels[bytes[i]] += std::min<int64_t>(height - 1, i) - std::max<int64_t>(0, i - width + 1) + 1;
    const int64_t samples = int64_t{width} * height;
    int64_t sum = 0, running = 0;
    int32_t median = -1;
    for (int i = 0; i < 256; ++i) {
        sum += levels[i] * i;
        running += levels[i];
        if (median < 0 && running >= samples / 2) median = i;
    }
    const int32_t highest = bytes.back();

    struct Case {
        ptrdiff_t pitch;
        int32_t mode, sourceLevel;
    };
    for (Case c : {Case{1, SourceAverage, static_cast<int32_t>(sum / samples)}, {-1, SourceMedian, median}}) {
        uint8_t* first = c.pitch > 0 ? bytes.data() : bytes.data() + height - 1;
        const FrameView frame{FormatYuv420, width, height, {{first, c.pitch}, {chroma.data(), 0}, {chroma.data(), 0}}};
        const FrameStats s = measureFrame(frame, width, height, c.mode);
        EXPECT_EQ(s.sourceLevel, c.sourceLevel) << "pitch " << c.pitch;
        EXPECT_EQ(s.lowLevel, 0);
        EXPECT_EQ(s.highLevel, highest);
        for (int b = 0; b < 32; ++b) {
            int64_t bin = 0;
            for (int i = 8 * b; i < 8 * b + 8; ++i) bin += levels[i];
            EXPECT_EQ(s.sceneHistogram.bins[b], std::min<int64_t>(bin, INT32_MAX)) << "pitch " << c.pitch << ", bin " << b;
        }
    }
}

TEST(Statistics, NegativePitchMeasuresTheSameFrame) {
    for (bool planar : {false, true}) {
        HostFrame down = planar ? test::yuv420Frame(7, 5, RowOrder::TopDown, 3) : test::xrgbFrame(7, 5, RowOrder::TopDown, 8);
        HostFrame up = planar ? test::yuv420Frame(7, 5, RowOrder::BottomUp, 3) : test::xrgbFrame(7, 5, RowOrder::BottomUp, 8);
        test::fillPattern(down, 11);
        test::fillPattern(up, 11);
        for (int32_t mode : {0, 1, 2}) {
            const FrameStats a = measure(down, 7, 5, mode), b = measure(up, 7, 5, mode);
            EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
        }
    }
}

}  // namespace
}  // namespace lumaglide
