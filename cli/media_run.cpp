// The media run's plan and its ffmpeg processes.
#include "cli/media_run.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "cli/report.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace lumaglide::cli {
namespace {

using platform::File;
using platform::PathKind;

// Folds only ASCII A to Z, whatever the locale, so the bytes of a UTF-8 name pass through
// unchanged.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The size is compared first because the subtraction is unsigned: for a name shorter than `end` it
// would wrap round to a huge position.
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A program of ffmpeg's beside the ffmpeg in use ("ffprobe").
std::string besideFfmpeg(const std::string& ffmpeg, const std::string& name) {
#if defined(_WIN32)
    // The name is joined straight onto the folder, so folderOf has to return it with its trailing
    // separator.
    return platform::findProgram(platform::folderOf(ffmpeg) + name + ".exe");
#else
    return platform::findProgram(platform::folderOf(ffmpeg) + name);
#endif
}

// Whether OUTPUT is a stream written as it is: standard output, a device or
// a FIFO, a .y4m file, or the raw frames of a --raw-xrgb run into a name
// that is no container's.
bool outputIsStream(const Options& o) {
    // Tested before the path is looked up, as "-" is no file name here.
    if (o.output == "-") return true;
    // The link's target is what counts, so a symbolic link to a device or FIFO is a stream too.
    if (platform::pathKind(platform::linkTarget(o.output)) == PathKind::Other) return true;
    if (endsWith(lower(o.output), ".y4m")) return true;
    // A --raw-xrgb run into "out.mp4" is encoded, while one into "out.xrgb" gets the bare frames.
    return o.rawXrgb && !containerFor(o.output);
}

// A stream of INPUT as messages name it: "stream 2 (subtitle, mov_text)".
std::string describe(const SourceStream& s) {
    // The comma goes with the codec: a stream without one reads "stream 2 (data)".
    return "stream " + std::to_string(s.index) + " (" + s.kind + (s.codec.empty() ? "" : ", " + s.codec) + ")";
}

// ffmpeg's names for the two HDR transfer curves, PQ and HLG.
bool isHdrTransfer(const std::string& transfer) { return transfer == "smpte2084" || transfer == "arib-std-b67"; }

// How a user gets a stream that the container refuses into OUTPUT after all.
std::string wayOut(const SourceStream& s) {
    // The --encode examples name a video codec as well, because any --encode text turns off the
    // default encoder that startEncoder() would choose.
    if (s.kind == "audio")
        return "give OUTPUT a container that takes it (.mkv takes it), or --encode with an audio codec for it "
               "(for instance --encode \"-c:v libx264 -c:a aac\")";
    if (s.kind == "subtitle")
        return "give OUTPUT a container that takes it (.mkv), or --encode \"-c:v libx264 -sn\" to leave the "
               "subtitles out";
    if (s.kind == "data") return "keep INPUT's own container, or --encode \"-c:v libx264 -dn\" to leave the data out";
    return "give OUTPUT a container that takes it (.mkv)";
}

}  // namespace

// The feeder thread has to be joined before its std::thread member is destroyed, or the program
// would terminate.
MediaRun::~MediaRun() { stopAll(); }

// Joins the feeder first, since it writes into the decoder's input, then asks both processes to
// stop before waiting for either, so that they wind down together. It runs again from the
// destructor after abandon(), and for runs that started no process, so stop() and wait() have to
// bear both.
void MediaRun::stopAll() {
    stopFeeding();
    decoder_.stop();
    encoder_.stop();
    decoder_.wait();
    encoder_.wait();
}

// The processes end before the folder goes, because the encoder's file and the copy of a piped
// INPUT lie in it. finish() also ends a successful run here, once the encoded file has been moved
// out.
void MediaRun::abandon() {
    stopAll();
    folder_.remove();
}

