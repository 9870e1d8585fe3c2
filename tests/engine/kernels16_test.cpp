// What the reference kernels of 16-bit samples give, the definition every
// kernel set matches: levels of D bits from bit `shift` up, words above the
// depth counted and mapped as its highest level, scene bins of 2^(D - 5)
// levels, the range, the sum, and the median's windows of 32 bins, on rows
// of either pitch sign; the map writes only the samples of each row.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/kernels/kernels.h"
#include "support/guarded_buffer.h"

namespace lumaglide::kernels {
namespace {

// Rows of 16-bit little-endian words, `padding` marked words apart, in a
// buffer that ends at a page that faults; bottom-up with a negative pitch.
class WordRows {
public:
    WordRows(const std::vector<std::vector<uint16_t>>& rows, int padding, bool bottomUp)
        : width_(rows.empty() ? 0 : static_cast<int32_t>(rows[0].size())),
          count_(static_cast<int32_t>(rows.size())),
          stride_((width_ + padding) * 2),
          bottomUp_(bottomUp),
          buffer_(count_ > 0 ? static_cast<size_t>(stride_) * (count_ - 1) + width_ * 2 : 0, 0xA5) {
        for (int32_t r = 0; r < count_; ++r)
            for (int32_t x = 0; x < width_; ++x) {
                row(r)[2 * x] = static_cast<uint8_t>(rows[r][x]);
                row(r)[2 * x + 1] = static_cast<uint8_t>(rows[r][x] >> 8);
            }
    }
    uint8_t* row(int32_t r) {
        return buffer_.data() + static_cast<size_t>(stride_) * (bottomUp_ ? count_ - 1 - r : r);
    }
    uint16_t at(int32_t r, int32_t x) { return static_cast<uint16_t>(row(r)[2 * x] | row(r)[2 * x + 1] << 8); }
    FramePlane view() { return {count_ > 0 ? row(0) : buffer_.data(), bottomUp_ ? -stride_ : stride_}; }
    int32_t width() const { return width_; }
    int32_t rows() const { return count_; }
    // Every byte outside the rows still holds the marker.
    bool paddingUntouched() {
        for (int32_t r = 0; r + 1 < count_; ++r) {
            const uint8_t* after = row(r) + (bottomUp_ ? -stride_ + width_ * 2 : width_ * 2);
            for (int32_t i = 0; i < stride_ - width_ * 2; ++i)
                if (after[i] != 0xA5) return false;
        }
        return true;
    }

private:
    int32_t width_, count_;
    ptrdiff_t stride_;
    bool bottomUp_;
    test::GuardedBuffer buffer_;
};

struct CountCase {
    const char* what;
    SampleBits bits;
    std::vector<std::vector<uint16_t>> rows;
    uint16_t low, high;
    uint64_t sum;
    std::vector<std::pair<int, uint32_t>> bins;    // the bins that are not zero
    std::vector<std::pair<int, uint32_t>> levels;  // the levels that are not zero
};

TEST(Kernels16, ReferenceCountGivesLevelsOfTheDepth) {
    const CountCase cases[] = {
        {"10 bits, the ends and words above the depth", {10, 0}, {{0, 1023, 512}, {2000, 0xFFFF, 31}},
         0, 1023, 0 + 1023 + 512 + 1023 + 1023 + 31, {{0, 2}, {16, 1}, {31, 3}}, {{0, 1}, {31, 1}, {512, 1}, {1023, 3}}},
        {"16 bits, every word a level", {16, 0}, {{0xFFFF, 2048, 2047}}, 2047, 0xFFFF, 0xFFFF + 2048 + 2047,
         {{0, 1}, {1, 1}, {31, 1}}, {{2047, 1}, {2048, 1}, {0xFFFF, 1}}},
        {"10 bits from bit 6, the low bits ignored", {10, 6}, {{(5 << 6) | 63, 1023 << 6}, {(40 << 6) | 1, 0}},
         0, 1023, 5 + 1023 + 40, {{0, 2}, {1, 1}, {31, 1}}, {{0, 1}, {5, 1}, {40, 1}, {1023, 1}}},
        {"12 bits, one row of one sample", {12, 0}, {{4095 - 128}}, 4095 - 128, 4095 - 128, 4095 - 128,
         {{30, 1}}, {{4095 - 128, 1}}},
        {"nothing counted", {10, 0}, {}, 1023, 0, 0, {}, {}},
    };
    for (const CountCase& c : cases)
        for (bool bottomUp : {false, true}) {
            WordRows plane(c.rows, 3, bottomUp);
            SCOPED_TRACE(std::string(c.what) + (bottomUp ? ", bottom-up" : ", top-down"));
            for (LevelTally need : {TallyNone, TallySum, TallyBins}) {
                PlaneTally16 t;
                std::memset(&t, 0x5A, sizeof t);
                reference::countPlane16(plane.view(), plane.width(), plane.rows(), c.bits, need, t);
                EXPECT_EQ(t.low, c.low) << "need " << need;
                EXPECT_EQ(t.high, c.high) << "need " << need;
                EXPECT_EQ(t.levelSum, need == TallySum ? c.sum : 0u) << "need " << need;
                std::vector<uint32_t> bins(32, 0);
                for (auto [b, n] : c.bins) bins[b] = n;
                EXPECT_EQ(std::vector<uint32_t>(t.sceneBins, t.sceneBins + 32), bins) << "need " << need;
            }
            // The median's windows: 32 bins of 2^shift levels from `first`, nothing outside them.
            const int32_t widest = c.bits.depth - 5;
            struct Window {
                int32_t first, shift;
            };
            for (Window w : {Window{0, 0}, Window{0, widest}, Window{3, 1}, Window{5, 0}, Window{31, 0},
                             Window{1000, 0}, Window{(1 << c.bits.depth) - 32, 0}, Window{40, widest / 2}}) {
                uint32_t got[32];
                std::memset(got, 0x5A, sizeof got);
                reference::countPlane16Levels(plane.view(), plane.width(), plane.rows(), c.bits, w.first, w.shift, got);
                std::vector<uint32_t> expected(32, 0);
                for (auto [level, n] : c.levels)
                    if (level >= w.first && ((level - w.first) >> w.shift) < 32) expected[(level - w.first) >> w.shift] += n;
                EXPECT_EQ(std::vector<uint32_t>(got, got + 32), expected) << "window " << w.first << ", " << w.shift;
            }
        }
}

TEST(Kernels16, ReferenceMapLooksUpTheLevelAndWritesOnlyTheRows) {
    struct MapCase {
        const char* what;
        SampleBits bits;
        std::vector<std::vector<uint16_t>> rows;
        std::vector<std::vector<uint16_t>> expected;
    };
    // The table: level v -> 2^depth - 1 - v (each entry below 2^depth).
    const MapCase cases[] = {
        {"10 bits, odd width, words above the depth", {10, 0}, {{0, 1, 1023}, {1024, 0xFFFF, 700}},
         {{1023, 1022, 0}, {0, 0, 323}}},
        {"16 bits", {16, 0}, {{0, 0xFFFF, 0x1234}}, {{0xFFFF, 0, 0xFFFF - 0x1234}}},
        {"10 bits from bit 6: the level shifted back, the low bits zero", {10, 6}, {{(3 << 6) | 17, 1023 << 6}},
         {{1020 << 6, 0}}},
    };
    for (const MapCase& c : cases)
        for (bool bottomUp : {false, true}) {
            std::vector<uint16_t> table(size_t{1} << c.bits.depth);
            for (size_t v = 0; v < table.size(); ++v) table[v] = static_cast<uint16_t>(table.size() - 1 - v);
            WordRows src(c.rows, 2, bottomUp), dst(std::vector<std::vector<uint16_t>>(c.rows.size(),
                                                                                      std::vector<uint16_t>(c.rows[0].size())),
                                                   2, bottomUp);
            reference::mapPlane16(src.view(), dst.view(), src.width(), src.rows(), c.bits, table.data());
            SCOPED_TRACE(std::string(c.what) + (bottomUp ? ", bottom-up" : ", top-down"));
            for (int32_t r = 0; r < dst.rows(); ++r)
                for (int32_t x = 0; x < dst.width(); ++x) EXPECT_EQ(dst.at(r, x), c.expected[r][x]) << r << ", " << x;
            EXPECT_TRUE(dst.paddingUntouched());
        }
}

}  // namespace
}  // namespace lumaglide::kernels
