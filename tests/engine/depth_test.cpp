// The passes at every depth and subsampling, through a stream as the front
// ends that run the engine hold one: an 8-bit clip widened to D bits gives,
// rounded back, the 8-bit result within one level (rarely two) with the
// same scene changes; a smooth ramp keeps its finer steps; 4:2:2 and 4:4:4
// give the luma of 4:2:0 with the same luma plane; every chroma sample goes
// by the gain rule; odd sizes and both row orders write every sample of
// every plane and nothing beyond. Also the stream's start and its curve,
// which follows the record's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "engine/statistics.h"
#include "engine/stream.h"
#include "support/instances.h"
#include "support/planar_frame.h"

namespace lumaglide {
namespace {

using test::PlanarFrame;

const Subsampling subsamplings[] = {Subsampling::Yuv420, Subsampling::Yuv422, Subsampling::Yuv444};
const int32_t deepDepths[] = {9, 10, 12, 14, 16};

std::string nameOf(const PixelFormatInfo& f) { return f.name; }

uint32_t noise(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t s = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
    s ^= s >> 13;
    s *= 0x5bd1e995u;
    return s ^ (s >> 15);
}

// The 8-bit clip: four scenes of ten frames, each a gradient with noise in a
// range of its own: a fade that opens from the middle, a dark frame of little
// contrast, a bright one, and the whole range. Chroma around the middle.
uint32_t clipSample(int p, int32_t x, int32_t y, int frame) {
    const int scene = frame / 10 % 4, t = frame % 10;
    const uint32_t n = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(frame * 3 + p));
    if (p > 0) return 128 - 50 + (x * 7 + y * 3 + frame) % 60 + n % 41;
    int lo = 0, hi = 255;
    switch (scene) {
        case 0: lo = 90 - 6 * t, hi = 140 + 9 * t; break;
        case 1: lo = 18, hi = 47; break;
        case 2: lo = 181 + t, hi = 249; break;
        default: break;
    }
    const int span = hi - lo;
    const int ramp = (x * 5 + y * 3) % (span + 1);
    return static_cast<uint32_t>(lo + (ramp * 3 + static_cast<int>(n % (span + 1))) / 4);
}

// Runs frames through one stream and record; `fill` makes frame f, `seen`
// gets each output and whether it was a scene change.
struct StreamRun {
    FilterInstance inst;
    StreamState stream;
};

StreamRun startRun(const PixelFormatInfo& format, const std::function<void(FilterInstance&)>& settings) {
    StreamRun run{test::zeroFilledInstance(), {}};
    initialiseIfNeeded(run.inst);
    if (settings) settings(run.inst);
    startStream(run.inst, run.stream, format);
    return run;
}

// The mapping the run's pass decides for its next frame.
FrameMapping nextMapping(StreamRun& run, PlanarFrame& source) {
    const PixelFormatInfo& f = *run.stream.format;
    const FrameStats stats =
        measurePlanarFrame(source.view(), f, source.width(), source.height(), run.inst.sourceMode);
    return decideMapping(run.inst, stats, streamLevels(run.inst, run.stream));
}

bool nextIsSceneChange(StreamRun& run, PlanarFrame& source) { return nextMapping(run, source).sceneChange; }

struct NamedSettings {
    const char* name;
    std::function<void(FilterInstance&)> edit;
};

const NamedSettings settingsCases[] = {
    {"defaults", {}},
    {"limited range", [](FilterInstance& i) { i.minBrightness = 16, i.maxBrightness = 235; }},
    {"source max", [](FilterInstance& i) { i.sourceMode = SourceMax; }},
    {"source median", [](FilterInstance& i) { i.sourceMode = SourceMedian; }},
    {"a bent curve", [](FilterInstance& i) { i.curveStart = 20, i.curveEnd = 200, i.startAngle = 120, i.endAngle = 20; }},
    {"quick smoothing", [](FilterInstance& i) { i.dynamicity = 50, i.sceneChangeThreshold = 10; }},
};

// Differences of the widened run, rounded back, from the 8-bit run.
struct Differences {
    uint64_t samples = 0, offByOne = 0, offByTwo = 0;
    uint64_t lumaSamples = 0, lumaOffByOne = 0;
    int worst = 0;
    bool sameSceneChanges = true;
    int sceneChanges = 0;
};

void compareWidened(const PixelFormatInfo& narrow, const PixelFormatInfo& wide, const NamedSettings& s, int32_t w,
                    int32_t h, Differences& d) {
    StreamRun r8 = startRun(narrow, s.edit), rD = startRun(wide, s.edit);
    const int shift = wide.depth - 8;
    for (int frame = 0; frame < 40; ++frame) {
        PlanarFrame in8(narrow, w, h), inD(wide, w, h, frame % 2 == 1), out8(narrow, w, h), outD(wide, w, h);
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < in8.rows(p); ++y)
                for (int32_t x = 0; x < in8.samples(p); ++x) {
                    const uint32_t v = clipSample(p, x, y, frame);
                    in8.set(p, x, y, v);
                    inD.set(p, x, y, v << shift);
                }
        const bool change8 = nextIsSceneChange(r8, in8), changeD = nextIsSceneChange(rD, inD);
        d.sameSceneChanges = d.sameSceneChanges && change8 == changeD;
        d.sceneChanges += change8;
        processStreamFrame(r8.inst, r8.stream, in8.view(), out8.view());
        processStreamFrame(rD.inst, rD.stream, inD.view(), outD.view());
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < out8.rows(p); ++y)
                for (int32_t x = 0; x < out8.samples(p); ++x) {
                    const uint32_t back = std::min<uint32_t>(255, (outD.get(p, x, y) + (1u << shift >> 1)) >> shift);
                    const int diff = std::abs(static_cast<int>(back) - static_cast<int>(out8.get(p, x, y)));
                    ++d.samples;
                    d.offByOne += diff == 1;
                    d.offByTwo += diff == 2;
                    d.worst = std::max(d.worst, diff);
                    d.lumaSamples += p == 0;
                    d.lumaOffByOne += p == 0 && diff == 1;
                }
    }
}

