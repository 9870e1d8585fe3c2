// Frame statistics.
//
// Every sample is counted once into a 256-bin histogram of its channel; all
// further figures come from those small tables: the combined and scene
// histograms by folding, low and high by scanning, the source level by the
// selected statistic. For XRGB a fourth histogram counts each pixel at the
// largest of its three channels.
#include "engine/statistics.h"

#include <cstring>

namespace lumaglide {
namespace {

using Histogram = int32_t[256];

// Counts every byte of a width x height plane.
void countPlane(const FramePlane& plane, int32_t width, int32_t height, Histogram& hist) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = plane.row(y);
        for (int32_t x = 0; x < width; ++x) ++hist[row[x]];
    }
}

// Counts the B, G and R bytes of every pixel, and each pixel's brightest one.
void countXrgb(const FramePlane& plane, int32_t width, int32_t height, Histogram& blue,
               Histogram& green, Histogram& red, Histogram& brightest) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = plane.row(y);
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const uint8_t b = p[0], g = p[1], r = p[2];
            ++blue[b];
            ++green[g];
            ++red[r];
            uint8_t m = b > g ? b : g;
            m = m > r ? m : r;
            ++brightest[m];
        }
    }
}

// Adds a channel histogram, eight levels to a bin, into one block of 32 bins.
void foldIntoScene(const Histogram& hist, int block, SceneHistogram& scene) {
    for (int i = 0; i < 256; ++i) scene.bins[block * 32 + (i >> 3)] += hist[i];
}

int32_t lowestLevel(const Histogram& hist) {
    for (int i = 0; i < 256; ++i)
        if (hist[i] != 0) return i;
    return 256;
}

int32_t highestLevel(const Histogram& hist) {
    for (int i = 255; i >= 0; --i)
        if (hist[i] != 0) return i;
    return -1;
}

// Floor of the mean level; the weighted sum is 64-bit so any frame size fits.
int32_t averageLevel(const Histogram& hist, int64_t pixels) {
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += int64_t{i} * hist[i];
    return static_cast<int32_t>(sum / pixels);
}

// The first level at which the running count reaches half the pixels
// (the lower middle sample for an even count).
int32_t medianLevel(const Histogram& hist, int64_t pixels) {
    const int64_t half = pixels / 2;
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += hist[i];
        if (running >= half) return i;
    }
    return 255;
}

int32_t sourceStatistic(int32_t sourceMode, const Histogram& hist, int32_t highLevel, int64_t pixels) {
    if (pixels <= 0) return 0;
    switch (sourceMode) {
        case SourceMax: return highLevel;
        case SourceAverage: return averageLevel(hist, pixels);
        case SourceMedian: return medianLevel(hist, pixels);
        default: return 0;
    }
}

}  // namespace

FrameStats measureFrame(const FrameView& source, int32_t width, int32_t height, int32_t sourceMode) {
    FrameStats stats;
    std::memset(&stats.sceneHistogram, 0, sizeof stats.sceneHistogram);
    const bool hasSamples = width > 0 && height > 0;
    const int64_t pixels = hasSamples ? int64_t{width} * height : 0;
    stats.pixelCount = static_cast<int32_t>(pixels);
    if (!hasSamples) width = height = 0;

    // The level histogram gives low and high, the source histogram the source level.
    Histogram level = {}, brightest = {};
    const Histogram* sourceHist = &level;
    const PixelFormatInfo& format = passFormat(source.format);
    if (format.code == FormatXrgb8888) {
        Histogram blue = {}, green = {}, red = {};
        countXrgb(source.plane[0], width, height, blue, green, red, brightest);
        sourceHist = &brightest;
        for (int i = 0; i < 256; ++i) level[i] = blue[i] + green[i] + red[i];
        foldIntoScene(blue, 0, stats.sceneHistogram);
        foldIntoScene(green, 1, stats.sceneHistogram);
        foldIntoScene(red, 2, stats.sceneHistogram);
    } else {
        Histogram u = {}, v = {};
        countPlane(source.plane[0], width, height, level);
        const PlaneExtent chroma = measuredExtent(format, 1, width, height);
        countPlane(source.plane[1], chroma.rowBytes, chroma.rows, u);
        countPlane(source.plane[2], chroma.rowBytes, chroma.rows, v);
        foldIntoScene(level, 0, stats.sceneHistogram);
        foldIntoScene(u, 1, stats.sceneHistogram);
        foldIntoScene(v, 2, stats.sceneHistogram);
    }

    stats.lowLevel = lowestLevel(level);
    stats.highLevel = highestLevel(level);
    stats.sourceLevel = sourceStatistic(sourceMode, *sourceHist, stats.highLevel, pixels);
    return stats;
}

}  // namespace lumaglide
