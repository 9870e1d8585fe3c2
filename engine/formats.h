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
#pragma once

#include <cstdint>

namespace lumaglide {

// Pixel format codes: the host's below 0x100 (8, 15 and its planar 4:4:4
// and 4:2:2, 13 and 14), and the project's own for deeper samples,
// 0x100 | subsampling << 5 | depth (subsampling 0 for 4:2:0, 1 for 4:2:2,
// 2 for 4:4:4). 0x200 and above are free for other layouts.
enum PixelFormat : int32_t {
    FormatXrgb8888 = 8,
    FormatYuv444 = 13,
    FormatYuv422 = 14,
    FormatYuv420 = 15,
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
    int32_t shift;          // the bit of a 16-bit sample where its value starts (0 here)
    int32_t chromaShiftX;   // chroma columns: the pixels' >> chromaShiftX
    int32_t chromaShiftY;   // chroma rows: the pixels' >> chromaShiftY
};

constexpr int planarFormatsPerSubsampling = maximumDepth - minimumDepth + 1;
constexpr int pixelFormatCount = 1 + 3 * planarFormatsPerSubsampling;

// The table: XRGB8888 first, then 4:2:0, 4:2:2 and 4:4:4, each from 8 to 16 bits.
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
    t.formats[0] = {FormatXrgb8888, "XRGB8888", 1, 4, 1, 8, 0, 0, 0};
    for (int s = 0; s < 3; ++s)
        for (int32_t depth = minimumDepth; depth <= maximumDepth; ++depth) {
            const int32_t bytes = depth > 8 ? 2 : 1;
            const int32_t code = depth > 8 ? deepFormatCode(static_cast<Subsampling>(s), depth) : hostCodes[s];
            t.formats[1 + s * planarFormatsPerSubsampling + depth - minimumDepth] = {
                code, planarNames[s][depth - minimumDepth], 3, bytes, bytes, depth, 0,
                chromaShifts[s][0], chromaShifts[s][1]};
        }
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

// The samples of plane p that the statistics measure: for the chroma planes,
// those of whole 2x2 blocks of pixels.
constexpr PlaneExtent measuredExtent(const PixelFormatInfo& f, int p, int32_t width, int32_t height) {
    const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    if (p == 0) return {w * f.bytesPerPixel, h};
    const int32_t blockW = w / 2 * 2, blockH = h / 2 * 2;
    return {(blockW >> f.chromaShiftX) * f.bytesPerSample, blockH >> f.chromaShiftY};
}

// The samples of plane p that the passes write: the whole plane.
constexpr PlaneExtent writtenExtent(const PixelFormatInfo& f, int p, int32_t width, int32_t height) {
    const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    if (p == 0) return {w * f.bytesPerPixel, h};
    const int32_t cw = (w + (1 << f.chromaShiftX) - 1) >> f.chromaShiftX;
    const int32_t ch = (h + (1 << f.chromaShiftY) - 1) >> f.chromaShiftY;
    return {cw * f.bytesPerSample, ch};
}

// The chroma samples one 2x2 block of pixels has: 1 (4:2:0), 2 (4:2:2) or
// 4 (4:4:4). The scene histogram weighs each block's chroma as one sample.
constexpr int32_t chromaSamplesPerBlock(const PixelFormatInfo& f) {
    return (2 >> f.chromaShiftX) * (2 >> f.chromaShiftY);
}

}  // namespace lumaglide