// An 8-bit clip widened to D bits (v * 2^(D - 8)), corrected and rounded back
// to 8 bits is within 1 of the 8-bit result on every sample but rare ones,
// never more than 2 off, with the same scene changes in the same frames.
TEST(Depth, AWidenedClipGivesThe8BitResult) {
    for (Subsampling sub : subsamplings)
        for (int32_t depth : deepDepths) {
            Differences all;
            for (const NamedSettings& s : settingsCases) {
                Differences d;
                compareWidened(*planarFormat(sub, 8), *planarFormat(sub, depth), s, 37, 21, d);
                SCOPED_TRACE(nameOf(*planarFormat(sub, depth)) + ", " + s.name);
                EXPECT_LE(d.worst, 2);
                EXPECT_LE(d.offByTwo * 1000, d.samples) << "more than one sample in 1000 is 2 off";
                EXPECT_TRUE(d.sameSceneChanges);
                EXPECT_GT(d.sceneChanges, 3);
                all.samples += d.samples, all.offByOne += d.offByOne, all.offByTwo += d.offByTwo;
                all.lumaSamples += d.lumaSamples, all.lumaOffByOne += d.lumaOffByOne;
                all.worst = std::max(all.worst, d.worst);
                all.sameSceneChanges = all.sameSceneChanges && d.sameSceneChanges;
            }
            std::printf(
                "widened %s: worst %d, off by one %.2f%% (luma %.2f%%), off by two %.3f%%, scene changes %s\n",
                planarFormat(sub, depth)->name, all.worst, 100.0 * all.offByOne / all.samples,
                100.0 * all.lumaOffByOne / all.lumaSamples, 100.0 * all.offByTwo / all.samples,
                all.sameSceneChanges ? "equal" : "DIFFERENT");
        }
}

