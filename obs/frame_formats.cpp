// The OBS frame formats and the engine's view of a frame (obs/frame_formats.h).
#include "obs/frame_formats.h"

namespace lumaglide::obs {
namespace {

// The lookup is done at compile time, and the three four-byte formats below share its result.
constexpr const PixelFormatInfo* xrgb = findFormat(FormatXrgb8888);

constexpr ObsFrameFormat frameFormats[] = {
    {VIDEO_FORMAT_I420, planarFormat(Subsampling::Yuv420, 8)},
    {VIDEO_FORMAT_I422, planarFormat(Subsampling::Yuv422, 8)},
    {VIDEO_FORMAT_I444, planarFormat(Subsampling::Yuv444, 8)},
    {VIDEO_FORMAT_I010, planarFormat(Subsampling::Yuv420, 10)},
    {VIDEO_FORMAT_NV12, findFormat(FormatNv12)},
    {VIDEO_FORMAT_P010, findFormat(FormatP010)},
    {VIDEO_FORMAT_YUY2, findFormat(FormatYuy2)},
    {VIDEO_FORMAT_UYVY, findFormat(FormatUyvy)},
    {VIDEO_FORMAT_YVYU, findFormat(FormatYvyu)},
    {VIDEO_FORMAT_BGRA, xrgb},
    {VIDEO_FORMAT_BGRX, xrgb},
    {VIDEO_FORMAT_RGBA, xrgb},
};

}  // namespace

// The pointer leads into a constant table, so it stays valid while the program runs, and the
// filter can keep it and compare it to notice a change of format.
const ObsFrameFormat* findFrameFormat(video_format format) {
    for (const ObsFrameFormat& f : frameFormats)
        if (f.format == format) return &f;
    return nullptr;
}

const PixelFormatInfo& deepestFrameFormat() {
    const PixelFormatInfo* deepest = frameFormats[0].engine;
    // The comparison is strict, so among formats of equal depth the earliest entry in the table is
    // returned.
    for (const ObsFrameFormat& f : frameFormats)
        if (f.engine->depth > deepest->depth) deepest = f.engine;
    return *deepest;
}

const char* frameRefusal(const obs_source_frame& frame, const ObsFrameFormat& format) {
    const PixelFormatInfo& pass = *format.engine;
    // The size is checked first because the casts to int32_t below need a width and height that
    // fit.
    if (!frameFits(pass, frame.width, frame.height)) return "the frame is too large";
    for (int p = 0; p < pass.planes; ++p) {
        const PlaneExtent e = writtenExtent(pass, p, static_cast<int32_t>(frame.width),
                                            static_cast<int32_t>(frame.height));
        // A plane with nothing to write may be null. Otherwise the line size must reach the row's
        // bytes: for a row of 1920 bytes, 1920 is accepted and 1919 refused.
        if (e.rowBytes > 0 && e.rows > 0 && (!frame.data[p] || frame.linesize[p] < static_cast<uint32_t>(e.rowBytes)))
            return "a plane is missing or its rows overlap";
    }
    return nullptr;
}

// Nothing is checked here, so frameRefusal must have returned null for the same frame and format.
// The view owns no pixels: it points into the frame, is valid only as long as the frame's planes
// are, and whatever is written through it changes the frame itself.
FrameView engineView(const obs_source_frame& frame, const ObsFrameFormat& format) {
    FrameView view{format.engine->code, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height), {}};
    for (int p = 0; p < format.engine->planes; ++p)
        view.plane[p] = {frame.data[p], static_cast<ptrdiff_t>(frame.linesize[p])};
    return view;
}

}  // namespace lumaglide::obs