// Decides from the options and INPUT's first bytes whether to decode, encode, both or neither,
// then fills in the job step by step. The finished plan goes to the caller and into plan_, which
// startDecoder(), startEncoder() and finish() work from.
bool MediaRun::plan(RunPlan& plan, std::string& error) {
    const Options& o = options_;
    plan = RunPlan();
    // With --raw-xrgb the first test settles it and INPUT is not looked at. An INPUT with nothing
    // in it is not decoded either, so it needs no ffmpeg.
    plan.decode = !o.rawXrgb && !in_.startsWith("YUV4MPEG2 ") && in_.available() > 0;
    // Looking at INPUT's head may have waited for data, and a stop request can have ended that
    // wait. No folder or process exists yet, so there is nothing to abandon.
    if (in_.state() == InputStream::State::Stopped) endStopped();
    plan.encode = !outputIsStream(o);
    plan.rawXrgb = o.rawXrgb;
    plan.width = o.rawWidth;
    plan.height = o.rawHeight;
    // Stored here for the run that needs no ffmpeg and returns on the next line; other runs store
    // the completed plan again at the end.
    plan_ = plan;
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
    job.decode = plan.decode;
    job.encode = o.encode;
    job.rgb = o.rawXrgb || (plan.decode && o.rgb);
    // Stays null for an extension that no container here lists; ffmpeg then chooses by the name of
    // the file it writes.
    job.container = plan.encode ? containerFor(o.output) : nullptr;
    if (o.rawXrgb) {
        job.video.width = o.rawWidth;
        job.video.height = o.rawHeight;
    }
    // Has to come before the input is settled: it creates the folder that readPipedInput() copies
    // into.
    if (plan.encode && !planOutput(plan, error)) return false;
    if (plan.decode) {
        // ffmpeg opens a regular file by itself, from its start, so what was already read of it
        // does not matter. A pipe can be read only once, but probing, decoding and taking the
        // other streams each need it, so it is copied to a file when encoding and fed straight to
        // the decoder when not.
        if (o.input != "-" && platform::pathKind(o.input) == PathKind::Regular)
            job.input = o.input;
        else if (plan.encode && !readPipedInput(plan, error))
            return false;
        else if (!plan.encode)
            job.input = "-";  // fed from what this program reads
        // A fed INPUT is not probed: its job keeps the defaults, yuv420p frames and an Unknown
        // range.
        if (job.input != "-") {
            if (!probe(plan, info_, error) || !planMedia(plan, info_, error)) return false;
        } else if (o.rgb) {
            error = "--rgb needs the video's size before it is decoded, which a pipe does not tell: give INPUT "
                    "as a file";
            return false;
        }
    }
    // The temporary file bears OUTPUT's name, so that ffmpeg sees the same extension. It cannot
    // collide with the copy called "input", because planOutput() refuses a name without an
    // extension.
    if (plan.encode) job.output = folder_.file(platform::nameOf(plan.output));
    plan_ = plan;
    return true;
}

// Refuses whatever can be known to fail before any decoding starts, then creates the temporary
// folder. On success plan.output is the real target, with links resolved, and folder_ is ready for
// files.
bool MediaRun::planOutput(RunPlan& plan, std::string& error) {
    const Options& o = options_;
    // A symbolic link is written through: its target is replaced.
    plan.output = platform::linkTarget(o.output);
    const PathKind kind = platform::pathKind(plan.output);
    std::string why;
    if (kind == PathKind::Folder) {
        error = "OUTPUT is a folder: " + o.output;
        return false;
    }
    // Tests the target of a link rather than the name the user gave, as the temporary file is
    // named after the target.
    if (!hasExtension(plan.output)) {
        error = "OUTPUT's name has no extension to tell its container: " + o.output +
                " (name it .mp4, .mkv or another container's, or .y4m for a YUV4MPEG2 stream)";
        return false;
    }
    // An early answer only; finish() tells replaceFile() the same, for a file that appears while
    // the run goes on.
    if (kind == PathKind::Regular && o.noClobber) {
        error = "OUTPUT is there already, and --no-clobber leaves it: " + o.output;
        return false;
    }
    if (kind == PathKind::Regular && !platform::mayWrite(plan.output, why)) {
        error = "cannot write " + o.output + ": " + why;
        return false;
    }
    // What runs that died left in the folder goes first.
    const std::string folder = platform::folderOf(plan.output);
    // removeStale() returns the folders it removed and puts those it could not remove in `left`;
    // neither stops the run.
    std::vector<std::string> left;
    for (const std::string& f : platform::TemporaryFolder::removeStale(folder, left))
        note("removed " + f + ", the temporary files of a run that did not end");
    for (const std::string& f : left) note("cannot remove " + f + ", the temporary files of a run that did not end");
    // Made beside OUTPUT, so that the encoded file is on the same file system, which a rename into
    // place needs.
    if (!folder_.create(folder, why)) {
        error = "cannot write in OUTPUT's folder " + (folder.empty() ? std::string(".") : folder) + ": " + why;
        return false;
    }
    return true;
}