// A ramp of every level from 16 to 235 in 8-bit units, widened to D bits
// (one column a level), and the same ramp rounded to 8 bits: the deep
// output keeps its finer steps, at 10 bits at least three times as many
// distinct levels as the 8-bit path gives, and more deeper.
TEST(Depth, ARampKeepsItsFinerSteps) {
    struct RampCase {
        const char* name;
        std::function<void(FilterInstance&)> edit;
    };
    const RampCase cases[] = {
        {"defaults", {}},
        {"a bent curve", [](FilterInstance& i) { i.curveStart = 20, i.curveEnd = 200, i.startAngle = 120, i.endAngle = 20; }},
        {"compressed to 40..160", [](FilterInstance& i) { i.minBrightness = 40, i.maxBrightness = 160; }},
    };
    for (const RampCase& c : cases)
        for (int32_t depth : deepDepths) {
            const int shift = depth - 8;
            const uint32_t first = 16u << shift, last = 235u << shift;
            const int32_t width = static_cast<int32_t>(last - first + 1);
            const PixelFormatInfo& narrow = *planarFormat(Subsampling::Yuv420, 8);
            const PixelFormatInfo& wide = *planarFormat(Subsampling::Yuv420, depth);
            PlanarFrame in8(narrow, width, 2), inD(wide, width, 2), out8(narrow, width, 2), outD(wide, width, 2);
            for (int p = 0; p < 3; ++p)
                for (int32_t y = 0; y < inD.rows(p); ++y)
                    for (int32_t x = 0; x < inD.samples(p); ++x) {
                        const uint32_t v = p == 0 ? first + static_cast<uint32_t>(x) : 128u << shift;
                        inD.set(p, x, y, v);
                        in8.set(p, x, y, std::min<uint32_t>(255, (v + (1u << shift >> 1)) >> shift));
                    }
            StreamRun r8 = startRun(narrow, c.edit), rD = startRun(wide, c.edit);
            processStreamFrame(r8.inst, r8.stream, in8.view(), out8.view());
            processStreamFrame(rD.inst, rD.stream, inD.view(), outD.view());
            std::set<uint32_t> levels8, levelsD;
            for (int32_t x = 0; x < width; ++x) levels8.insert(out8.get(0, x, 0)), levelsD.insert(outD.get(0, x, 0));
            std::printf("ramp %s, %s: %zu distinct levels at 8 bits, %zu at %d bits\n", c.name, wide.name,
                        levels8.size(), levelsD.size(), depth);
            EXPECT_GE(levelsD.size() * 4, levels8.size() * 3 * (1u << shift)) << c.name << ", " << wide.name;
        }
}

// 4:2:2 and 4:4:4 frames whose chroma repeats that of a 4:2:0 frame, with
// the same luma plane, give the 4:2:0 run's luma, frame for frame, and its
// chroma repeated: scene changes included, since a 2x2 block's chroma
// weighs as one sample at every subsampling.
TEST(Depth, FullerChromaGivesTheLumaOf420) {
    for (int32_t depth : {8, 10, 16})
        for (Subsampling sub : {Subsampling::Yuv422, Subsampling::Yuv444})
            for (const NamedSettings& s : settingsCases) {
                const PixelFormatInfo& f420 = *planarFormat(Subsampling::Yuv420, depth);
                const PixelFormatInfo& fuller = *planarFormat(sub, depth);
                SCOPED_TRACE(std::string(fuller.name) + ", " + s.name);
                StreamRun a = startRun(f420, s.edit), b = startRun(fuller, s.edit);
                const int32_t w = 37, h = 21;
                const int sx = 1 - fuller.chromaShiftX, sy = 1 - fuller.chromaShiftY;
                int sceneChanges = 0;
                for (int frame = 0; frame < 40; ++frame) {
                    PlanarFrame inA(f420, w, h), inB(fuller, w, h), outA(f420, w, h), outB(fuller, w, h);
                    for (int p = 0; p < 3; ++p) {
                        for (int32_t y = 0; y < inA.rows(p); ++y)
                            for (int32_t x = 0; x < inA.samples(p); ++x)
                                inA.set(p, x, y, clipSample(p, x, y, frame) << (depth - 8));
                        for (int32_t y = 0; y < inB.rows(p); ++y)
                            for (int32_t x = 0; x < inB.samples(p); ++x)
                                inB.set(p, x, y, inA.get(p, p == 0 ? x : x >> sx, p == 0 ? y : y >> sy));
                    }
                    const bool changeA = nextIsSceneChange(a, inA);
                    ASSERT_EQ(changeA, nextIsSceneChange(b, inB)) << "frame " << frame;
                    sceneChanges += changeA;
                    processStreamFrame(a.inst, a.stream, inA.view(), outA.view());
                    processStreamFrame(b.inst, b.stream, inB.view(), outB.view());
                    for (int p = 0; p < 3; ++p)
                        for (int32_t y = 0; y < outB.rows(p); ++y)
                            for (int32_t x = 0; x < outB.samples(p); ++x) {
                                const int32_t ax = p == 0 ? x : x >> sx, ay = p == 0 ? y : y >> sy;
                                ASSERT_EQ(outB.get(p, x, y), outA.get(p, ax, ay))
                                    << "frame " << frame << ", plane " << p << ", sample " << x << ", " << y;
                            }
                }
                EXPECT_GT(sceneChanges, 3);
            }
}

