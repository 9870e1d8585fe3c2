// Frames for tests: owned storage behind a FrameView, with optional row
// padding and bottom-up row order, addressed by logical (top-down) rows.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame.h"

namespace lumaglide::test {

class TestFrame {
public:
    // XRGB: one plane of width * 4 bytes a row. Planar 4:2:0: Y plus two chroma
    // planes of ((width + 1) / 2) x ((height + 1) / 2), as the host allocates them.
    static TestFrame xrgb(int32_t width, int32_t height, int padding = 0, bool bottomUp = false) {
        return TestFrame(FormatXrgb8888, width, height, padding, bottomUp);
    }
    static TestFrame yuv420(int32_t width, int32_t height, int padding = 0, bool bottomUp = false) {
        return TestFrame(FormatYuv420, width, height, padding, bottomUp);
    }

    int planes() const { return format_ == FormatXrgb8888 ? 1 : 3; }
    int32_t rowBytes(int p) const { return planes_[p].rowBytes; }
    int32_t rows(int p) const { return planes_[p].rows; }

    // Byte x of logical row y of plane p.
    uint8_t& at(int p, int32_t x, int32_t y) { return *(rowStart(p, y) + x); }
    uint8_t at(int p, int32_t x, int32_t y) const {
        return *(const_cast<TestFrame*>(this)->rowStart(p, y) + x);
    }

    // Sets pixel (x, y) of an XRGB frame.
    void setPixel(int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r, uint8_t xByte = 0) {
        uint8_t* p = &at(0, x * 4, y);
        p[0] = b, p[1] = g, p[2] = r, p[3] = xByte;
    }

    void fill(int p, uint8_t value) {
        for (int32_t y = 0; y < rows(p); ++y)
            for (int32_t x = 0; x < rowBytes(p); ++x) at(p, x, y) = value;
    }

    // Deterministic content with every level in use: a gradient with noise.
    void fillPattern(uint32_t seed, int lo = 0, int hi = 255) {
        uint32_t s = seed * 2654435761u + 1;
        for (int p = 0; p < planes(); ++p)
            for (int32_t y = 0; y < rows(p); ++y)
                for (int32_t x = 0; x < rowBytes(p); ++x) {
                    s = s * 1664525u + 1013904223u;
                    at(p, x, y) = static_cast<uint8_t>(lo + (s >> 24) % (hi - lo + 1));
                }
    }

    FrameView view() {
        FrameView v{format_, width_, height_, {}};
        for (int p = 0; p < planes(); ++p) {
            Plane& pl = planes_[p];
            const ptrdiff_t stride = pl.stride;
            v.plane[p].data = pl.bytes.data() + (bottomUp_ && pl.rows > 0 ? (pl.rows - 1) * stride : 0);
            v.plane[p].pitch = bottomUp_ ? -stride : stride;
        }
        return v;
    }

    // True when every logical byte of every plane matches.
    bool sameContent(const TestFrame& other) const {
        for (int p = 0; p < planes(); ++p)
            for (int32_t y = 0; y < rows(p); ++y)
                for (int32_t x = 0; x < rowBytes(p); ++x)
                    if (at(p, x, y) != other.at(p, x, y)) return false;
        return true;
    }

private:
    struct Plane {
        int32_t rowBytes = 0, rows = 0;
        ptrdiff_t stride = 0;
        std::vector<uint8_t> bytes;
    };

    TestFrame(int32_t format, int32_t width, int32_t height, int padding, bool bottomUp)
        : format_(format), width_(width), height_(height), bottomUp_(bottomUp) {
        if (format == FormatXrgb8888) {
            setUp(0, width * 4, height, padding);
        } else {
            setUp(0, width, height, padding);
            setUp(1, (width + 1) / 2, (height + 1) / 2, padding);
            setUp(2, (width + 1) / 2, (height + 1) / 2, padding);
        }
    }

    void setUp(int p, int32_t rowBytes, int32_t rows, int padding) {
        Plane& pl = planes_[p];
        pl.rowBytes = rowBytes;
        pl.rows = rows;
        pl.stride = rowBytes + padding;
        // Padding bytes hold a marker so that a stray write shows.
        pl.bytes.assign(static_cast<size_t>(pl.stride) * rows + 1, 0xA5);
    }

    uint8_t* rowStart(int p, int32_t y) {
        Plane& pl = planes_[p];
        const int32_t stored = bottomUp_ ? pl.rows - 1 - y : y;
        return pl.bytes.data() + stored * pl.stride;
    }

    int32_t format_, width_, height_;
    bool bottomUp_;
    Plane planes_[3];
};

}  // namespace lumaglide::test
