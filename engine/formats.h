// The pixel formats of the frame passes, as one table: the format's code,
// the planes, the depth and the chroma subsampling of its samples, and the
// one rule for the size of each plane.
//
// XRGB8888 is one plane of four bytes a pixel (B, G, R, X). Planar YUV is a
// Y plane and two chroma planes, at half width and height (4:2:0), half
// width (4:2:2) or full size (4:4:4). Samples of 8 bits take a byte; deeper
// samples (9 to 16 bits, depth D) take a 16-bit little-endian word holding
// 0..2^D - 1 from bit `shift` up.
//
// A chroma plane of an odd width or height is one column or row larger than
// half: hosts allocate it rounded up. The statistics measure only the
// chroma samples that cover whole 2x2 blocks of pixels, (w / 2) x (h / 2) of
// 4:2:0 with the fraction dropped, while the passes write the whole plane,
// ((w + 1) / 2) x ((h + 1) / 2).
//
// The other layouts give the same samples another arrangement, and the
// passes give them the same results as the planar (or XRGB) format with the
// same samples apart: NV12, NV21 and P010 keep 4:2:0's chroma as one plane
// of pairs, U and V (or V and U) of each 2x2 block side by side; YUY2, UYVY
// and YVYU pack 4:2:2 into one plane, four bytes for each two pixels (two
// luma samples and a chroma pair); RGBx, xRGB and xBGR are XRGB8888's
// pixels with their bytes in another order (named by their bytes in memory,
// as GStreamer names them: the host's XRGB8888 is GStreamer's BGRx). A row
// of packed 4:2:2 holds whole blocks of two pixels, so an odd width's row
// ends with a luma sample beyond the width; it is written as the others
// are, and not measured.
#pragma once

#include <climits>
#include <cstdint>

