// The media run's plan and its ffmpeg processes.
#include "cli/media_run.h"

#include <chrono>
#include <cstdint>

#include "cli/report.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace lumaglide::cli {
namespace {

using platform::File;

// ffprobe's view of INPUT's video, when ffprobe is beside ffmpeg; nothing
// is known otherwise.
VideoInfo probe(const std::string& ffmpeg, const std::string& input) {
    const size_t slash = ffmpeg.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : ffmpeg.substr(0, slash + 1);
#if defined(_WIN32)
    const std::string ffprobe = platform::findProgram(folder + "ffprobe.exe");
#else
    const std::string ffprobe = platform::findProgram(folder + "ffprobe");
#endif
    platform::ChildProcess p;
    std::string error, text;
    platform::ChildProcess::Pipes pipes;
    pipes.output = pipes.error = true;  // what it says of a file it cannot read, the decoder says again
    if (ffprobe.empty() || !p.start(ffprobe, probeArguments(input), pipes, error)) return {};
    LastLine said;
    said.start(p.error());
    char buffer[4096];
    for (size_t got = 0; p.output().read(buffer, sizeof buffer, got) == File::Io::Done;) text.append(buffer, got);
    said.line();
    return p.wait() == 0 ? parseProbe(text) : VideoInfo{};
}

bool isRgb(const std::string& pixelFormat) {
    return pixelFormat.find("rgb") != std::string::npos || pixelFormat.find("bgr") != std::string::npos;
}

}  // namespace

MediaRun::~MediaRun() {
    stopFeeding();
    decoder_.stop();
    encoder_.stop();
    decoder_.process.wait();
    encoder_.process.wait();
    abandon();
}

bool MediaRun::plan(RunPlan& plan, std::string& error) {
    const Options& o = options_;
    plan = RunPlan();
    plan.encode = o.output != "-" && containerFor(o.output);
    plan.decode = !o.rawXrgb && !in_.startsWith("YUV4MPEG2 ") && in_.available() > 0;
    if (in_.state() == InputStream::State::Stopped) platform::exitBySignal(platform::stopSignal());
    plan.rawXrgb = o.rawXrgb;
    plan.width = o.rawWidth;
    plan.height = o.rawHeight;
    if (!plan.decode && !plan.encode) return true;

    plan.ffmpeg = platform::findProgram(o.ffmpeg);
    if (plan.ffmpeg.empty()) {
        error = std::string(plan.decode ? "INPUT is not a YUV4MPEG2 stream: decoding it"
                                        : "OUTPUT is a media file: encoding it") +
                " needs ffmpeg, and " +
                (o.ffmpeg == "ffmpeg" ? "there is none on PATH (give --ffmpeg PATH)" : o.ffmpeg + " is none") +
                (plan.decode ? "; or decode it yourself with ffmpeg -f yuv4mpegpipe -pix_fmt yuv420p" : "");
        return false;
    }
    MediaJob& job = plan.job;
    job.input = o.input;
    job.decode = plan.decode;
    job.container = plan.encode ? containerFor(o.output) : nullptr;
    job.encode = o.encode;
    // Raw XRGB in, or media through the XRGB path: the encoder takes bgr0.
    job.rgb = o.rawXrgb || (plan.decode && o.rgb);
    if (o.rawXrgb) {
        job.video.width = o.rawWidth;
        job.video.height = o.rawHeight;
    }
    if (plan.decode && o.input != "-") job.video = probe(plan.ffmpeg, o.input);
    plan.expectedFrames = job.video.frames;
    if (job.rgb && !o.rawXrgb) {
        if (!job.video.width) {
            error = "--rgb needs the video's size from ffprobe, beside " + plan.ffmpeg;
            return false;
        }
        plan.rawXrgb = true;
        plan.width = job.video.width;
        plan.height = job.video.height;
    } else if (plan.decode && !job.video.pixelFormat.empty()) {
        // Planar YUV as it is, other YUV rearranged into planes, the rest converted.
        const SourceFrames frames = sourceFrames(job.video.pixelFormat);
        if (frames.pixelFormat.empty())
            note("the video is " + job.video.pixelFormat + ": converted to 8-bit 4:2:0 for the filter" +
                 (isRgb(job.video.pixelFormat) ? " (--rgb takes the XRGB path)" : ""));
        else if (frames.converted)
            note("the video is " + job.video.pixelFormat + ": its samples rearranged as planar " +
                 frames.pixelFormat + " for the filter");
        if (!frames.pixelFormat.empty()) job.framesFormat = frames.pixelFormat;
        // An RGB source's matrix (gbr) and range are not its YUV frames': those the conversion sets.
        if (isRgb(job.video.pixelFormat)) job.video.colourSpace.clear(), job.video.colourRange.clear();
    }
    // A container that holds no encoder of the frames is refused before anything starts.
    std::vector<std::string> encoder;
    if (plan.encode && o.encode.empty() && (plan.decode || job.rgb) &&
        !defaultEncoder(job.container, job.rgb ? *planarFormat(Subsampling::Yuv420, 8) : *formatOfFfmpeg(job.framesFormat),
                        encoder, error))
        return false;
    if (plan.encode)
        job.output = temporaryPath(o.output, static_cast<unsigned long>(
                                                 std::chrono::steady_clock::now().time_since_epoch().count() %
                                                 1000000007));
    return true;
}

