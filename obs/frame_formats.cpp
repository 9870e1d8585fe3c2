// The OBS frame formats and the engine's view of a frame (obs/frame_formats.h).
#include "obs/frame_formats.h"

#include "engine/formats.h"

namespace lumaglide::obs {
namespace {

constexpr ObsFrameFormat frameFormats[] = {
    {VIDEO_FORMAT_I420, FormatYuv420},
    {VIDEO_FORMAT_BGRA, FormatXrgb8888},
    {VIDEO_FORMAT_BGRX, FormatXrgb8888},
    {VIDEO_FORMAT_RGBA, FormatXrgb8888},
};

}  // namespace

const ObsFrameFormat* findFrameFormat(video_format format) {
    for (const ObsFrameFormat& f : frameFormats)
        if (f.format == format) return &f;
    return nullptr;
}

const char* frameRefusal(const obs_source_frame& frame, const ObsFrameFormat& format) {
    const PixelFormatInfo& pass = passFormat(format.engineFormat);
    const uint64_t rowBytes = uint64_t{frame.width} * static_cast<uint32_t>(pass.bytesPerPixel);
    if (rowBytes > INT32_MAX || frame.height > INT32_MAX || uint64_t{frame.width} * frame.height > INT32_MAX)
        return "the frame is too large";
    for (int p = 0; p < pass.planes; ++p) {
        const PlaneExtent e = writtenExtent(pass, p, static_cast<int32_t>(frame.width),
                                            static_cast<int32_t>(frame.height));
        if (e.rowBytes > 0 && e.rows > 0 && (!frame.data[p] || frame.linesize[p] < static_cast<uint32_t>(e.rowBytes)))
            return "a plane is missing or its rows overlap";
    }
    return nullptr;
}

FrameView engineView(const obs_source_frame& frame, const ObsFrameFormat& format) {
    FrameView view{format.engineFormat, static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height), {}};
    for (int p = 0; p < passFormat(format.engineFormat).planes; ++p)
        view.plane[p] = {frame.data[p], static_cast<ptrdiff_t>(frame.linesize[p])};
    return view;
}

}  // namespace lumaglide::obs
