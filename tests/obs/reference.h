// The reference for the filter's frames: the command-line host, lumaglide,
// on the same frames with the same settings, through the YUV4MPEG2 stream
// for the planar YUV formats (the colour range in its header, as ffmpeg
// writes it) and through --raw-xrgb for the four-byte RGB formats.
#pragma once

#include <string>
#include <vector>

#include "obs_host.h"

namespace lumaglide::test::obshost {

// lumaglide's frames for `frames` (all of one format, size and range), with
// `options` (settings options such as --config) added; empty with the reason
// in `error` when the run fails.
std::vector<TestFrame> lumaglideFrames(const std::vector<TestFrame>& frames, const std::vector<std::string>& options,
                                       std::string& error);

}  // namespace lumaglide::test::obshost
