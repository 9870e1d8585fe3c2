// lumaglide: runs the Lumaglide filter module on a video stream, driving it
// exactly as the host does: a zero-filled instance, the Config script call,
// format negotiation, startProc, runProc for every frame, endProc, deinit.
// Frames of the formats the module does not take (4:2:2, 4:4:4, samples
// deeper than 8 bits) run on this program's engine instead (frame_filter).
//
// `run` reads as the run's steps: the inputs opened and checked, the module
// loaded, the plan made (a media file goes through ffmpeg), the frames'
// stream opened, the instance set up, every frame filtered, and the end.
// The files are told apart by identity (outputs), the frames read, filtered
// and written on three threads (frame_pipeline), ffmpeg driven by the media
// run (media_run), and every message goes out through report.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/frame_filter.h"
#include "cli/frame_pipeline.h"
#include "cli/frame_stats.h"
#include "cli/media_run.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/video_io.h"
#include "engine/kernels/report.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "engine/stream.h"
#include "hostside/host_side.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/text.h"

namespace lumaglide::cli {
namespace {

using platform::File;

// Frames a regular input file holds, judged from its size; -1 when unknown.
int64_t expectedFrames(const File& in, const FrameReader& reader) {
    const int64_t size = in.size();
    if (size < 0 || reader.frameBytes() == 0) return -1;
    const int64_t header = reader.streamHeader().empty() ? 0 : static_cast<int64_t>(reader.streamHeader().size()) + 1;
    const int64_t perFrame = static_cast<int64_t>(reader.frameBytes()) + (header ? 6 : 0);  // "FRAME\n"
    return (size - header) / perFrame;
}

// The frames' colour range, and why (for the note): as the user says, as the
// media run decided it, as a decoded stream says (full only when tagged so,
// as players show media), or by the rule of YUV4MPEG2 streams (limited only
// when tagged so). Raw XRGB is full.
ColourRange frameRange(const Options& o, const RunPlan& plan, const FrameReader& reader, std::string& why) {
    if (o.range != Options::Range::Auto) {
        why = o.range == Options::Range::Limited ? "--range limited" : "--range full";
        return o.range == Options::Range::Limited ? ColourRange::Limited : ColourRange::Full;
    }
    if (plan.range != ColourRange::Unknown) {
        why = plan.rangeReason;
        return plan.range;
    }
    if (plan.rawXrgb) return ColourRange::Full;
    if (plan.decode && reader.colourRange() != ColourRange::Full) {
        why = "decoded video without a range tag, which players show as limited";
        return ColourRange::Limited;
    }
    why = "XCOLORRANGE=LIMITED";
    return reader.colourRange() == ColourRange::Limited ? ColourRange::Limited : ColourRange::Full;
}

// The settings the module gets: the options', with the limited colour range
// filling the brightness limits they do not give.
std::optional<std::vector<int32_t>> configFor(const Options& o, ColourRange range, const std::string& why,
                                              int32_t depth = 8) {
    if (range != ColourRange::Limited || (o.minBrightnessGiven && o.maxBrightnessGiven)) return o.config;
    std::vector<int32_t> values = o.config ? *o.config : std::vector<int32_t>();
    if (values.empty())
        for (const SettingInfo& s : settingsTable) values.push_back(s.defaultValue);
    const int minimum = settingIndex(&FilterSettings::minBrightness);
    const int maximum = settingIndex(&FilterSettings::maxBrightness);
    if (!o.minBrightnessGiven) values[minimum] = limitedRangeLimits.minimum;
    if (!o.maxBrightnessGiven) values[maximum] = limitedRangeLimits.maximum;
    note("limited colour range (" + why + "): minimum and maximum brightness " + std::to_string(values[minimum]) +
         " and " + std::to_string(values[maximum]) +
         (depth > 8 ? " (" + std::to_string(levelAtDepth(values[minimum], depth)) + " and " +
                          std::to_string(levelAtDepth(values[maximum], depth)) + " in " + std::to_string(depth) +
                          "-bit levels)"
                    : ""));
    // The one limit given against the other, which the range filled (the
    // brightness limits lead the stored order: the curve's pair is not
    // checked again).
    std::vector<std::string> warnings;
    checkSettingsOrder({values[minimum], values[maximum]}, ("the limited colour range (" + why + ")").c_str(),
                       warnings);
    for (const std::string& w : warnings) warning(w);
    return values;
}

// The frames' stream, as the plan says: raw XRGB, or YUV4MPEG2 with its header.
bool openFrames(const RunPlan& plan, InputStream& frames, FrameReader& reader, std::string& error) {
    if (!plan.rawXrgb) return FrameReader::openY4m(frames, reader, error);
    FrameReader::openRawXrgb(frames, plan.width, plan.height, reader);
    return true;
}

// The instance as the host sets it up: the settings through the script
// function, then the format negotiated.
bool setUp(hostside::FilterInstanceHost& instance, const Options& o, ColourRange range, const std::string& why,
           const FrameReader& reader, std::string& error) {
    const std::optional<std::vector<int32_t>> config = configFor(o, range, why);
    if (config && !instance.callScript("Config", *config)) {
        error = "the module has no Config script function";
        return false;
    }
    const int32_t flags = instance.negotiate(reader.format(), reader.width(), reader.height());
    if (flags >= 0 && instance.destinationFormat() == reader.format()) return true;
    error = std::string("the module refused the ") + (reader.format() == kPixFormat_XRGB8888 ? "XRGB" : "4:2:0") +
            " format";
    return false;
}

Progress progressFor(const Options& o, const RunPlan& plan, const File& input, const FrameReader& reader) {
    const bool terminal = File::standard(File::Standard::Error).isTerminal();
    const bool show = o.progress == Options::Progress::On || (o.progress == Options::Progress::Auto && terminal);
    return Progress(show, terminal, plan.decode ? plan.expectedFrames : expectedFrames(input, reader));
}

int printConfig(const Options& o, const std::string& modulePath) {
    std::string error;
    std::unique_ptr<hostside::FilterModule> module = hostside::FilterModule::load(modulePath, error);
    if (!module) return fail(error);
    hostside::FilterInstanceHost instance(*module);
    const bool limited = o.range == Options::Range::Limited;
    const std::optional<std::vector<int32_t>> config =
        configFor(o, limited ? ColourRange::Limited : ColourRange::Unknown, "--range limited");
    if (config && !instance.callScript("Config", *config)) return fail("the module has no Config script function");
    if (const int result = instance.start()) return fail(procFailed("startProc", result, " to start"));
    std::printf("%s\n", instance.settingsLine().c_str());
    instance.end();
    return 0;
}

int run(const Options& o, const platform::ClosedStandardStreams& closed, platform::Waker& waker) {
    for (const std::string& w : o.warnings) warning(w);
    const std::string modulePath = o.modulePath.empty() ? hostside::defaultModulePath() : o.modulePath;
    if (o.printConfig) return printConfig(o, modulePath);

    std::string error;
    int code = kExitError;
    Inputs inputs;
    if (!openInputs(o, closed, modulePath, inputs, error, code)) return fail(error, code);
    if (!namedFilesDistinct(o, inputs, error)) return fail(error);
    inputs.file.growPipe(platform::kFramePipeBytes);
    std::unique_ptr<hostside::FilterModule> module = hostside::FilterModule::load(modulePath, error);
    if (!module) return fail(error);

    InputStream in(inputs.file, &waker);
    MediaRun media(o, in, waker);
    RunPlan plan;
    if (!media.plan(plan, error) || !media.startDecoder(error)) return fail(error);
    FrameReader reader;
    if (!openFrames(plan, media.frames(), reader, error)) return media.failedBeforeFrames(error);
    std::string why;
    const ColourRange range = frameRange(o, plan, reader, why);
    if (!media.startEncoder(range, reader.pixelFormat(), error)) return fail(error);

    // The module's formats through the module; the others on the engine.
    hostside::FilterInstanceHost instance(*module);
    std::unique_ptr<FrameFilter> filter;
    if (reader.takenByModule()) {
        if (!o.statsPath.empty() && !FrameStatsWriter::fits(*module, error)) return fail(error);
        if (!setUp(instance, o, range, why, reader, error)) return fail(error);
        if (const int result = instance.start()) return fail(procFailed("startProc", result, " to start"));
        filter = std::make_unique<ModuleFilter>(instance);
    } else {
        if (!o.modulePath.empty())
            note(std::string("the frames are ") + reader.pixelFormat().name +
                 ", which the module does not take: this program's engine filters them, not " + o.modulePath);
        filter = std::make_unique<EngineFilter>(configFor(o, range, why, reader.pixelFormat().depth),
                                                reader.pixelFormat());
    }
    Progress progress = progressFor(o, plan, inputs.file, reader);

    FirstFailure failure;
    Outputs outputs(o, reader);
    outputs.stats.describeLevels(reader.pixelFormat().depth);
    media.giveOutput(outputs);
    bool joined = true;
    const int64_t frames = runFrames(reader, *filter, outputs, inputs.endpoints, progress, waker, failure, joined);
    const int endResult = reader.takenByModule() ? instance.end() : 0;
    progress.finish(frames);
    if (endResult != 0) failure.report(FirstFailure::kAfterAllFrames, procFailed("endProc", endResult, " to end"));
    finishOutputs(outputs, inputs.endpoints, failure);
    outputs.close();

    const int status = media.finish(failure, frames, outputs.brokenPipe() && outputs.given());
    if (status == 0 && platform::stopSignal()) {
        module.reset();
        endStopped();
    }
    if (!joined) {
        // The reading thread still waits in a read that could not be ended.
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

int printVersion(const kernels::SelectionReport& kernels) {
    std::printf("lumaglide %s\n"
                "Copyright (C) %s\n"
                "License %s: GNU GPL version 2 or later <https://www.gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n"
                "kernels: %s\n"
                "cpu: %s\n",
                LUMAGLIDE_VERSION, LUMAGLIDE_COPYRIGHT, LUMAGLIDE_LICENSE, kernels.description.c_str(),
                kernels.cpu.c_str());
    return 0;
}

}  // namespace
}  // namespace lumaglide::cli

int main(int argc, char** argv) {
    using namespace lumaglide::cli;
    // This program's engine (for --stats) takes its kernel set as the module takes its own.
    const lumaglide::kernels::SelectionReport kernels = lumaglide::kernels::selectAndReportFromEnvironment();
    Options options;
    std::string error;
    if (!parseArguments(lumaglide::platform::programArguments(argc, argv), options, error))
        return fail(error, kExitUsage);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) return printVersion(kernels);
    if (kernels.refused) warning("kernels: " + kernels.description);
    const lumaglide::platform::ClosedStandardStreams closed = lumaglide::platform::guardStandardStreams();
    lumaglide::platform::Waker waker;
    lumaglide::platform::handleStopSignals(waker);
    if (!options.outputDir.empty()) return runBatch(options);
    return run(options, closed, waker);
}