// Copies INPUT to a file in the temporary folder and makes that file the job's input. The folder
// must exist already.
bool MediaRun::readPipedInput(RunPlan& plan, std::string& error) {
    const std::string path = folder_.file("input");
    File copy = File::openForWriting(path);
    if (!copy.isOpen()) {
        error = "cannot write the copy of INPUT in OUTPUT's folder: " + copy.error();
        return false;
    }
    note(std::string(options_.input == "-" ? "standard input" : "INPUT") +
         " is read whole into OUTPUT's folder first, so that its other streams go to OUTPUT too");
    uint8_t buffer[65536];
    // A read of 0 bytes may mean the end, a stop request or a failure; the state checked after the
    // loop tells which.
    for (size_t n; (n = in_.read(buffer, sizeof buffer)) > 0;)
        if (!copy.write(buffer, n)) {
            error = "cannot write the copy of INPUT in OUTPUT's folder: " + copy.error();
            return false;
        }
    if (in_.state() == InputStream::State::Stopped) {
        // Clears away the partial copy before the run ends.
        abandon();
        endStopped();
    }
    if (in_.state() == InputStream::State::Failed) {
        error = "cannot read " + (options_.input == "-" ? std::string("standard input") : options_.input) + ": " +
                in_.error();
        return false;
    }
    plan.job.input = path;
    return true;
}

// Runs ffprobe once and adds its standard output to `text`. A stop request ends the run from here;
// any other failure returns false with the reason.
bool MediaRun::runProbe(const std::string& ffmpeg, const std::vector<std::string>& arguments, std::string& text,
                        std::string& error) {
    const std::string ffprobe = besideFfmpeg(ffmpeg, "ffprobe");
    if (ffprobe.empty()) {
        error = "decoding INPUT needs ffprobe beside " + ffmpeg + ", and there is none";
        return false;
    }
    FfmpegProcess p;
    platform::ChildProcess::Pipes pipes;
    pipes.output = true;
    if (!p.start(ffprobe, arguments, pipes, options_.verbose, error)) return false;
    char buffer[4096];
    // The output is drained before the wait: a child whose pipe is full would block, and waiting
    // for it first would never end.
    for (size_t got = 0; p.process.output().read(buffer, sizeof buffer, got) == File::Io::Done;)
        text.append(buffer, got);
    const int status = p.wait();
    // Checked before the status, since a stop request may also have ended ffprobe, and that is no
    // failure to decode.
    if (platform::stopSignal()) {
        abandon();
        endStopped();
    }
    if (status == 0) return true;
    const std::string why = p.reason();
    error = "ffmpeg failed to decode INPUT" + (why.empty() ? std::string() : ": " + why);
    return false;
}

// Two passes, because the second needs the video stream's index from the first. Without a video
// the timestamps stay empty, and planMedia() then refuses INPUT.
bool MediaRun::probe(const RunPlan& plan, MediaInfo& info, std::string& error) {
    std::string text, timestamps;
    if (!runProbe(plan.ffmpeg, probeArguments(plan.job.input), text, error)) return false;
    info = parseProbe(text);
    const SourceStream* v = info.video();
    if (v && !runProbe(plan.ffmpeg, timestampArguments(plan.job.input, v->index), timestamps, error)) return false;
    variableRate_ = variableRate(timestamps);
    return true;
}