bool MediaRun::start(const RunPlan& plan, std::string& error) {
    plan_ = plan;
    if (plan.decode) {
        platform::ChildProcess::Pipes pipes;
        pipes.output = true;
        pipes.input = options_.input == "-";
        if (!decoder_.start(plan.ffmpeg, decodeArguments(plan.job), pipes, error)) return false;
        if (pipes.input)
            feeder_ = std::thread([this] {
                // What lumaglide read of standard input, and the rest, to the decoder.
                uint8_t buffer[65536];
                for (size_t n; (n = in_.read(buffer, sizeof buffer)) > 0;)
                    if (!decoder_.process.input().write(buffer, n)) break;
                decoder_.process.input().close();
            });
        decoded_.emplace(std::move(decoder_.process.output()));
        decodedIn_.emplace(*decoded_, &waker_);
    }
    return true;
}

bool MediaRun::startEncoder(const PixelFormatInfo& frames, std::string& error) {
    if (!plan_.encode) return true;
    MediaJob& job = plan_.job;
    // XRGB frames are encoded as 8-bit 4:2:0.
    const PixelFormatInfo& format = frames.planes == 3 ? frames : *planarFormat(Subsampling::Yuv420, 8);
    job.framesFormat = ffmpegPixelFormat(format);
    if (job.encode.empty() && !defaultEncoder(job.container, format, job.videoEncoder, error)) return false;
    temporary_ = job.output;
    platform::ChildProcess::Pipes pipes;
    pipes.input = true;
    if (encoder_.start(plan_.ffmpeg, encodeArguments(job), pipes, error)) return true;
    decoder_.stop();
    return false;
}

void MediaRun::stopFeeding() {
    if (!feeder_.joinable()) return;
    decoder_.stop();
    waker_.wake();
    feeder_.join();
}

int MediaRun::failedBeforeFrames(const std::string& error) {
    // A decoder that ended its stream has ended, or ends now: its words first.
    if (decodedIn_ && decodedIn_->state() != InputStream::State::End) stopFeeding();
    if (feeder_.joinable()) feeder_.join();
    encoder_.process.input().close();
    if (std::string why = decoder_.failure("decode INPUT"); !why.empty()) return fail(why);
    if (error.empty()) {  // stopped while reading it
        encoder_.stop();
        encoder_.process.wait();
        abandon();
        platform::exitBySignal(platform::stopSignal());
    }
    return fail(error);
}

void MediaRun::giveOutput(Outputs& outputs) {
    if (plan_.encode) outputs.give(encoder_.process.input());
}

int MediaRun::finish(FirstFailure& failure) {
    if (decodedIn_ && decodedIn_->state() != InputStream::State::End) {
        stopFeeding();
        decoder_.stop();
    }
    if (decoded_) decoded_->close();
    if (feeder_.joinable()) feeder_.join();
    if (platform::stopSignal()) encoder_.stop();
    const std::string decodeFailure = decoder_.failure("decode INPUT");
    const std::string encodeFailure = encoder_.failure("encode OUTPUT", true);
    if (!decodeFailure.empty()) return fail(decodeFailure);
    if (!encodeFailure.empty()) return fail(encodeFailure);
    const int status = failure.exit();
    if (status != 0 || platform::stopSignal() || !plan_.encode) return status;
    std::string error;
    if (!platform::replaceFile(temporary_, options_.output, error))
        return fail("cannot replace " + options_.output + " with the encoded file: " + error);
    temporary_.clear();
    return kExitSuccess;
}

void MediaRun::abandon() {
    if (!temporary_.empty()) platform::removeFile(temporary_);
    temporary_.clear();
}

}  // namespace lumaglide::cli