// Every sample of every plane by the mapping its pass used (or copied when
// the frame passed through): luma (x - b) * g + minimum, rounded, within the
// limits and the depth; chroma (x - 2^(D-1)) * g + 2^(D-1), truncated,
// within the depth; with the levels of the depth. On odd sizes and on both
// row orders of source and destination, and nothing written beyond the rows;
// in place, the destination being the source, the same bytes.
TEST(Depth, EverySampleByTheMappingOfItsPass) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {1, 5}, {5, 1}, {3, 3}, {37, 21}, {64, 2}};
    for (Subsampling sub : subsamplings)
        for (int32_t depth : {8, 9, 10, 12, 16}) {
            const PixelFormatInfo& f = *planarFormat(sub, depth);
            const int shift = depth - 8;
            const int32_t maxLevel = (1 << depth) - 1, mid = 1 << (depth - 1);
            for (Size size : sizes)
                for (int order = 0; order < 4; ++order) {
                    SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(size.w) + "x" + std::to_string(size.h) +
                                 ", row orders " + std::to_string(order));
                    const auto limits = [](FilterInstance& i) { i.minBrightness = 10, i.maxBrightness = 240; };
                    StreamRun run = startRun(f, limits), inPlace = startRun(f, limits);
                    for (int frame = 0; frame < 12; ++frame) {
                        PlanarFrame in(f, size.w, size.h, order & 1), out(f, size.w, size.h, order & 2, 5, 0x3C);
                        for (int p = 0; p < 3; ++p)
                            for (int32_t y = 0; y < in.rows(p); ++y)
                                for (int32_t x = 0; x < in.samples(p); ++x) {
                                    // Words above the depth, too, which count as its highest level.
                                    const uint32_t n = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                             static_cast<uint32_t>(frame + p * 50));
                                    const uint32_t v = (clipSample(p, x, y, frame) << shift) | (n & ((1u << shift) - 1));
                                    in.set(p, x, y, depth < 16 && n % 97 == 0 ? (1u << depth) + n % 100 : v);
                                }
                        const FrameMapping m = nextMapping(run, in);
                        PlanarFrame same = in;
                        processStreamFrame(run.inst, run.stream, in.view(), out.view());
                        processStreamFrame(inPlace.inst, inPlace.stream, same.view(), same.view());
                        ASSERT_EQ(run.inst.gain, m.gain);
                        ASSERT_EQ(run.inst.blackLevel, m.blackLevel);
                        const double g = m.gain;
                        const int32_t b = m.blackLevel;
                        const int32_t lo = 10 << shift, hi = 240 << shift;
                        for (int p = 0; p < 3; ++p)
                            for (int32_t y = 0; y < in.rows(p); ++y)
                                for (int32_t x = 0; x < in.samples(p); ++x) {
                                    const int32_t level = std::min<int32_t>(static_cast<int32_t>(in.get(p, x, y)), maxLevel);
                                    int32_t expected;
                                    if (!m.mapped) {
                                        expected = static_cast<int32_t>(in.get(p, x, y));
                                    } else if (p == 0) {
                                        expected = static_cast<int32_t>(static_cast<double>(level - b) * g + lo + 0.5);
                                        expected = std::clamp(std::clamp(expected, lo, hi), 0, maxLevel);
                                    } else {
                                        expected = static_cast<int32_t>(static_cast<double>(level - mid) * g + mid);
                                        expected = std::clamp(expected, 0, maxLevel);
                                    }
                                    ASSERT_EQ(static_cast<int32_t>(out.get(p, x, y)), expected)
                                        << "frame " << frame << ", plane " << p << ", sample " << x << ", " << y;
                                }
                        ASSERT_TRUE(out.paddingIntact()) << "frame " << frame;
                        for (int p = 0; p < 3; ++p)
                            for (int32_t y = 0; y < in.rows(p); ++y)
                                ASSERT_EQ(0, std::memcmp(same.row(p, y), out.row(p, y), out.samples(p) * f.bytesPerSample))
                                    << "in place, frame " << frame << ", plane " << p << ", row " << y;
                    }
                }
        }
}