// Settles the decoded frames, then OUTPUT's encoder and streams. The order matters: the range
// picks the converted format, the format's depth decides whether HDR can be kept, and the turned
// size feeds the checks on odd sizes.
bool MediaRun::planMedia(RunPlan& plan, const MediaInfo& info, std::string& error) {
    const Options& o = options_;
    MediaJob& job = plan.job;
    const SourceStream* v = info.video();
    if (!v) {
        std::string held;
        for (const SourceStream& s : info.streams) held += (held.empty() ? "" : ", ") + s.kind;
        error = "INPUT has no video stream" + (held.empty() ? std::string() : " (it holds " + held + ")");
        return false;
    }
    // A copy, as its width and height may be swapped below while `v` keeps the size as stored.
    job.video = *v;
    plan.expectedFrames = info.frames();

    // The range the frames are in: as the user says, else as the source is
    // tagged; untagged YUV is limited, as players show it; RGB is full.
    if (o.range != Options::Range::Auto) {
        plan.range = o.range == Options::Range::Full ? ColourRange::Full : ColourRange::Limited;
        plan.rangeReason = o.range == Options::Range::Full ? "--range full" : "--range limited";
    } else if (o.rgb || isRgb(v->pixelFormat)) {
        plan.range = ColourRange::Full;
        plan.rangeReason = "RGB";
    } else if (v->colourRange == "pc" || v->pixelFormat.compare(0, 4, "yuvj") == 0) {
        // The "yuvj" names are ffmpeg's full-range YUV formats, so yuvj420p counts as full even
        // without a tag.
        plan.range = ColourRange::Full;
        plan.rangeReason = "INPUT is tagged full range, pc";
    } else {
        plan.range = ColourRange::Limited;
        plan.rangeReason = v->colourRange == "tv" ? "INPUT is tagged limited range, tv"
                                                  : "INPUT's YUV video has no range tag, which players show as limited";
    }
    // Set here, the range holds: startEncoder() takes the stream's own only while this is Unknown.
    job.range = plan.range;
    // The frames: planar YUV as it is, other YUV rearranged into planes, the
    // rest converted to 8-bit 4:2:0 in the range decided.
    if (!o.rgb && !v->pixelFormat.empty()) {
        // An unknown pixel format does not get here and leaves the job at yuv420p.
        const SourceFrames frames = sourceFrames(v->pixelFormat);
        if (frames.pixelFormat.empty()) {
            // The name carries the range into the conversion: a monochrome source tagged pc
            // becomes yuvj420p, one tagged tv yuv420p.
            job.framesFormat = plan.range == ColourRange::Full ? "yuvj420p" : "yuv420p";
            note("the video is " + v->pixelFormat + ": converted to 8-bit 4:2:0 for the filter" +
                 (isRgb(v->pixelFormat) ? " (--rgb takes the XRGB path)" : ""));
        } else {
            job.framesFormat = frames.pixelFormat;
            if (frames.converted)
                note("the video is " + v->pixelFormat + ": its samples rearranged as planar " + frames.pixelFormat +
                     " for the filter");
        }
    }
    const PixelFormatInfo* framesFormat = formatOfFfmpeg(job.framesFormat);
    // XRGB frames are judged as 8-bit 4:2:0, which is how startEncoder() encodes them.
    const PixelFormatInfo& frames = o.rgb || !framesFormat ? *planarFormat(Subsampling::Yuv420, 8) : *framesFormat;
    // HDR or BT.2020 video in 8-bit frames (the XRGB path, a source that is
    // not planar YUV, an 8-bit source) would come out with tags its pixels do
    // not hold; deeper frames keep it, tags and all.
    if (frames.depth == 8 && (isHdrTransfer(v->colourTransfer) || v->colourPrimaries == "bt2020" ||
                              v->colourSpace.compare(0, 6, "bt2020") == 0)) {
        error = "INPUT is HDR or wide-gamut video (" +
                std::string(v->colourTransfer.empty() ? "" : "transfer " + v->colourTransfer + ", ") + "primaries " +
                (v->colourPrimaries.empty() ? "unknown" : v->colourPrimaries) + "), which 8-bit frames" +
                (o.rgb ? " (--rgb)" : "") + " cannot keep; run it without --rgb at its own depth, or convert it to "
                "SDR first (for instance ffmpeg -vf zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p)";
        return false;
    }

    // A variable frame rate is made constant at the average, frames repeated
    // or dropped to keep the timing: the stream between the programs has
    // one rate.
    const double base = rate(v->frameRate), average = rate(v->averageRate);
    // The two rates may differ by 0.5%. At a base of 30 the limit is 0.15, so an average of 29.97
    // passes as constant and 29.8 counts as variable. A rate of 0 is unknown and not compared;
    // then only the timestamps decide.
    if (variableRate_ || (base > 0 && average > 0 && std::fabs(base - average) > 0.005 * base)) {
        // The fraction is kept as text, so "30000/1001" reaches ffmpeg exactly; the rounded number
        // is for the note alone.
        job.constantRate = average > 0 ? v->averageRate : v->frameRate;
        char text[160];
        std::snprintf(text, sizeof text,
                      "INPUT's frame rate varies: OUTPUT's is made constant at %.4g fps, frames repeated or dropped "
                      "to keep the timing",
                      rate(job.constantRate));
        note(text);
    }
    // ffmpeg turns the frames as they are shown; the filter's frames and
    // OUTPUT then hold them so, without a rotation of their own.
    const bool quarter = std::abs(v->rotation) % 180 == 90;
    if (v->rotation % 360 != 0)
        note("INPUT is shown turned by " + std::to_string(std::abs(v->rotation)) +
             " degrees: its frames are turned so for the filter, and OUTPUT holds them as they are shown");
    if (o.rgb) {
        if (!v->width) {
            error = "--rgb needs the video's size, which ffprobe did not tell";
            return false;
        }
        // From here the decoder's output is read as raw XRGB, which has no header, so the plan has
        // to give the size.
        plan.rawXrgb = true;
        // A quarter turn swaps the sides: 1920x1080 turned by 90 or -90 comes out as 1080x1920,
        // while a turn of 180 keeps its size.
        plan.width = quarter ? v->height : v->width;
        plan.height = quarter ? v->width : v->height;
        job.video.width = plan.width;
        job.video.height = plan.height;
    } else if (quarter) {
        std::swap(job.video.width, job.video.height);
    }

    if (!plan.encode) {
        // The one stream taken off the count is the video itself.
        if (info.streams.size() > 1)
            note("OUTPUT is a stream of frames: only the video goes there, not INPUT's " +
                 std::to_string(info.streams.size() - 1) + " other streams");
        return true;
    }
    const bool defaults = o.encode.empty(), vp9 = job.container && job.container->vp9;
    // Follows defaultEncoder()'s choice of H.264 up to 10 bits, for the note below only.
    const bool h264 = defaults && !vp9 && frames.depth <= 10;
    // Only a side with subsampled chroma must be even: 853x480 in 4:2:0 gets the note, and the
    // same size in 4:4:4 does not.
    if (h264 && ((frames.chromaShiftX && job.video.width % 2) || (frames.chromaShiftY && job.video.height % 2)))
        note("the video is " + std::to_string(job.video.width) + "x" + std::to_string(job.video.height) + " " +
             frames.name + ", and H.264 takes even sizes there: OUTPUT has its last column or row once more");
    if (defaults && vp9 && !v->fieldOrder.empty() && v->fieldOrder != "progressive")
        note("the video is interlaced, which VP9 cannot code: OUTPUT's frames are progressive (.mkv keeps the "
             "fields)");
    // A container that holds no encoder of the frames is refused before anything starts.
    std::vector<std::string> encoder;
    // These arguments are dropped; startEncoder() asks again for the frames that really arrive.
    if (defaults && !defaultEncoder(job.container, frames, encoder, error)) return false;
    // outputStream() follows the plan's source pointers long after this returns, so `info` has to
    // outlive the job. plan() passes the member info_ for that reason.
    job.streams = planStreams(info, job.container, o.encode);
    for (const StreamPlan& s : job.streams) {
        // Refuse and Convert have to come with a known container, as both messages read its name.
        if (s.action == StreamPlan::Action::Refuse) {
            error = "OUTPUT's container (" + std::string(job.container->name) + ") cannot take INPUT's " +
                    describe(*s.source) + ": nothing was encoded; " + wayOut(*s.source);
            return false;
        }
        if (s.action == StreamPlan::Action::Convert)
            note("INPUT's " + describe(*s.source) + " becomes " + s.codec + ", the text subtitles " +
                 job.container->name + " takes");
    }
    return true;
}

