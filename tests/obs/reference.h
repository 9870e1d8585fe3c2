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

// The planar format that holds the same samples as an interleaved one:
// I420 for NV12, I010 for P010, I422 for the packed 4:2:2 formats (of even
// width); the format itself for the others. The filter must give the same
// samples on either, so the reference of an interleaved format is its planar
// twin's, interleaved again.
video_format planarTwin(video_format format);
TestFrame toPlanarTwin(const TestFrame& frame);
// `planar` (the twin's frame) laid out as `like`.
TestFrame fromPlanarTwin(const TestFrame& planar, const TestFrame& like);

// Whether lumaglide reads frames of the format.
bool lumaglideReads(video_format format);

}  // namespace lumaglide::test::obshost
