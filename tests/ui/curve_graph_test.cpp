// The curve graph's pixels and its placement by dpi.
#include <gtest/gtest.h>

#include <vector>

#include "support/instances.h"
#include "ui/curve_graph.h"

namespace lumaglide {
namespace {

using test::readyInstance;

// Checks renderCurveGraph pixel by pixel and graphOrigin against a table of dpi values. Each
// picture test takes an instance from readyInstance, adjusts its settings, source level or curve
// entries, and builds a Picture, whose constructor renders at once, so later changes to the
// instance do not reach the pixels. Pixels are addressed by column and output level; Picture::is
// allows for the grid, while marker colours are compared bare. The nine line positions are tenths
// of 255 with the fraction dropped: 25.5 gives 25 and 76.5 gives 76.
constexpr int gridLines[] = {25, 51, 76, 102, 127, 153, 178, 204, 229};

// Serves columns and rows alike. Rows count from the top, so a caller that has a level passes 255
// - level.
bool onGrid(int i) {
    for (int g : gridLines)
        if (g == i) return true;
    return false;
}

struct Picture {
    // The fill value tells an unwritten pixel from a drawn one. The vector is built before the
    // constructor body renders into it.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(graphPixels, 0xDEADBEEF);

    explicit Picture(const FilterInstance& inst) { renderCurveGraph(inst, pixels.data()); }
    // The pixel of output level `level` in column x.
    uint32_t at(int x, int level) const { return pixels[(255 - level) * 256 + x]; }
    // The fill colour expected at a pixel, with the grid's mid-grey where a line crosses it.
    static uint32_t filled(int x, int level, uint32_t colour) {
        // Level 230 lies on row 255 - 230 = 25, which is a grid line, so the grey is ORed into the
        // colour there.
        return onGrid(x) || onGrid(255 - level) ? colour | graphGrid : colour;
    }
    bool is(int x, int level, uint32_t colour) const { return at(x, level) == filled(x, level, colour); }
};

TEST(CurveGraph, DefaultCurveWithMarkerAtTheTop) {
    const FilterInstance inst = readyInstance();  // source level 255
    const Picture pic(inst);
    // Column 255 is left out because the marker stands there.
    for (int x = 0; x < 255; ++x)
        for (int level = 0; level < 256; ++level) {
            const uint32_t expected = level <= inst.targetCurve[x] ? graphBand : graphBackground;
            ASSERT_TRUE(pic.is(x, level, expected)) << "column " << x << " level " << level;
        }
    // The marker hides the grid: level 230 is on row 25, yet the bare marker colour is expected.
    for (int level = 0; level < 255; ++level) EXPECT_EQ(pic.at(255, level), graphMarkerLow) << level;
    EXPECT_EQ(pic.at(255, 255), graphMarkerHigh);
}

TEST(CurveGraph, MarkerAtSourceLevelTen) {
    FilterInstance inst = readyInstance();
    inst.sourceLevel = 10;  // T[10] = 98
    const Picture pic(inst);
    for (int level = 0; level <= 9; ++level) EXPECT_EQ(pic.at(10, level), graphMarkerLow) << level;
    for (int level = 10; level <= 98; ++level) EXPECT_EQ(pic.at(10, level), graphMarkerHigh) << level;
    for (int level = 99; level < 256; ++level) EXPECT_TRUE(pic.is(10, level, graphBackground)) << level;
    EXPECT_TRUE(pic.is(255, 100, graphBand)) << "no marker in the top column";
}

TEST(CurveGraph, MinimumBrightnessLeavesADarkBand) {
    FilterInstance inst = readyInstance([](FilterInstance& i) { i.minBrightness = 40; });
    // The marker then starts at level 40 and changes colour at 20 + 40 = 60.
    inst.sourceLevel = 20;
    const Picture pic(inst);
    for (int x = 0; x < 256; ++x)
        for (int level = 0; level < 40; ++level) ASSERT_TRUE(pic.is(x, level, graphBackground)) << x << "/" << level;
    EXPECT_TRUE(pic.is(0, 40, graphBand));
    EXPECT_TRUE(pic.is(20, 39, graphBackground));
    EXPECT_EQ(pic.at(20, 40), graphMarkerLow) << "the marker starts at minBrightness";
    EXPECT_EQ(pic.at(20, 59), graphMarkerLow);
    EXPECT_EQ(pic.at(20, 60), graphMarkerHigh) << "green up to s + lo";
}

TEST(CurveGraph, CurveAtOrBelowTheShiftedSourceLevelShowsOneRedPixel) {
    struct Case {
        int32_t lo, source;
    };
    // For {30, 120} the curve gives 150, so levels 30 to 149 are green and 150 is the one red
    // pixel. For {0, 0} the green loop runs zero times.
    for (Case c : {Case{0, 0}, {30, 0}, {0, 120}, {30, 120}}) {
        // Below the curve start the curve is lo + i, exactly s + lo.
        FilterInstance inst = readyInstance([&](FilterInstance& i) {
            i.minBrightness = c.lo;
            i.curveStart = 200;
            i.curveEnd = 255;
        });
        inst.sourceLevel = c.source;
        const int32_t top = inst.targetCurve[c.source];
        ASSERT_EQ(top, c.source + c.lo);
        const Picture pic(inst);
        for (int level = c.lo; level < top; ++level) EXPECT_EQ(pic.at(c.source, level), graphMarkerLow) << level;
        EXPECT_EQ(pic.at(c.source, top), graphMarkerHigh);
        EXPECT_NE(pic.at(c.source, top + 1), graphMarkerHigh);
        if (c.lo > 0) {
            EXPECT_NE(pic.at(c.source, c.lo - 1), graphMarkerLow) << "no green below lo";
        }
    }
}

TEST(CurveGraph, CurveEntriesAbove255StayInThePicture) {
    // lo 100, curve start 200: entries 155..199 are 255..299.
    FilterInstance inst = readyInstance([](FilterInstance& i) {
        i.minBrightness = 100;
        i.curveStart = 200;
        i.curveEnd = 255;
    });
    // Unlimited, level 509 would land on row 255 - 509 = -254, ahead of the buffer.
    inst.targetCurve[0] = 509;
    // Entry 195 is 295, and so is source plus minimum, so the change to red lies above the picture
    // and the column stays green from 100 to 255.
    inst.sourceLevel = 195;
    const Picture pic(inst);
    EXPECT_TRUE(pic.is(0, 255, graphBand));
    EXPECT_TRUE(pic.is(180, 255, graphBand));
    for (int level = 100; level < 256; ++level) EXPECT_EQ(pic.at(195, level), graphMarkerLow) << level;
    for (uint32_t p : pic.pixels) ASSERT_NE(p, 0xDEADBEEFu) << "every pixel is written";
}

TEST(CurveGraph, NineGridLinesEachWayAndNoneAtTheEdges) {
    FilterInstance inst = readyInstance();
    // Puts the marker in column 0, which the column check below skips.
    inst.sourceLevel = 0;
    const Picture pic(inst);
    for (int i = 0; i < 256; ++i) {
        const int x = 200, row = i;
        const uint32_t p = pic.pixels[row * 256 + x];
        EXPECT_EQ((p & graphGrid) == graphGrid, onGrid(row)) << "row " << row;
        const uint32_t q = pic.pixels[10 * 256 + i];  // row 10: level 245, above most of the curve
        if (i != 0) {
            EXPECT_EQ((q & graphGrid) == graphGrid, onGrid(i)) << "column " << i;
        }
    }
    EXPECT_EQ(pic.pixels[25 * 256 + 25], graphBand | graphGrid) << "ORed twice, like any grid pixel";
    EXPECT_EQ(pic.pixels[25 * 256 + 26], graphBand | graphGrid);
}

TEST(CurveGraph, OriginScalesWithDpi) {
    struct Case {
        int32_t dpi, left, top;
    };
    // A dpi of 0 counts as 96. At 120 dpi the top is 330 * 120 / 96 = 412.5, expected as 412.
    for (Case c : {Case{0, 240, 330}, {96, 240, 330}, {120, 300, 412}, {144, 360, 495}, {192, 480, 660}}) {
        const GraphOrigin o = graphOrigin(c.dpi);
        EXPECT_EQ(o.left, c.left) << c.dpi;
        EXPECT_EQ(o.top, c.top) << c.dpi;
    }
}

}  // namespace
}  // namespace lumaglide
