// Frames of any format of the engine's table for tests: each of the
// format's planes with rows padded with a marker, either row order, samples
// of one byte or of a 16-bit little-endian word read and written by their
// word, and the engine's view. (A sample is a byte of an XRGB or packed
// 4:2:2 row.)
#pragma once

#include <cstdint>
#include <vector>

#include "engine/formats.h"
#include "engine/frame.h"

namespace lumaglide::test {

class PlanarFrame {
public:
    PlanarFrame(const PixelFormatInfo& format, int32_t width, int32_t height, bool bottomUp = false,
                int32_t padding = 6, uint8_t marker = 0xCD)
        : format_(&format), width_(width), height_(height), bottomUp_(bottomUp), marker_(marker) {
        for (int p = 0; p < format.planes; ++p) {
            const PlaneExtent e = writtenExtent(format, p, width, height);
            plane_[p] = {e.rowBytes, e.rows, e.rowBytes + padding, std::vector<uint8_t>()};
            plane_[p].bytes.assign(static_cast<size_t>(plane_[p].stride) * e.rows + 1, marker);
        }
    }

    const PixelFormatInfo& format() const { return *format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Samples per row and rows of plane p.
    int32_t samples(int p) const { return plane_[p].rowBytes / format_->bytesPerSample; }
    int32_t rows(int p) const { return plane_[p].rows; }

    uint8_t* row(int p, int32_t y) {
        Plane& q = plane_[p];
        return q.bytes.data() + static_cast<size_t>(q.stride) * (bottomUp_ ? q.rows - 1 - y : y);
    }
    const uint8_t* row(int p, int32_t y) const { return const_cast<PlanarFrame*>(this)->row(p, y); }

    // The word of sample x of row y, a level at the format's depth.
    uint32_t get(int p, int32_t x, int32_t y) const {
        const uint8_t* s = row(p, y) + x * format_->bytesPerSample;
        return format_->bytesPerSample == 1 ? s[0] : uint32_t{s[0]} | uint32_t{s[1]} << 8;
    }
    void set(int p, int32_t x, int32_t y, uint32_t v) {
        uint8_t* s = row(p, y) + x * format_->bytesPerSample;
        s[0] = static_cast<uint8_t>(v);
        if (format_->bytesPerSample == 2) s[1] = static_cast<uint8_t>(v >> 8);
    }

    FrameView view() {
        FrameView v{format_->code, width_, height_, {}};
        for (int p = 0; p < format_->planes; ++p) {
            const ptrdiff_t pitch = plane_[p].stride;
            v.plane[p] = {row(p, 0), bottomUp_ ? -pitch : pitch};
        }
        return v;
    }

    // Every byte outside the rows still holds the marker.
    bool paddingIntact() const {
        for (int p = 0; p < format_->planes; ++p) {
            const Plane& q = plane_[p];
            for (size_t i = 0; i < q.bytes.size(); ++i)
                if (static_cast<int64_t>(i % q.stride) >= q.rowBytes || i >= static_cast<size_t>(q.stride) * q.rows)
                    if (q.bytes[i] != marker_) return false;
        }
        return true;
    }

private:
    struct Plane {
        int32_t rowBytes, rows;
        int64_t stride;
        std::vector<uint8_t> bytes;
    };
    const PixelFormatInfo* format_;
    int32_t width_, height_;
    bool bottomUp_;
    uint8_t marker_;
    Plane plane_[3] = {};  // the format's planes; the others stay empty
};

}  // namespace lumaglide::test
