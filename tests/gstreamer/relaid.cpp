// Frames laid out again with the same samples (tests/gstreamer/relaid.h).
#include "gstreamer/relaid.h"

#include <cstdio>
#include <cstdlib>

namespace lumaglide::test::gst {
namespace {

// Converts test frames between layouts without changing a sample. For YUV, a row of `shapes`
// describes each format. `samplesOf` takes a frame apart by that row, and `frameOf` walks the same
// order to put one together, both through a `Cursor` that moves along the bytes. `relaid` chains
// the two and neither scales values nor resamples chroma, so both formats need the same depth and
// subsampling. Packed RGB takes a separate path, where `byteOrders` gives a permutation of each
// pixel's four bytes.
enum class Arrangement {
    Planes,    // Y, then U and V planes (in `vFirst` order)
    Pairs,     // Y, then one plane of chroma pairs (in `vFirst` order)
    Grey,      // Y alone
    Packed,    // one plane of four samples each two pixels, in `packed` order
};

struct Shape {
    GstVideoFormat format;
    Arrangement arrangement;
    bool vFirst;
    int32_t chromaShiftX, chromaShiftY;  // 1, 1: 4:2:0; 1, 0: 4:2:2; 0, 0: 4:4:4
    int32_t bytes;         // a sample's bytes: 1, or 2 (little-endian words)
    int32_t shift;         // where a word's value starts
    const char* packed;    // Packed: 'y' first luma, 'Y' second, 'u', 'v'
};

constexpr Shape shapes[] = {
    {GST_VIDEO_FORMAT_I420, Arrangement::Planes, false, 1, 1, 1, 0, ""},
    {GST_VIDEO_FORMAT_YV12, Arrangement::Planes, true, 1, 1, 1, 0, ""},
    {GST_VIDEO_FORMAT_NV12, Arrangement::Pairs, false, 1, 1, 1, 0, ""},
    {GST_VIDEO_FORMAT_NV21, Arrangement::Pairs, true, 1, 1, 1, 0, ""},
    {GST_VIDEO_FORMAT_GRAY8, Arrangement::Grey, false, 1, 1, 1, 0, ""},
    {GST_VIDEO_FORMAT_Y42B, Arrangement::Planes, false, 1, 0, 1, 0, ""},
    {GST_VIDEO_FORMAT_Y444, Arrangement::Planes, false, 0, 0, 1, 0, ""},
    {GST_VIDEO_FORMAT_YUY2, Arrangement::Packed, false, 1, 0, 1, 0, "yuYv"},
    {GST_VIDEO_FORMAT_UYVY, Arrangement::Packed, false, 1, 0, 1, 0, "uyvY"},
    {GST_VIDEO_FORMAT_YVYU, Arrangement::Packed, false, 1, 0, 1, 0, "yvYu"},
    {GST_VIDEO_FORMAT_I420_10LE, Arrangement::Planes, false, 1, 1, 2, 0, ""},
    {GST_VIDEO_FORMAT_P010_10LE, Arrangement::Pairs, false, 1, 1, 2, 6, ""},
};

// Aborts on a format without a row, so callers that can meet others ask `isRelaidYuv` first.
const Shape& shapeOf(GstVideoFormat format) {
    for (const Shape& s : shapes)
        if (s.format == format) return s;
    std::fprintf(stderr, "no relaying for %s\n", gst_video_format_to_string(format));
    std::abort();
}

// Reads and writes samples one after the other.
struct Cursor {
    const Shape& shape;
    // Reading needs only `in` and writing only `out`; `samplesOf` and `frameOf` leave the other
    // null.
    Packed* out;
    const Packed* in;
    // Counts bytes, not samples: a two-byte sample moves it by 2. Nothing here checks for the end,
    // so the frame has to be complete.
    size_t at = 0;