namespace lumaglide {

// Pixel format codes: the host's below 0x100 (8, 15 and its planar 4:4:4
// and 4:2:2, 13 and 14), and the project's own for deeper samples,
// 0x100 | subsampling << 5 | depth (subsampling 0 for 4:2:0, 1 for 4:2:2,
// 2 for 4:4:4), and for the other layouts, 0x200 and up.
enum PixelFormat : int32_t {
    FormatXrgb8888 = 8,
    FormatYuv444 = 13,
    FormatYuv422 = 14,
    FormatYuv420 = 15,
    FormatNv12 = 0x200,  // Y plane; plane of U, V pairs at 4:2:0
    FormatNv21 = 0x201,  // Y plane; plane of V, U pairs at 4:2:0
    FormatP010 = 0x202,  // NV12 at 10 bits: 16-bit little-endian words, the 10 bits in their high bits
    FormatYuy2 = 0x210,  // packed 4:2:2: Y0 U Y1 V
    FormatUyvy = 0x211,  // packed 4:2:2: U Y0 V Y1
    FormatYvyu = 0x212,  // packed 4:2:2: Y0 V Y1 U
    FormatRgbx = 0x220,  // bytes R, G, B, x (or alpha)
    FormatXrgb = 0x221,  // bytes x (or alpha), R, G, B
    FormatXbgr = 0x222,  // bytes x (or alpha), B, G, R
};

// How a format lays its samples out in its planes.
enum class Layout : int32_t {
    Planar,       // Y, U and V, each in a plane of its own
    Pixels,       // one plane of four bytes a pixel: three colours and a byte copied as it is
    ChromaPairs,  // a Y plane and one plane of chroma pairs, a U and a V sample side by side
    Packed422,    // one plane of four bytes for every two pixels: two luma samples and a chroma pair
};

// Where an interleaved layout puts its samples.
struct SampleOrder {
    bool vFirst;         // ChromaPairs, Packed422: a chroma pair holds V before U
    int32_t lumaByte;    // Packed422: the byte of each pair (0 or 1) that holds luma; chroma the other
    int32_t keptByte;    // Pixels: the byte copied (unused, or alpha): 3 or 0; the colours are the other three
    bool redFirst;       // Pixels: the colours in memory are R, G, B (else B, G, R)
};

// The chroma subsampling of a planar format, and its words.
enum class Subsampling : int32_t { Yuv420, Yuv422, Yuv444 };
constexpr const char* subsamplingNames[] = {"4:2:0", "4:2:2", "4:4:4"};

constexpr int32_t minimumDepth = 8;   // the depth of the host's formats
constexpr int32_t maximumDepth = 16;  // the deepest sample a 16-bit word holds

constexpr int32_t deepFormatCode(Subsampling s, int32_t depth) {
    return 0x100 | static_cast<int32_t>(s) << 5 | depth;
}

struct PixelFormatInfo {
    int32_t code;
    const char* name;
    int planes;
    int32_t bytesPerPixel;  // of plane 0; a chroma sample takes bytesPerSample
    int32_t bytesPerSample; // of every plane: 1, or 2 for samples deeper than 8 bits
    int32_t depth;          // significant bits a sample: 8, or 9..16
    int32_t shift;          // the bit of a 16-bit sample where its value starts (6 for P010, else 0)
    int32_t chromaShiftX;   // chroma columns: the pixels' >> chromaShiftX
    int32_t chromaShiftY;   // chroma rows: the pixels' >> chromaShiftY
    Layout layout;          // Planar unless given
    SampleOrder order;      // of the interleaved layouts
};

constexpr int planarFormatsPerSubsampling = maximumDepth - minimumDepth + 1;

namespace formatdetail {
// The other layouts' formats, after the planar ones.
constexpr PixelFormatInfo layoutFormats[] = {
    {FormatNv12, "NV12", 2, 1, 1, 8, 0, 1, 1, Layout::ChromaPairs, {false, 0, 0, false}},
    {FormatNv21, "NV21", 2, 1, 1, 8, 0, 1, 1, Layout::ChromaPairs, {true, 0, 0, false}},
    {FormatP010, "P010", 2, 2, 2, 10, 6, 1, 1, Layout::ChromaPairs, {false, 0, 0, false}},
    {FormatYuy2, "YUY2", 1, 2, 1, 8, 0, 1, 0, Layout::Packed422, {false, 0, 0, false}},
    {FormatUyvy, "UYVY", 1, 2, 1, 8, 0, 1, 0, Layout::Packed422, {false, 1, 0, false}},
    {FormatYvyu, "YVYU", 1, 2, 1, 8, 0, 1, 0, Layout::Packed422, {true, 0, 0, false}},
    {FormatRgbx, "RGBx", 1, 4, 1, 8, 0, 0, 0, Layout::Pixels, {false, 0, 3, true}},
    {FormatXrgb, "xRGB", 1, 4, 1, 8, 0, 0, 0, Layout::Pixels, {false, 0, 0, true}},
    {FormatXbgr, "xBGR", 1, 4, 1, 8, 0, 0, 0, Layout::Pixels, {false, 0, 0, false}},
};
constexpr int layoutFormatCount = sizeof layoutFormats / sizeof layoutFormats[0];
}  // namespace formatdetail

constexpr int pixelFormatCount = 1 + 3 * planarFormatsPerSubsampling + formatdetail::layoutFormatCount;

// The table: XRGB8888 first, then 4:2:0, 4:2:2 and 4:4:4, each from 8 to 16
// bits, then the other layouts.
struct PixelFormatTable {
    PixelFormatInfo formats[pixelFormatCount];
};

namespace formatdetail {
// Names of the planar formats, "YUV 4:2:0" at 8 bits and "YUV 4:2:0 10-bit" deeper.
constexpr const char* planarNames[3][planarFormatsPerSubsampling] = {
    {"YUV 4:2:0", "YUV 4:2:0 9-bit", "YUV 4:2:0 10-bit", "YUV 4:2:0 11-bit", "YUV 4:2:0 12-bit",
     "YUV 4:2:0 13-bit", "YUV 4:2:0 14-bit", "YUV 4:2:0 15-bit", "YUV 4:2:0 16-bit"},
    {"YUV 4:2:2", "YUV 4:2:2 9-bit", "YUV 4:2:2 10-bit", "YUV 4:2:2 11-bit", "YUV 4:2:2 12-bit",
     "YUV 4:2:2 13-bit", "YUV 4:2:2 14-bit", "YUV 4:2:2 15-bit", "YUV 4:2:2 16-bit"},
    {"YUV 4:4:4", "YUV 4:4:4 9-bit", "YUV 4:4:4 10-bit", "YUV 4:4:4 11-bit", "YUV 4:4:4 12-bit",
     "YUV 4:4:4 13-bit", "YUV 4:4:4 14-bit", "YUV 4:4:4 15-bit", "YUV 4:4:4 16-bit"},
};
constexpr int32_t hostCodes[3] = {FormatYuv420, FormatYuv422, FormatYuv444};
constexpr int32_t chromaShifts[3][2] = {{1, 1}, {1, 0}, {0, 0}};

constexpr PixelFormatTable makeTable() {
    PixelFormatTable t{};
    t.formats[0] = {FormatXrgb8888, "XRGB8888", 1, 4, 1, 8, 0, 0, 0, Layout::Pixels, {false, 0, 3, false}};
    for (int s = 0; s < 3; ++s)
        for (int32_t depth = minimumDepth; depth <= maximumDepth; ++depth) {
            const int32_t bytes = depth > 8 ? 2 : 1;
            const int32_t code = depth > 8 ? deepFormatCode(static_cast<Subsampling>(s), depth) : hostCodes[s];
            t.formats[1 + s * planarFormatsPerSubsampling + depth - minimumDepth] = {
                code, planarNames[s][depth - minimumDepth], 3, bytes, bytes, depth, 0,
                chromaShifts[s][0], chromaShifts[s][1], Layout::Planar, {}};
        }
    for (int i = 0; i < layoutFormatCount; ++i) t.formats[1 + 3 * planarFormatsPerSubsampling + i] = layoutFormats[i];
    return t;
}
}  // namespace formatdetail

constexpr PixelFormatTable pixelFormats = formatdetail::makeTable();

// The planar format of a subsampling and depth (8..16); null for another depth.
constexpr const PixelFormatInfo* planarFormat(Subsampling s, int32_t depth) {
    if (depth < minimumDepth || depth > maximumDepth) return nullptr;
    return &pixelFormats.formats[1 + static_cast<int>(s) * planarFormatsPerSubsampling + depth - minimumDepth];
}

// The format of a code; null for a code the table does not hold.
constexpr const PixelFormatInfo* findFormat(int32_t code) {
    for (const PixelFormatInfo& f : pixelFormats.formats)
        if (f.code == code) return &f;
    return nullptr;
}

// The subsampling of a planar format.
constexpr Subsampling subsamplingOf(const PixelFormatInfo& f) {
    return f.chromaShiftY ? Subsampling::Yuv420 : f.chromaShiftX ? Subsampling::Yuv422 : Subsampling::Yuv444;
}

// The largest level of a sample, 2^depth - 1.
constexpr int32_t maxLevel(const PixelFormatInfo& f) { return (int32_t{1} << f.depth) - 1; }

// The format of a pass of the record alone (processFrame): XRGB for code 8
// and planar 8-bit 4:2:0 for every other code, as the host's negotiation
// admits only 8 and 15.
constexpr const PixelFormatInfo& passFormat(int32_t code) {
    return code == FormatXrgb8888 ? pixelFormats.formats[0] : *planarFormat(Subsampling::Yuv420, 8);
}

// A plane's extent: bytes per row and rows. Sizes below 0 count as 0.
struct PlaneExtent {
    int32_t rowBytes, rows;
};

// Chroma samples side by side in a chroma plane: 2 for a plane of pairs.
constexpr int32_t chromaPerPosition(const PixelFormatInfo& f) { return f.layout == Layout::ChromaPairs ? 2 : 1; }

// The samples of plane p that the statistics measure: for the chroma planes,
// those of whole 2x2 blocks of pixels. Packed 4:2:2 measures the luma of
// every pixel, and its chroma as plane 1 would hold it: the chroma pairs of
// whole blocks, (w / 2) a row over h / 2 * 2 rows.
constexpr PlaneExtent measuredExtent(const PixelFormatInfo& f, int p, int32_t width, int32_t height) {
    const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    if (p == 0) return {w * f.bytesPerPixel, h};
    const int32_t blockW = w / 2 * 2, blockH = h / 2 * 2;
    return {(blockW >> f.chromaShiftX) * chromaPerPosition(f) * f.bytesPerSample, blockH >> f.chromaShiftY};
}

namespace formatdetail {

// Plane p's bytes a row and rows, for sizes of 0 or more, in an integer type
// that holds them.
template <class Int>
struct WrittenSize {
    Int rowBytes, rows;
};

template <class Int>
constexpr WrittenSize<Int> writtenSize(const PixelFormatInfo& f, int p, Int w, Int h) {
    const Int cw = (w + (Int{1} << f.chromaShiftX) - 1) >> f.chromaShiftX;
    if (p == 0) return {(f.layout == Layout::Packed422 ? cw << f.chromaShiftX : w) * f.bytesPerPixel, h};
    const Int ch = (h + (Int{1} << f.chromaShiftY) - 1) >> f.chromaShiftY;
    return {cw * chromaPerPosition(f) * f.bytesPerSample, ch};
}

}  // namespace formatdetail

// The samples of plane p that the passes write: the whole plane. A packed
// 4:2:2 row holds whole blocks of two pixels.
constexpr PlaneExtent writtenExtent(const PixelFormatInfo& f, int p, int32_t width, int32_t height) {
    const formatdetail::WrittenSize<int32_t> s =
        formatdetail::writtenSize<int32_t>(f, p, width > 0 ? width : 0, height > 0 ? height : 0);
    return {s.rowBytes, s.rows};
}

// Whether the engine can take a frame of this format and size: every plane's
// bytes a row, its rows and the frame's pixels fit in int32, as the passes
// and the statistics count them. The front ends refuse other sizes before a
// frame comes.
constexpr bool frameFits(const PixelFormatInfo& f, int64_t width, int64_t height) {
    constexpr int64_t most = INT32_MAX;
    if (width < 0 || height < 0 || width > most || height > most || width * height > most) return false;
    for (int p = 0; p < f.planes; ++p) {
        const formatdetail::WrittenSize<int64_t> s = formatdetail::writtenSize<int64_t>(f, p, width, height);
        if (s.rowBytes > most || s.rows > most) return false;
    }
    return true;
}

// The chroma samples one 2x2 block of pixels has: 1 (4:2:0), 2 (4:2:2) or
// 4 (4:4:4). The scene histogram weighs each block's chroma as one sample.
constexpr int32_t chromaSamplesPerBlock(const PixelFormatInfo& f) {
    return (2 >> f.chromaShiftX) * (2 >> f.chromaShiftY);
}

}  // namespace lumaglide