// The median of samples of any depth is the lower middle level of the luma
// (its level clamped to the depth): found in steps of 32 bins, it is the
// level a sort of the samples gives, on content of every spread.
TEST(Depth, TheMedianIsTheMiddleLevelAtEveryDepth) {
    struct Spread {
        const char* name;
        uint32_t lo, span;  // in 1/1024 of the depth's range
    };
    const Spread spreads[] = {{"the whole range", 0, 1024}, {"one scene bin", 512, 30}, {"two levels", 700, 1},
                              {"the top, words above it too", 1000, 100}};
    for (int32_t depth : {9, 10, 12, 14, 16})
        for (const Spread& spread : spreads)
            for (auto [w, h] : {std::pair{37, 21}, std::pair{1, 1}, std::pair{2, 1}, std::pair{64, 3}}) {
                const PixelFormatInfo& f = *planarFormat(Subsampling::Yuv420, depth);
                const int32_t maxLevel = (1 << depth) - 1;
                PlanarFrame in(f, w, h);
                std::vector<int32_t> levels;
                for (int p = 0; p < 3; ++p)
                    for (int32_t y = 0; y < in.rows(p); ++y)
                        for (int32_t x = 0; x < in.samples(p); ++x) {
                            const uint32_t n = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                                     static_cast<uint32_t>(depth + p));
                            const uint32_t range = (spread.span << depth) / 1024 + 1;
                            const uint32_t v = std::min<uint32_t>(0xFFFF, ((spread.lo << depth) / 1024) + n % range);
                            in.set(p, x, y, v);
                            if (p == 0) levels.push_back(std::min<int32_t>(static_cast<int32_t>(v), maxLevel));
                        }
                std::sort(levels.begin(), levels.end());
                const size_t half = levels.size() / 2;
                const int32_t expected = half == 0 ? 0 : levels[half - 1];
                const FrameStats s = measurePlanarFrame(in.view(), f, w, h, SourceMedian);
                EXPECT_EQ(s.sourceLevel, expected) << f.name << ", " << spread.name << ", " << w << "x" << h;
            }
}