// Starts the decoder and makes its output readable as decodedIn_. For an INPUT that is not decoded
// it does nothing and succeeds.
bool MediaRun::startDecoder(std::string& error) {
    const RunPlan& plan = plan_;
    if (plan.decode) {
        platform::ChildProcess::Pipes pipes;
        pipes.output = true;
        // Only an INPUT that is neither a regular file nor copied to one is fed through a pipe.
        pipes.input = plan.job.input == "-";
        if (!decoder_.start(plan.ffmpeg, decodeArguments(plan.job), pipes, options_.verbose, error)) return false;
        if (pipes.input)
            feeder_ = std::thread([this] {
                // What lumaglide read of INPUT, and the rest, to the decoder.
                uint8_t buffer[65536];
                // Runs on its own thread because the decoder stops taking input while its output
                // pipe is full: one thread doing both could block for good. Until the thread is
                // joined, in_ is its to read. A failed write means the decoder takes no more, and
                // ends the loop.
                for (size_t n; (n = in_.read(buffer, sizeof buffer)) > 0;)
                    if (!decoder_.process.input().write(buffer, n)) break;
                // Without this the decoder would wait for more input and not finish its last
                // frames.
                decoder_.process.input().close();
            });
        // The pipe moves out of the process object, so from now on decoded_ is the one to close.
        // It must be set before decodedIn_, which reads from it.
        decoded_.emplace(std::move(decoder_.process.output()));
        decodedIn_.emplace(*decoded_, &waker_);
    }
    return true;
}