    uint16_t get() {
        // The cast to an unsigned byte comes first, because a signed char of 0xff would otherwise
        // widen to 0xffffffff.
        uint32_t word = static_cast<uint8_t>((*in)[at++]);
        if (shape.bytes == 2) word |= static_cast<uint32_t>(static_cast<uint8_t>((*in)[at++])) << 8;
        return static_cast<uint16_t>(word >> shape.shift);
    }
    void put(uint16_t value) {
        // With a shift of 6 (P010_10LE) the value 512 becomes the word 32768 and is written as the
        // bytes 0x00, 0x80; `get` shifts it back to 512.
        const uint32_t word = static_cast<uint32_t>(value) << shape.shift;
        out->push_back(static_cast<char>(word & 0xff));
        if (shape.bytes == 2) out->push_back(static_cast<char>(word >> 8));
    }
};

Samples emptySamples(const Shape& shape, int32_t width, int32_t height) {
    Samples s;
    s.width = width;
    s.height = height;
    // Rounds up, so an odd last column keeps its chroma: width 5 gives (5 + 1) >> 1 = 3 with a
    // shift of 1, and 5 with a shift of 0. Adding the shift itself works only because it is 0 or
    // 1.
    s.chromaWidth = (width + shape.chromaShiftX) >> shape.chromaShiftX;
    s.chromaHeight = (height + shape.chromaShiftY) >> shape.chromaShiftY;
    s.y.assign(static_cast<size_t>(width) * height, 0);
    // 128 is neutral chroma at 8 bits. It survives only for GRAY8, since the other arrangements
    // overwrite every chroma sample.
    s.u.assign(static_cast<size_t>(s.chromaWidth) * s.chromaHeight, 128);
    s.v = s.u;
    return s;
}

}  // namespace

bool isRelaidYuv(GstVideoFormat format) {
    for (const Shape& s : shapes)
        if (s.format == format) return true;
    return false;
}

Samples samplesOf(GstVideoFormat format, const Packed& frame, int32_t width, int32_t height) {
    const Shape& shape = shapeOf(format);
    Samples s = emptySamples(shape, width, height);
    Cursor c{shape, nullptr, &frame};
    // Choosing the order once here lets the loops for planes and pairs ignore which of U and V is
    // stored first. `frameOf` makes the same choice, which keeps the two functions inverse.
    std::vector<uint16_t>& first = shape.vFirst ? s.v : s.u;
    std::vector<uint16_t>& second = shape.vFirst ? s.u : s.v;
    if (shape.arrangement == Arrangement::Packed) {
        for (int32_t row = 0; row < height; ++row)
            for (int32_t pair = 0; pair < s.chromaWidth; ++pair)
                for (const char* k = shape.packed; *k; ++k) {
                    // Read before deciding where it goes: the cursor has to pass a sample that is
                    // dropped too, or all later ones would shift.
                    const uint16_t value = c.get();
                    // At width 5 there are three pairs; in the last one 'y' gives x = 4, which is
                    // kept, and 'Y' gives x = 5, which lies outside the row.
                    const int32_t x = 2 * pair + (*k == 'Y');
                    if (*k == 'u') s.u[row * s.chromaWidth + pair] = value;
                    if (*k == 'v') s.v[row * s.chromaWidth + pair] = value;
                    if ((*k == 'y' || *k == 'Y') && x < width) s.y[row * width + x] = value;
                }
        return s;
    }
    // The luma plane comes first in each remaining arrangement, and for GRAY8 it is the whole
    // frame.
    for (uint16_t& y : s.y) y = c.get();
    if (shape.arrangement == Arrangement::Planes) {
        for (uint16_t& a : first) a = c.get();
        for (uint16_t& b : second) b = c.get();
    } else if (shape.arrangement == Arrangement::Pairs) {
        // U and V have the same size, so one index serves both.
        for (size_t i = 0; i < first.size(); ++i) {
            first[i] = c.get();
            second[i] = c.get();
        }
    }
    return s;
}

Packed frameOf(GstVideoFormat format, const Samples& s) {
    const Shape& shape = shapeOf(format);
    Packed out;
    Cursor c{shape, &out, nullptr};
    const std::vector<uint16_t>& first = shape.vFirst ? s.v : s.u;
    const std::vector<uint16_t>& second = shape.vFirst ? s.u : s.v;
    if (shape.arrangement == Arrangement::Packed) {
        for (int32_t row = 0; row < s.height; ++row)
            for (int32_t pair = 0; pair < s.chromaWidth; ++pair)
                for (const char* k = shape.packed; *k; ++k) {
                    const int32_t x = 2 * pair + (*k == 'Y');
                    if (*k == 'u') c.put(s.u[row * s.chromaWidth + pair]);
                    if (*k == 'v') c.put(s.v[row * s.chromaWidth + pair]);
                    // A pair is always written with all four samples. At width 5 the sixth luma
                    // repeats x = 4, so the padding sample of a source frame is not restored.
                    if (*k == 'y' || *k == 'Y') c.put(s.y[row * s.width + (x < s.width ? x : s.width - 1)]);
                }
        return out;
    }
    for (const uint16_t y : s.y) c.put(y);
    if (shape.arrangement == Arrangement::Planes) {
        for (const uint16_t a : first) c.put(a);
        for (const uint16_t b : second) c.put(b);
    } else if (shape.arrangement == Arrangement::Pairs) {
        for (size_t i = 0; i < first.size(); ++i) {
            c.put(first[i]);
            c.put(second[i]);
        }
    }
    return out;
}

Packed relaid(GstVideoFormat from, GstVideoFormat to, const Packed& frame, int32_t width, int32_t height) {
    return frameOf(to, samplesOf(from, frame, width, height));
}

Video relaid(GstVideoFormat from, GstVideoFormat to, const Video& video) {
    Video out{video.width, video.height, {}};
    for (const Packed& f : video.frames) out.frames.push_back(relaid(from, to, f, video.width, video.height));
    return out;
}

namespace {

// Where each of BGRx's bytes B, G, R, x sits in a pixel of the format.
struct ByteOrder {
    GstVideoFormat format;
    int at[4];
};

// For ARGB, {3, 2, 1, 0} says blue is at byte 3 and alpha at byte 0. Formats with alpha and with
// an unused byte share an order, as that byte is carried along unchanged.
constexpr ByteOrder byteOrders[] = {
    {GST_VIDEO_FORMAT_BGRx, {0, 1, 2, 3}}, {GST_VIDEO_FORMAT_BGRA, {0, 1, 2, 3}},
    {GST_VIDEO_FORMAT_RGBx, {2, 1, 0, 3}}, {GST_VIDEO_FORMAT_RGBA, {2, 1, 0, 3}},
    {GST_VIDEO_FORMAT_xRGB, {3, 2, 1, 0}}, {GST_VIDEO_FORMAT_ARGB, {3, 2, 1, 0}},
    {GST_VIDEO_FORMAT_xBGR, {1, 2, 3, 0}}, {GST_VIDEO_FORMAT_ABGR, {1, 2, 3, 0}},
};

const ByteOrder* byteOrderOf(GstVideoFormat format) {
    for (const ByteOrder& o : byteOrders)
        if (o.format == format) return &o;
    return nullptr;
}

}  // namespace

bool isPackedRgb(GstVideoFormat format) { return byteOrderOf(format) != nullptr; }

// Looks the format up without a null check, as do `asBgrx` and `fromBgrx`: the format must be one
// that `isPackedRgb` accepts.
int keptByte(GstVideoFormat format) { return byteOrderOf(format)->at[3]; }

Packed asBgrx(GstVideoFormat format, const Packed& frame) {
    const ByteOrder& o = *byteOrderOf(format);
    Packed out(frame.size(), '\0');
    // Only whole pixels are moved; up to three bytes left at the end would stay zero.
    for (size_t p = 0; p + 4 <= frame.size(); p += 4)
        for (int b = 0; b < 4; ++b) out[p + b] = frame[p + o.at[b]];
    return out;
}

Packed fromBgrx(GstVideoFormat format, const Packed& frame) {
    const ByteOrder& o = *byteOrderOf(format);
    Packed out(frame.size(), '\0');
    // The inverse of `asBgrx`, with the permutation on the writing side: for RGBA, blue from byte
    // 0 goes to byte 2.
    for (size_t p = 0; p + 4 <= frame.size(); p += 4)
        for (int b = 0; b < 4; ++b) out[p + o.at[b]] = frame[p + b];
    return out;
}

}  // namespace lumaglide::test::gst