// At 8 bits a stream gives the record's own passes' bytes: processFrame's.
TEST(Depth, An8BitStreamGivesTheRecordsPass) {
    const PixelFormatInfo& f = *planarFormat(Subsampling::Yuv420, 8);
    StreamRun run = startRun(f, {});
    FilterInstance alone = test::readyInstance();
    for (int frame = 0; frame < 40; ++frame) {
        PlanarFrame in(f, 37, 21, frame % 2), viaStream(f, 37, 21), viaRecord(f, 37, 21);
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < in.rows(p); ++y)
                for (int32_t x = 0; x < in.samples(p); ++x) in.set(p, x, y, clipSample(p, x, y, frame));
        processStreamFrame(run.inst, run.stream, in.view(), viaStream.view());
        processFrame(alone, in.view(), viaRecord.view());
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < in.rows(p); ++y)
                ASSERT_EQ(0, std::memcmp(viaStream.row(p, y), viaRecord.row(p, y), viaStream.samples(p)))
                    << "frame " << frame << ", plane " << p << ", row " << y;
        ASSERT_EQ(0, std::memcmp(&run.inst, &alone, sizeof alone)) << "frame " << frame;
    }
}

// The record's adaptation state is in the levels of the depth it ran: a
// stream of another depth restarts the smoothing, one of the same depth
// goes on from it.
TEST(Depth, AStreamOfAnotherDepthRestartsTheSmoothing) {
    struct StartCase {
        int32_t before, after;
        bool restarts;
    };
    for (StartCase c : {StartCase{8, 10, true}, {10, 8, true}, {10, 16, true}, {10, 10, false}, {8, 8, false}}) {
        const PixelFormatInfo& before = *planarFormat(Subsampling::Yuv420, c.before);
        StreamRun run = startRun(before, {});
        PlanarFrame in(before, 8, 4), out(before, 8, 4);
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < in.rows(p); ++y)
                for (int32_t x = 0; x < in.samples(p); ++x) in.set(p, x, y, clipSample(p, x, y, 0) << (c.before - 8));
        processStreamFrame(run.inst, run.stream, in.view(), out.view());
        const FilterInstance ran = run.inst;
        startStream(run.inst, run.stream, *planarFormat(Subsampling::Yuv420, c.after));
        bool cleared = true;
        for (int i = 0; i < sceneHistogramBins; ++i) cleared = cleared && run.inst.prevSceneHistogram[i] == 0;
        EXPECT_EQ(cleared, c.restarts) << c.before << " then " << c.after;
        if (!c.restarts) {
            EXPECT_EQ(0, std::memcmp(&ran, &run.inst, sizeof ran)) << c.before << " then " << c.after;
        }
    }
}

// The stream's curve follows the record's settings, however they change:
// after a change, a frame gives what a stream started with the new settings
// gives on the same state.
TEST(Depth, TheStreamsCurveFollowsTheRecordsSettings) {
    const PixelFormatInfo& f = *planarFormat(Subsampling::Yuv420, 10);
    PlanarFrame in(f, 37, 21);
    for (int p = 0; p < 3; ++p)
        for (int32_t y = 0; y < in.rows(p); ++y)
            for (int32_t x = 0; x < in.samples(p); ++x) in.set(p, x, y, clipSample(p, x, y, 12) << 2);
    for (int i = 0; i < settingCount; ++i) {
        const SettingInfo& setting = settingsTable[i];
        if (!setting.shapesCurve) continue;
        StreamRun changed = startRun(f, {});
        PlanarFrame first(f, 37, 21), second(f, 37, 21), fresh(f, 37, 21);
        processStreamFrame(changed.inst, changed.stream, in.view(), first.view());
        const int32_t value = setting.member == &FilterSettings::startAngle || setting.member == &FilterSettings::endAngle
                                  ? 150
                                  : setting.member == &FilterSettings::curveEnd ? 120 : 30;
        changed.inst.*setting.member = value;  // as a script or a host's property stores it, without a word
        StreamRun started = startRun(f, [&](FilterInstance& r) { r.*setting.member = value; });
        copyInstance(started.inst, changed.inst);
        processStreamFrame(changed.inst, changed.stream, in.view(), second.view());
        processStreamFrame(started.inst, started.stream, in.view(), fresh.view());
        for (int p = 0; p < 3; ++p)
            for (int32_t y = 0; y < in.rows(p); ++y)
                ASSERT_EQ(0, std::memcmp(second.row(p, y), fresh.row(p, y), 2 * second.samples(p))) << setting.name;
    }
}

}  // namespace
}  // namespace lumaglide