// Called once the frames' format is known, so the encoder is chosen for what the filter delivers,
// even when INPUT was never probed.
bool MediaRun::startEncoder(ColourRange range, const PixelFormatInfo& frames, std::string& error) {
    if (!plan_.encode) return true;
    MediaJob& job = plan_.job;
    // Fills in the range only for an INPUT whose range planMedia() did not decide.
    if (job.range == ColourRange::Unknown) job.range = range;
    // XRGB frames are encoded as 8-bit 4:2:0.
    const PixelFormatInfo& format = frames.planes == 3 ? frames : *planarFormat(Subsampling::Yuv420, 8);
    // XRGB frames skip this; job.rgb already says how they are passed.
    if (frames.planes == 3) job.framesFormat = ffmpegPixelFormat(format);
    // With --encode given, videoEncoder stays empty and the user's arguments stand alone.
    if (job.encode.empty() && !defaultEncoder(job.container, format, job.videoEncoder, error)) return false;
    platform::ChildProcess::Pipes pipes;
    pipes.input = true;
    return encoder_.start(plan_.ffmpeg, encodeArguments(job), pipes, options_.verbose, error);
}

// The feeder may be stuck in either of two places: writing to the decoder, which stopping the
// decoder ends, or waiting for INPUT, which the waker ends. Both come before the join, which could
// otherwise hang. Does nothing when there is no feeder.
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
    // Asked before abandon() stops the decoder. Its reason outranks `error`, which is often just
    // the broken stream that followed from it.
    const std::string why = decoder_.failure("decode INPUT");
    abandon();
    if (!why.empty()) return fail(why);
    if (error.empty()) endStopped();  // stopped while reading it
    return fail(error);
}

// The pipe remains encoder_'s, and finish() closes it, so the frames have to be written by then.
void MediaRun::giveOutput(Outputs& outputs) {
    if (plan_.encode) outputs.give(encoder_.process.input());
}

// Relies on OUTPUT holding the video first and then the planned streams in order: index 2 is
// streams[1]. Any number outside that gives an empty string.
std::string MediaRun::outputStream(int index) const {
    if (index == 0) return "OUTPUT's video";
    if (index < 1 || static_cast<size_t>(index) > plan_.job.streams.size()) return {};
    return "INPUT's " + describe(*plan_.job.streams[static_cast<size_t>(index) - 1].source);
}

// Puts ffmpeg's reason in terms of what the user gave; empty when the encoder did not fail.
std::string MediaRun::encodeFailure() {
    std::string why = encoder_.failure("encode OUTPUT", true);
    if (why.find("Unable to find a suitable output format") != std::string::npos ||
        why.find("Unable to choose an output format") != std::string::npos)
        return "ffmpeg knows no container for OUTPUT's name: " + options_.output +
               " (name it .mp4, .mkv or another container's, or .y4m for a YUV4MPEG2 stream)";
    // The stream ffmpeg names by its number in OUTPUT.
    const size_t at = why.find("stream #");
    if (at != std::string::npos) {
        // The 8 skips "stream #" itself, and atoi stops at the first character that is no digit:
        // "stream #2, codec" gives 2.
        const int index = std::atoi(why.c_str() + at + 8);
        const std::string which = outputStream(index);
        if (!which.empty()) why += " (OUTPUT's stream " + std::to_string(index) + ": " + which + ")";
    }
    return why;
}

// Ends both processes, picks the one failure to report, and puts the encoded file in OUTPUT's
// place only if there is none. Each way out goes through abandon() or endStopped(), so the
// temporary folder is cleared first.
int MediaRun::finish(FirstFailure& failure, int64_t frames, bool encoderGone) {
    // The encoder sees the end of its input, or, when the run failed or
    // holds no frame, ends at once: nothing it made is kept.
    encoder_.process.input().close();
    const bool failed = failure.any() || platform::stopSignal();
    const bool empty = !failed && plan_.encode && frames == 0;
    // An encoder that has gone by itself is left alone, so that its own reason is what
    // encodeFailure() finds.
    if ((failed && !encoderGone) || empty) encoder_.stop();
    // Frames are left unread, so the decoder could block on a full pipe and never end. The second
    // stop is needed because stopFeeding() does nothing without a feeder.
    if (decodedIn_ && decodedIn_->state() != InputStream::State::End) {
        stopFeeding();
        decoder_.stop();
    }
    // Closed before the wait, so that a decoder still writing fails instead of blocking.
    if (decoded_) decoded_->close();
    if (feeder_.joinable()) feeder_.join();
    // Both end now, or at a stop request, which ends them.
    encoder_.wait();
    decoder_.wait();
    if (platform::stopSignal()) {
        abandon();
        // Stopped by the user: the children's and the frames' failures
        // follow from it. A closed pipe keeps the stream's rules.
        if (platform::stoppedByUser() && (plan_.decode || plan_.encode)) endStopped();
        return failure.exit();
    }
    // Both reasons are collected before one is chosen. The decoder's goes first, since a failed
    // decoder can make the encoder fail after it; the frames' own failure counts only when neither
    // process has one.
    const std::string encodeWhy = encodeFailure();
    const std::string decodeFailure = decoder_.failure("decode INPUT");
    int status = 0;
    if (!decodeFailure.empty())
        status = fail(decodeFailure);
    else if (!encodeWhy.empty())
        status = fail(encodeWhy);
    else
        status = failure.exit();
    if (status == 0 && empty)
        status = fail("INPUT has no frames: there is nothing to encode, and OUTPUT is left as it was");
    if (status != 0 || !plan_.encode) {
        abandon();
        return status;
    }
    const std::string& encoded = plan_.job.output;
    std::string error;
    // Mode and owner are set on the temporary file, before the swap, so OUTPUT does not show up
    // with other permissions in between.
    if (platform::pathKind(plan_.output) == PathKind::Regular &&
        !platform::takeModeAndOwner(encoded, plan_.output, error)) {
        abandon();
        return fail("cannot give the encoded file " + options_.output + "'s permissions: " + error);
    }
    // The last argument allows replacing: with --no-clobber a file made since planOutput() looked
    // is kept, and the message tells that case from other failures.
    if (!platform::replaceFile(encoded, plan_.output, error, !options_.noClobber)) {
        abandon();
        return fail(options_.noClobber && platform::pathKind(plan_.output) != PathKind::None
                        ? "OUTPUT was made meanwhile, and --no-clobber leaves it: " + options_.output
                        : "cannot replace " + options_.output + " with the encoded file: " + error);
    }
    abandon();
    return kExitSuccess;
}

}  // namespace lumaglide::cli
