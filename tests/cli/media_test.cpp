// Media runs through the binary, with Debian's ffmpeg, on the kinds of files
// people have (made by make_media_clips.sh): what OUTPUT holds, as ffprobe
// shows it, against INPUT; names that read as protocols or options; stop
// signals to the run and to its process group; OUTPUT's mode, owner, link and
// write protection; the ffmpeg commands as argument vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/media.h"
#include "engine/formats.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/process.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/text.h"
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lumaglide {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

std::string binDir() { return platform::executableDirectory(); }

// The folder of the test that runs.
std::string& testDir() {
    static std::string dir;
    return dir;
}

// A clip that make_media_clips.sh made, copied into the test's folder on
// first use: a run that writes where it should only read spoils no other
// test's clip.
std::string clip(const std::string& name) {
    const fs::path copy = testDir() + "clips/" + name;
    if (!fs::exists(copy)) {
        fs::create_directories(copy.parent_path());
        fs::copy_file(binDir() + "../media_clips/" + name, copy);
    }
    return copy.string();
}

// Each test writes into a folder of its own, made empty when it starts and
// removed when it ends.
class Media : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = binDir() + "../media_test_out/" + name + "/";
        testDir() = dir_;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(dir_, e);
        fs::remove(fs::path(dir_).parent_path().parent_path(), e);  // once it is empty
    }
    std::string scratch(const std::string& name) const { return dir_ + name; }
    // What the run left in the folder that a run made for itself.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.path().filename().string().rfind(".lumaglide-", 0) == 0) found.push_back(e.path().string());
        return found;
    }

    std::string dir_;
};

// The ffmpeg commands of a media run, as argument vectors: what is decoded
// and how, which streams are mapped with their metadata, the encoder and the
// tags, every path a file and every protocol limited.
TEST_F(Media, CommandsAreArgumentVectors) {
    struct Named {
        const char* path;
        const char* muxer;  // null: no container of the table
    };
    for (const Named& c : std::vector<Named>{{"out.mp4", "mp4"}, {"a/b/OUT.MKV", "matroska"}, {"x.mov", "mov"},
                                             {"x.avi", "avi"}, {"x.webm", "webm"}, {"x.mxf", "mxf"},
                                             {"x.ts", "mpegts"}, {"x.mpg", "mpeg"}, {"x.y4m", nullptr},
                                             {"-", nullptr}, {"dir.mp4/x", nullptr}, {"mp4", nullptr}}) {
        const cli::Container* container = cli::containerFor(c.path);
        EXPECT_EQ(container ? std::string(container->muxer) : "", c.muxer ? std::string(c.muxer) : "") << c.path;
    }

    auto words = [](const std::vector<std::string>& a) {
        std::string s;
        for (const std::string& w : a) s += (s.empty() ? "" : " ") + w;
        return s;
    };
    const cli::MediaInfo info = cli::parseProbe(
        "streams.stream.0.index=0\nstreams.stream.0.codec_type=\"video\"\nstreams.stream.0.codec_name=\"h264\"\n"
        "streams.stream.0.width=65\nstreams.stream.0.height=48\nstreams.stream.0.pix_fmt=\"yuv420p10le\"\n"
        "streams.stream.0.r_frame_rate=\"10/1\"\nstreams.stream.0.avg_frame_rate=\"10/1\"\n"
        "streams.stream.0.nb_frames=\"N/A\"\nstreams.stream.0.color_primaries=\"bt709\"\n"
        "streams.stream.0.color_transfer=\"unknown\"\nstreams.stream.0.field_order=\"tt\"\n"
        "streams.stream.0.disposition.default=1\n"
        "streams.stream.1.index=1\nstreams.stream.1.codec_type=\"audio\"\nstreams.stream.1.codec_name=\"aac\"\n"
        "streams.stream.2.index=2\nstreams.stream.2.codec_type=\"subtitle\"\nstreams.stream.2.codec_name=\"subrip\"\n"
        "format.format_name=\"matroska,webm\"\nformat.duration=\"1.400000\"\n");
    ASSERT_NE(info.video(), nullptr);
    EXPECT_EQ(info.frames(), 14) << "from the container's duration";
    cli::MediaJob job;
    job.input = "-in put.mkv";
    job.decode = true;
    job.output = "tmp/out.mp4";
    job.container = cli::containerFor(job.output);
    job.video = *info.video();
    job.range = cli::ColourRange::Limited;
    job.framesFormat = "yuv420p";
    std::string error;
    ASSERT_TRUE(cli::defaultEncoder(job.container, *planarFormat(Subsampling::Yuv420, 8), job.videoEncoder, error));
    job.streams = cli::planStreams(info, job.container, job.encode);
    const std::vector<std::string> decode = cli::decodeArguments(job);
    EXPECT_EQ(words(decode), "-nostdin -hide_banner -loglevel error -protocol_whitelist file -i file:-in put.mkv "
                             "-map 0:0 -f yuv4mpegpipe -strict -1 -pix_fmt yuv420p -color_range tv -protocol_whitelist pipe "
                             "pipe:1");
    EXPECT_EQ(decode[7], "file:-in put.mkv") << "one argument, never split, never an option";
    EXPECT_EQ(words(cli::encodeArguments(job)),
              "-nostdin -hide_banner -loglevel error -n -f yuv4mpegpipe -protocol_whitelist pipe -i pipe:0 "
              "-protocol_whitelist file -i file:-in put.mkv -map 0:v:0 -map 1:1 -map 1:2 -map_metadata 1 "
              "-map_chapters 1 -map_metadata:s:0 1:s:0 -map_metadata:s:1 1:s:1 -map_metadata:s:2 1:s:2 -c:a copy "
              "-c:s copy -c:d copy -c:t copy -c:2 mov_text -disposition:0 default -field_order tt -color_range tv "
              "-color_primaries bt709 -movflags +write_colr -c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p "
              "-vf pad=iw+1:ih+0,fillborders=right=1:bottom=0:mode=smear -flags +ildct+ilme -top 1 "
              "-bsf:v h264_metadata=video_full_range_flag=0 -f mp4 -protocol_whitelist file file:tmp/out.mp4");
    // The user's encoder arguments come after the tags, so that theirs win,
    // and their -movflags keep the colour box.
    job.encode = {"-c:v", "libx265", "-movflags", "+faststart", "-colorspace", "bt709"};
    const std::string user = words(cli::encodeArguments(job));
    EXPECT_NE(user.find("-color_primaries bt709 -movflags +write_colr -c:v libx265 -movflags +faststart+write_colr "
                        "-colorspace bt709 -f mp4"),
              std::string::npos)
        << user;
    job.encode.clear();
    job.container = cli::containerFor("x.webm");
    ASSERT_TRUE(cli::defaultEncoder(job.container, *planarFormat(Subsampling::Yuv420, 8), job.videoEncoder, error));
    job.streams = cli::planStreams(info, job.container, job.encode);
    ASSERT_EQ(job.streams.size(), 2u);
    EXPECT_EQ(job.streams[0].action, cli::StreamPlan::Action::Refuse) << "AAC into WebM";
    EXPECT_EQ(job.streams[1].codec, "webvtt");
    EXPECT_NE(words(cli::encodeArguments(job)).find("-c:v libvpx-vp9 -crf 30 -b:v 0"), std::string::npos);
    job.encode = {"-c:v", "libvpx-vp9", "-c:a", "libopus"};
    EXPECT_EQ(cli::planStreams(info, job.container, job.encode)[0].action, cli::StreamPlan::Action::Copy)
        << "the user's audio codec";
    job.rgb = true;
    job.encode = {"-c:v", "ffv1"};
    EXPECT_NE(words(cli::decodeArguments(job)).find("-f rawvideo -pix_fmt bgr0 -protocol_whitelist pipe pipe:1"),
              std::string::npos);
    const std::string rgb = words(cli::encodeArguments(job));
    EXPECT_NE(rgb.find("-f rawvideo -pix_fmt bgr0 -s 65x48 -r 10/1 -protocol_whitelist pipe -i pipe:0"),
              std::string::npos);
    EXPECT_NE(rgb.find("-color_range tv -color_primaries bt709 -colorspace smpte170m"), std::string::npos)
        << "the encoder's own conversion from XRGB: " << rgb;
    // A piped INPUT that is only decoded: the decoder reads it on its standard input.
    job.input = "-";
    EXPECT_NE(words(cli::decodeArguments(job)).find("-protocol_whitelist pipe -i pipe:0"), std::string::npos);
    EXPECT_EQ(words(cli::encodeArguments(job)).find("-map 1:"), std::string::npos);

    struct Split {
        const char* text;
        std::vector<std::string> words;
        bool ok;
    };
    for (const Split& c : std::vector<Split>{{"-c:v libx265  -crf 22", {"-c:v", "libx265", "-crf", "22"}, true},
                                             {"-metadata 'title=A b' -x \"\"", {"-metadata", "title=A b", "-x", ""}, true},
                                             {"-vf 'scale=64:48", {}, false}}) {
        std::vector<std::string> split;
        std::string error;
        EXPECT_EQ(cli::splitArguments(c.text, split, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(split, c.words) << c.text;
        } else {
            EXPECT_NE(error.find("open single quote"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(cli::shellWords("ffmpeg", {"-i", "file:a b", "it's"}), "ffmpeg -i 'file:a b' 'it'\\''s'");
    EXPECT_EQ(cli::reasonLine({"[matroska @ 0x55d0c8e0] Subtitle codec 94213 is not supported.",
                               "Could not write header for output file #0 (incorrect codec parameters ?)",
                               "Error initializing output stream 0:0 --"}),
              "matroska: Subtitle codec 94213 is not supported.");
#if defined(_WIN32)
    // ffmpeg.exe gets each argument back whole, whatever it holds.
    const std::vector<std::string> awkward = {"in put.mp4", "say \"hi\"", "C:\\dir\\", "", "a\\\"b", "-vf", "x=1"};
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(platform::commandLine("C:\\ffmpeg dir\\ffmpeg.exe", awkward).c_str(), &count);
    ASSERT_EQ(count, static_cast<int>(awkward.size()) + 1);
    EXPECT_EQ(platform::narrow(parsed[0]), "C:\\ffmpeg dir\\ffmpeg.exe");
    for (size_t i = 0; i < awkward.size(); ++i) EXPECT_EQ(platform::narrow(parsed[i + 1]), awkward[i]);
    LocalFree(parsed);
#endif
}

// The frames a source's pixel format gives the filter, and the encoder that
// keeps their depth and subsampling in each container, or the refusal.
TEST_F(Media, KeepsTheSourcesDepthAndSubsampling) {
    struct Source {
        const char* pixelFormat;
        const char* frames;  // empty: converted to 8-bit 4:2:0
        bool converted;
    };
    const Source sources[] = {
        {"yuv420p", "yuv420p", false},         {"yuvj420p", "yuvj420p", false},   {"yuvj422p", "yuvj422p", false},
        {"yuv422p", "yuv422p", false},         {"yuv444p", "yuv444p", false},     {"yuv420p10le", "yuv420p10le", false},
        {"yuv420p10be", "yuv420p10le", false}, {"yuv422p12le", "yuv422p12le", false},
        {"yuv444p16le", "yuv444p16le", false}, {"yuv420p9le", "yuv420p9le", false},
        {"p010le", "yuv420p10le", true},       {"nv12", "yuv420p", true},         {"nv16", "yuv422p", true},
        {"yuyv422", "yuv422p", true},          {"uyvy422", "yuv422p", true},      {"y210le", "yuv422p10le", true},
        {"p216le", "yuv422p16le", true},       {"rgb24", "", false},              {"gbrp10le", "", false},
        {"gray", "", false},                   {"gray10le", "", false},           {"yuva420p", "", false},
        {"yuv411p", "", false},                {"yuv440p", "", false},            {"yuvj420p10le", "", false},
        {"yuv420p17le", "", false},            {"yuv420p10", "", false},
    };
    for (const Source& c : sources) {
        const cli::SourceFrames f = cli::sourceFrames(c.pixelFormat);
        EXPECT_EQ(f.pixelFormat, c.frames) << c.pixelFormat;
        EXPECT_EQ(f.converted, c.converted) << c.pixelFormat;
        if (*c.frames) {
            EXPECT_NE(cli::formatOfFfmpeg(c.frames), nullptr) << c.frames;
        }
    }

    struct Encoding {
        const char* output;  // OUTPUT's name, which names the container
        Subsampling subsampling;
        int32_t depth;
        const char* codec;  // null: refused
        const char* pixelFormat;
    };
    const Encoding encodings[] = {
        {"x.mp4", Subsampling::Yuv420, 8, "libx264", "yuv420p"},
        {"x.mp4", Subsampling::Yuv422, 8, "libx264", "yuv422p"},
        {"x.mov", Subsampling::Yuv444, 8, "libx264", "yuv444p"},
        {"x.mp4", Subsampling::Yuv420, 10, "libx264", "yuv420p10le"},
        {"x.mkv", Subsampling::Yuv422, 10, "libx264", "yuv422p10le"},
        {"x.mp4", Subsampling::Yuv444, 10, "libx264", "yuv444p10le"},
        {"x.mp4", Subsampling::Yuv420, 12, "libx265", "yuv420p12le"},
        {"x.ts", Subsampling::Yuv444, 12, "libx265", "yuv444p12le"},
        {"x.mkv", Subsampling::Yuv420, 9, "ffv1", "yuv420p9le"},
        {"x.mov", Subsampling::Yuv422, 16, "ffv1", "yuv422p16le"},
        {"x.avi", Subsampling::Yuv444, 14, "ffv1", "yuv444p14le"},
        {"x.mp4", Subsampling::Yuv420, 16, nullptr, nullptr},
        {"x.mxf", Subsampling::Yuv420, 9, nullptr, nullptr},
        {"x.webm", Subsampling::Yuv420, 8, "libvpx-vp9", "yuv420p"},
        {"x.webm", Subsampling::Yuv422, 10, "libvpx-vp9", "yuv422p10le"},
        {"x.webm", Subsampling::Yuv444, 12, "libvpx-vp9", "yuv444p12le"},
        {"x.webm", Subsampling::Yuv420, 16, nullptr, nullptr},
    };
    for (const Encoding& c : encodings) {
        const PixelFormatInfo& format = *planarFormat(c.subsampling, c.depth);
        std::vector<std::string> arguments;
        std::string error;
        const cli::Container* container = cli::containerFor(c.output);
        ASSERT_NE(container, nullptr) << c.output;
        const bool ok = cli::defaultEncoder(container, format, arguments, error);
        ASSERT_EQ(ok, c.codec != nullptr) << c.output << ", " << format.name << ": " << error;
        if (!ok) {
            EXPECT_NE(error.find(std::string("the video is ") + format.name + ", which no encoder here writes into " +
                                 container->name),
                      std::string::npos)
                << error;
            continue;
        }
        auto after = [&](const char* option) {
            const auto at = std::find(arguments.begin(), arguments.end(), option);
            return at == arguments.end() || at + 1 == arguments.end() ? std::string() : *(at + 1);
        };
        EXPECT_EQ(after("-c:v"), c.codec) << c.output << ", " << format.name;
        EXPECT_EQ(after("-pix_fmt"), c.pixelFormat) << c.output << ", " << format.name;
        EXPECT_EQ(cli::ffmpegPixelFormat(format), c.pixelFormat);
    }
}

// The encoded file takes OUTPUT's place whole, an existing OUTPUT too, unless
// it may not be replaced.
TEST_F(Media, TheEncodedFileReplacesOutput) {
    const std::string part = scratch("part"), out = scratch("out.mp4");
    for (const bool existing : {false, true}) {
        writeFile(part, "encoded");
        if (existing) writeFile(out, "old");
        std::string error;
        EXPECT_TRUE(platform::replaceFile(part, out, error)) << error;
        EXPECT_EQ(readFile(out), "encoded");
        EXPECT_FALSE(fs::exists(part));
    }
    std::string error;
    EXPECT_FALSE(platform::replaceFile(scratch("none"), out, error));
    EXPECT_FALSE(error.empty());
    writeFile(part, "newer");
    EXPECT_FALSE(platform::replaceFile(part, out, error, false)) << "there is a file";
    EXPECT_EQ(readFile(out), "encoded");
    EXPECT_TRUE(fs::exists(part));
}

#if !defined(_WIN32)
struct Result {
    test::Exit exit;
    std::string err;
};

Result lumaglide(const std::vector<std::string>& args, test::ProcessSetup setup, const std::string& errPath) {
    setup.stderrPath = errPath;
    if (setup.stdoutPath.empty()) setup.stdoutPath = errPath + ".out";
    const test::Exit exit = test::runProcess(binDir() + "lumaglide", args, setup);
    return {exit, readFile(errPath)};
}

// Runs a program of ffmpeg's; its standard output.
std::string ffmpegTool(const char* tool, const std::vector<std::string>& args, const std::string& scratchFile) {
    test::ProcessSetup setup;
    setup.stdoutPath = scratchFile;
    setup.stderrPath = scratchFile + ".err";
    test::runProcess(platform::findProgram(tool), args, setup);
    return readFile(scratchFile);
}

// OUTPUT's streams as ffprobe shows them, one line each: kind, codec, and
// what is known of size, pixel aspect, frame rate, range, colour tags, field
// order, rotation,
// language, title, file name and whether it is the default; then the
// chapters' titles.
std::vector<std::string> streamsOf(const std::string& file, const std::string& scratchFile) {
    const std::string text = ffmpegTool(
        "ffprobe",
        {"-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height,sample_aspect_ratio,r_frame_rate,color_range,color_primaries,"
         "color_transfer,color_space,field_order:stream_tags=language,title,filename:stream_disposition=default:stream_side_data=rotation"
         ":chapter_tags=title",
         "-of", "compact=nokey=0", "file:" + file},
        scratchFile);
    std::vector<std::string> rows;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        std::string row, kind, codec;
        for (size_t f = 0; f < line.size();) {
            size_t bar = line.find('|', f);
            if (bar == std::string::npos) bar = line.size();
            const std::string field = line.substr(f, bar - f);
            f = bar + 1;
            const size_t eq = field.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (value.empty() || value == "unknown" || value == "N/A" || value == "progressive") continue;
            if (key == "codec_type") kind = value;
            else if (key == "codec_name") codec = value;
            else if (key == "width") row += " " + value;
            else if (key == "height") row += "x" + value;
            else if (key == "sample_aspect_ratio") row += value == "1:1" ? "" : " sar=" + value;
            else if (key == "r_frame_rate") row += value == "0/0" ? "" : " " + value;
            else if (key == "disposition:default") row += value == "1" ? " default" : "";
            else if (key.rfind("tag:", 0) == 0) row += " " + key.substr(4) + "=" + value;
            else if (key == "rotation") row += " rotation=" + value;
            else if (key.rfind("color_", 0) == 0 || key == "field_order") row += " " + value;
        }
        if (line.rfind("chapter", 0) == 0) rows.push_back("chapter" + row);
        else if (!kind.empty()) rows.push_back(kind + " " + codec + row);
    }
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += "\n    " + r;
    return s;
}

// The share of the luma samples outside 16..235 in a 64x48 4:2:0 video,
// decoded as they are.
double lumaOutsideLimited(const std::string& file, const std::string& scratchFile) {
    const std::string frames =
        ffmpegTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + file, "-f", "rawvideo", "-"}, scratchFile);
    const size_t luma = 64 * 48, frame = luma * 3 / 2;
    size_t outside = 0, samples = 0;
    for (size_t at = 0; at + frame <= frames.size(); at += frame)
        for (size_t i = 0; i < luma; ++i, ++samples) {
            const unsigned char c = static_cast<unsigned char>(frames[at + i]);
            outside += c < 16 || c > 235;
        }
    return samples ? static_cast<double>(outside) / static_cast<double>(samples) : -1;
}

// The media cases: the command, its exit and message, and OUTPUT's streams
// as ffprobe shows them (none: OUTPUT must not be there).
struct MediaCase {
    const char* name;
    const char* input;  // a clip
    enum From { File, StandardInput, Fifo } from;
    std::vector<std::string> options;
    const char* output;
    int exit;
    const char* message;  // a line of standard error
    std::vector<std::string> streams;
    double lumaOutside = -1;  // the most of it outside 16..235; -1: not checked
};

TEST_F(Media, RunsKeepEveryStreamAndTag) {
    const MediaCase cases[] = {
        {"untagged H.264: limited, tagged tv", "untagged.mp4", MediaCase::File, {}, "untagged.mp4", 0,
         "note: limited colour range (INPUT's YUV video has no range tag, which players show as limited)",
         {"video h264 64x48 tv 10/1 default language=und", "audio aac default language=und"}, 0.001},
        {"tagged tv: kept with its colour tags", "tv.mkv", MediaCase::File, {}, "tv.mkv", 0,
         "note: limited colour range (INPUT is tagged limited range, tv)",
         {"video h264 64x48 tv bt709 bt709 bt709 10/1"}},
        {"tagged pc: full, tagged pc", "pc.mp4", MediaCase::File, {}, "pc.mp4", 0, nullptr,
         {"video h264 64x48 pc 10/1 default language=und"}},
        {"--range full over the tag", "untagged.mp4", MediaCase::File, {"--range", "full"}, "full.mkv", 0, nullptr,
         {"video h264 64x48 pc 10/1 default", "audio aac default"}},
        {"two audio tracks and mov_text into MKV", "two_audio.mp4", MediaCase::File, {}, "two_audio.mkv", 0,
         "note: INPUT's stream 3 (subtitle, mov_text) becomes subrip, the text subtitles Matroska takes",
         {"video h264 64x48 tv 10/1 default", "audio aac default language=eng", "audio aac language=fra",
          "subtitle subrip default language=deu"}},
        {"MKV with SRT, chapters and a font, into MKV", "subtitles.mkv", MediaCase::File, {}, "subtitles.mkv", 0, nullptr,
         {"video h264 64x48 tv 10/1", "audio flac", "subtitle subrip language=eng",
          "attachment ttf filename=font.ttf", "chapter title=One", "chapter title=Two"}},
        {"MKV with FLAC into MP4: refused", "subtitles.mkv", MediaCase::File, {}, "refused.mp4", 1,
         "OUTPUT's container (MP4) cannot take INPUT's stream 1 (audio, flac): nothing was encoded; give OUTPUT a "
         "container that takes it (.mkv takes it), or --encode with an audio codec",
         {}},
        {"AAC into WebM: refused", "untagged.mp4", MediaCase::File, {}, "refused.webm", 1,
         "OUTPUT's container (WebM) cannot take INPUT's stream 1 (audio, aac)", {}},
        {"SRT into MP4 with --encode giving the audio codec, the font refused", "subtitles.mkv", MediaCase::File,
         {"--encode", "-c:v libx264 -c:a aac"}, "refused.mp4", 1,
         "OUTPUT's container (MP4) cannot take INPUT's stream 3 (attachment, ttf)", {}},
        {"standard input keeps its streams", "two_audio.mp4", MediaCase::StandardInput, {}, "piped.mkv", 0,
         "note: standard input is read whole into OUTPUT's folder first",
         {"video h264 64x48 tv 10/1 default", "audio aac default language=eng", "audio aac language=fra",
          "subtitle subrip default language=deu"}},
        {"a FIFO keeps its streams", "subtitles.mkv", MediaCase::Fifo, {}, "fifo.mkv", 0,
         "note: INPUT is read whole into OUTPUT's folder first",
         {"video h264 64x48 tv 10/1", "audio flac", "subtitle subrip language=eng",
          "attachment ttf filename=font.ttf", "chapter title=One", "chapter title=Two"}},
        {"odd-sized 4:4:4: every pixel, at 4:4:4", "odd444.mkv", MediaCase::File, {}, "odd444.mp4", 0, nullptr,
         {"video h264 359x263 tv 10/1 default language=und"}},
        {"odd-sized 4:2:0 with the default encoder", "odd420.mkv", MediaCase::File, {}, "odd420.mp4", 0,
         "note: the video is 359x263 YUV 4:2:0, and H.264 takes even sizes there",
         {"video h264 360x264 tv 10/1 default language=und"}},
        {"RGB: converted, full range", "rgb.mkv", MediaCase::File, {}, "rgb.mkv", 0,
         "note: the video is bgr0: converted to 8-bit 4:2:0 for the filter",
         {"video h264 64x48 pc smpte170m 10/1"}},
        {"interlaced: the field order kept", "interlaced.mkv", MediaCase::File, {}, "interlaced.mp4", 0, nullptr,
         {"video h264 64x48 tv tt 25/1 default language=und"}},
        {"rotated: turned as shown", "rotated.mp4", MediaCase::File, {}, "rotated.mp4", 0,
         "note: INPUT is shown turned by 90 degrees", {"video h264 48x64 tv 10/1 default language=und"}},
        {"rotated with --rgb: the size as shown", "rotated.mp4", MediaCase::File, {"--rgb"}, "rotated_rgb.mkv", 0,
         "note: INPUT is shown turned by 90 degrees", {"video h264 48x64 tv smpte170m 10/1 default"}},
        {"variable frame rate: made constant, said", "vfr.mkv", MediaCase::File, {}, "vfr.mkv", 0,
         "note: INPUT's frame rate varies: OUTPUT's is made constant", {"video h264 64x48 tv 30/1"}},
        {"audio only", "audio.m4a", MediaCase::File, {}, "audio.mp4", 1, "INPUT has no video stream (it holds audio)", {}},
        {"an extension ffmpeg knows no container for", "untagged.mp4", MediaCase::File, {}, "unknown.xyz", 1,
         "ffmpeg knows no container for OUTPUT's name: ", {}},
        {"no extension", "untagged.mp4", MediaCase::File, {}, "noextension", 1, "OUTPUT's name has no extension", {}},
        {"10-bit HDR (PQ, BT.2020): at 10 bits, its tags kept", "hdr.mkv", MediaCase::File, {}, "hdr.mkv", 0,
         "(64 and 940 in 10-bit levels)", {"video h264 64x48 tv bt2020nc smpte2084 bt2020 10/1"}},
        {"HDR into 8-bit frames (--rgb): refused", "hdr.mkv", MediaCase::File, {"--rgb"}, "hdr_rgb.mkv", 1,
         "INPUT is HDR or wide-gamut video (transfer smpte2084, primaries bt2020), which 8-bit frames (--rgb) cannot "
         "keep",
         {}},
        {"a YUV4MPEG2 header without frames", "header_only.y4m", MediaCase::File, {}, "empty.mkv", 1,
         "INPUT has no frames: there is nothing to encode, and OUTPUT is left as it was", {}},
        {"the default encoder of WebM, the colour tags kept", "tv.mkv", MediaCase::File, {}, "tv.webm", 0, nullptr,
         {"video vp9 64x48 tv bt709 bt709 bt709 10/1"}},
        {"decoding alone, into YUV4MPEG2", "untagged.mp4", MediaCase::File, {}, "frames.y4m", 0,
         "note: OUTPUT is a stream of frames: only the video goes there, not INPUT's 1 other streams",
         {"video rawvideo 64x48 tv 10/1"}},
        {"YUV4MPEG2 into MP4, the pipe's range rule", "frames.y4m", MediaCase::File, {}, "frames.mp4", 0, nullptr,
         {"video h264 64x48 pc 10/1 default language=und"}},
    };
    int n = 0;
    for (const MediaCase& c : cases) {
        const std::string out = scratch(std::to_string(n++) + "_" + c.output);
        test::ProcessSetup setup;
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string input = clip(c.input);
        if (c.from == MediaCase::StandardInput) {
            setup.stdinPath = input;
            input = "-";
        }
        // A FIFO fed by a thread, which this test lets go however the run goes.
        std::thread feeder;
        if (c.from == MediaCase::Fifo) {
            input = scratch("input.fifo");
            mkfifo(input.c_str(), 0600);
            feeder = std::thread([input, bytes = readFile(clip(c.input))] {
                const int fd = open(input.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                    ADD_FAILURE() << "the FIFO took only part of the clip";
                if (fd >= 0) close(fd);
            });
        }
        args.insert(args.end(), {input, out});
        const Result r = lumaglide(args, setup, scratch("err.txt"));
        if (feeder.joinable()) {
            close(open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a feeder still waiting for a reader
            feeder.join();
            unlink(input.c_str());
        }
        EXPECT_EQ(r.exit.code, c.exit) << c.name << ": " << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        }
        EXPECT_EQ(r.err.find("converted to 8-bit 4:2:0") != std::string::npos, std::string(c.input) == "rgb.mkv")
            << c.name << ": only a source that is not planar YUV is converted: " << r.err;
        if (c.streams.empty()) {
            EXPECT_FALSE(fs::exists(out)) << c.name;
        } else {
            const std::vector<std::string> got = streamsOf(out, scratch("probe.txt"));
            EXPECT_EQ(got, c.streams) << c.name << ": INPUT" << joined(streamsOf(clip(c.input), scratch("probe.txt")))
                                      << "\n  OUTPUT" << joined(got);
        }
        if (c.lumaOutside >= 0) {
            EXPECT_LE(lumaOutsideLimited(out, scratch("luma")), c.lumaOutside) << c.name;
        }
        EXPECT_TRUE(temporaries().empty()) << c.name << ": left " << temporaries().front();
    }
}


// A TCP listener on the loopback address that must see no connection.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    // Connections made to it so far.
    int connections() {
        int n = 0;
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; ++n) close(c);
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Names that ffmpeg would read as a protocol, another file, an option or a
// stream: each is a file, as INPUT and as OUTPUT. Nothing connects to the
// listener, no other file is read, and no log of ffmpeg's -report appears.
TEST_F(Media, NamesAreFiles) {
    Listener listener;
    ASSERT_GT(listener.port(), 0);
    const std::string port = std::to_string(listener.port());
    const std::string source = readFile(clip("untagged.mp4")), other = readFile(clip("two_audio.mp4"));
    ASSERT_FALSE(source.empty() || other.empty());
    // What subfile:, file: and pipe: would read instead.
    writeFile(scratch("secret.mp4"), other);
    writeFile(scratch("x.mp4"), other);
    const std::vector<std::string> expected = streamsOf(clip("untagged.mp4"), scratch("probe.txt"));
    struct Name {
        const char* what;
        std::string name;
    };
    const Name names[] = {
        {"a TCP address", "tcp:127.0.0.1:" + port},
        {"an HTTP URL (a folder http: and its files)", "http://127.0.0.1:" + port + "/x.mp4"},
        {"a subfile of another file", "subfile,,start,0,end,0,,:secret.mp4"},
        {"a file: URL of another file", "file:x.mp4"},
        {"the standard input", "pipe:0"},
        {"a colon in the name", "12:30.mp4"},
        {"an option", "-report"},
        {"a line feed", "new\nline.mp4"},
    };
    for (const Name& n : names) {
        fs::create_directories(fs::path(scratch(n.name)).parent_path());
        writeFile(scratch(n.name), source);
        test::ProcessSetup setup;
        setup.directory = dir_;
        setup.stdinPath = scratch("secret.mp4");
        const std::string out = "out.mkv";
        Result r = lumaglide({"--quiet", "--", n.name, out}, setup, scratch("err.txt"));
        EXPECT_EQ(r.exit.code, 0) << n.what << " as INPUT: " << r.err;
        EXPECT_EQ(streamsOf(scratch(out), scratch("probe.txt")).size(), 2u) << n.what << ": read another file";
        fs::remove(scratch(out));
        // As OUTPUT, with a container's extension.
        const std::string named = n.name + ".mkv";
        r = lumaglide({"--quiet", "--", clip("untagged.mp4"), named}, setup, scratch("err.txt"));
        EXPECT_EQ(r.exit.code, 0) << n.what << " as OUTPUT: " << r.err;
        EXPECT_EQ(readFile(scratch("err.txt.out")), "") << n.what << ": wrote to standard output";
        EXPECT_EQ(streamsOf(scratch(named), scratch("probe.txt")).size(), 2u) << n.what << ": OUTPUT not written";
    }
    // OUTPUT in a folder whose name is a protocol's: written there, not to
    // standard output.
    fs::create_directories(scratch("pipe:1"));
    test::ProcessSetup setup;
    setup.directory = dir_;
    const Result r = lumaglide({"--quiet", clip("untagged.mp4"), "pipe:1/x.ts"}, setup, scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 0) << r.err;
    EXPECT_EQ(readFile(scratch("err.txt.out")), "");
    EXPECT_GT(readFile(scratch("pipe:1/x.ts")).size(), 0u);
    EXPECT_EQ(listener.connections(), 0);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().extension(), e.path().extension() == ".log" ? "" : e.path().extension())
            << "a report of ffmpeg's: " << e.path();
}

// The children of a process that run the program `command` (ffmpeg), as
// /proc tells them, ended ones not yet reaped too.
std::vector<int> childrenOf(int pid, const std::string& command) {
    std::vector<int> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile("/proc/" + name + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid &&
            stat.compare(open + 1, close - open - 1, command) == 0)
            found.push_back(std::atoi(name.c_str()));
    }
    return found;
}

// Whether a process runs still (a zombie has ended).
bool running(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Waits, within the tests' time limit, until `ready` holds.
template <class Ready>
bool waitUntil(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(test::timeLimitSeconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A run of a long clip that waits, deterministically, in the middle of its
// work: its --stats file is a FIFO that this test holds open and never
// reads. Decoder and encoder run, the temporary folder is in OUTPUT's folder.
//
// Or, `finishing`, a run whose frames are all filtered and whose encoder
// works on long after them (it pads the video by hours), so that the run
// waits for the encoder's end.
class StalledRun {
public:
    StalledRun(const std::string& folder, const std::string& output, bool finishing = false)
        : fifo_(folder + "stats.fifo"), finishing_(finishing) {
        mkfifo(fifo_.c_str(), 0600);
        reader_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        test::ProcessSetup setup;
        setup.stderrPath = folder + "stalled.err";
        setup.stdoutPath = folder + "stalled.out";
        setup.directory = "/";  // not OUTPUT's folder
        setup.inChild = [] { setpgid(0, 0); };
        errPath_ = setup.stderrPath;
        const std::vector<std::string> args =
            finishing ? std::vector<std::string>{"--quiet", "--encode",
                                                 "-c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                                 "-vf tpad=stop_mode=clone:stop_duration=3600000",
                                                 clip("untagged.mp4"), output}
                      : std::vector<std::string>{"--quiet", "--stats", fifo_, clip("long.mp4"), output};
        process_.reset(new test::Process(binDir() + "lumaglide", args, setup));
    }
    ~StalledRun() {
        if (reader_ >= 0) close(reader_);
        unlink(fifo_.c_str());
    }
    // Waits until both ffmpegs run and the stats pipe stays full, the writer
    // blocked on it, or until the decoder has ended and the encoder runs on.
    bool stalled() {
        int before = -1;
        return waitUntil([&] {
            int pending = 0;
            ioctl(reader_, FIONREAD, &pending);
            children_ = childrenOf(process_->id(), "ffmpeg");
            const long runs = std::count_if(children_.begin(), children_.end(), running);
            const bool full = pending >= 60000 && pending == before;
            before = pending;
            if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Finishing: lumaglide's main thread waits for the encoder's end.
            const bool waits = readFile("/proc/" + std::to_string(process_->id()) + "/wchan") == "do_wait";
            return children_.size() == 2 && (finishing_ ? runs == 1 && waits : runs == 2 && full);
        });
    }
    test::Process& process() { return *process_; }
    const std::vector<int>& children() const { return children_; }
    std::string err() const { return readFile(errPath_); }

private:
    std::string fifo_, errPath_;
    bool finishing_;
    int reader_ = -1;
    std::unique_ptr<test::Process> process_;
    std::vector<int> children_;
};

// Stop signals, to lumaglide or to its whole process group (as a terminal's
// Ctrl-C and a closed terminal send them), once or twice: the run ends by
// the signal, with one line, its ffmpegs ended and its temporary folder
// gone, OUTPUT never made.
TEST_F(Media, StopSignalsEndTheRun) {
    struct Case {
        const char* name;
        int signal;
        bool group;
        int times;
        bool finishing;  // the run waits for its encoder
    };
    const Case cases[] = {
        {"SIGINT to lumaglide", SIGINT, false, 1, false},
        {"Ctrl-C: SIGINT to the group", SIGINT, true, 1, false},
        {"Ctrl-C twice", SIGINT, true, 2, false},
        {"SIGTERM to the group", SIGTERM, true, 1, false},
        {"SIGHUP to the group (a closed terminal)", SIGHUP, true, 1, false},
        {"SIGTERM while the encoder finishes", SIGTERM, false, 1, true},
    };
    for (const Case& c : cases) {
        const std::string out = scratch("stopped.mkv");
        StalledRun run(dir_, out, c.finishing);
        ASSERT_TRUE(run.stalled()) << c.name << ": " << run.err();
        EXPECT_EQ(temporaries().size(), 1u) << c.name << ": the temporary folder beside OUTPUT";
        for (int i = 0; i < c.times; ++i) {
            // The second comes once the first is being handled: two signals
            // pending at once are one.
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            run.process().signal(c.signal, c.group);
        }
        const test::Exit exit = run.process().wait();
        EXPECT_FALSE(exit.timedOut) << c.name;
        EXPECT_EQ(exit.signal, c.signal) << c.name << ": " << exit.code << " " << run.err();
        const std::string err = run.err();
        EXPECT_EQ(err.rfind("lumaglide: interrupted\n"), err.size() - 23) << c.name << ": " << err;
        EXPECT_EQ(err.find("lumaglide: ffmpeg"), std::string::npos) << c.name << ": " << err;
        for (const int child : run.children())
            EXPECT_TRUE(waitUntil([&] { return !running(child); })) << c.name << ": ffmpeg " << child << " runs on";
        EXPECT_TRUE(temporaries().empty()) << c.name << ": left " << temporaries().front();
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }

    // A run that died (kill -9) leaves its temporary folder; the next run in
    // that folder removes it, and leaves a live run's alone.
    StalledRun live(dir_, scratch("live.mkv"));
    ASSERT_TRUE(live.stalled()) << live.err();
    const std::vector<std::string> liveFolder = temporaries();
    {
        StalledRun dead(dir_, scratch("dead.mkv"));
        ASSERT_TRUE(dead.stalled()) << dead.err();
        dead.process().signal(SIGKILL);
        dead.process().wait();
        for (const int child : dead.children()) EXPECT_TRUE(waitUntil([&] { return !running(child); }));
    }
    std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 2u) << "kill -9 leaves the folder";
    left.erase(std::find(left.begin(), left.end(), liveFolder.at(0)));
    const Result r = lumaglide({"--quiet", clip("untagged.mp4"), scratch("next.mkv")}, {}, scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 0) << r.err;
    EXPECT_NE(r.err.find("note: removed " + left[0] + ", the temporary files of a run that did not end"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(temporaries(), liveFolder) << "the live run's folder stays";
    live.process().signal(SIGTERM);
    EXPECT_EQ(live.process().wait().signal, SIGTERM);
    EXPECT_TRUE(temporaries().empty());
}

// OUTPUT's identity: the file that replaces it takes its mode, owner and
// group; a symbolic link is written through; write protection, a folder, an
// unwritable folder and --no-clobber refuse the run before anything runs,
// on the media path and the stream path alike, leaving OUTPUT as it was.
TEST_F(Media, OutputKeepsItsIdentity) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t user = nobody->pw_uid;
    const gid_t group = nobody->pw_gid;
    const bool root = geteuid() == 0;
    // A folder of nobody's, for the runs as nobody.
    const std::string own = scratch("nobody/");
    fs::create_directories(own);
    if (root) {
        ASSERT_EQ(chown(own.c_str(), user, group), 0);
    }

    struct Case {
        const char* name;
        std::string output;     // OUTPUT as named
        std::string file;       // the file that must hold the result (a link's target)
        std::function<void()> before;  // makes OUTPUT as the case needs it
        std::vector<std::string> options;
        bool asNobody;
        int exit;
        const char* message;
        mode_t mode;            // the file's mode after (0: not checked)
        bool owned;             // the file is nobody's after
    };
    const std::string old = "an older file";
    auto existing = [&](const std::string& path, mode_t mode, bool nobodys) {
        return [=] {
            writeFile(path, old);
            chmod(path.c_str(), mode);
            if (nobodys && root && chown(path.c_str(), user, group) != 0) ADD_FAILURE() << path;
        };
    };
    const std::vector<Case> cases = {
        {"a private OUTPUT stays private", scratch("private.mkv"), scratch("private.mkv"),
         existing(scratch("private.mkv"), 0600, false), {}, false, 0, nullptr, 0600, false},
        {"OUTPUT's owner and group stay", scratch("owned.mkv"), scratch("owned.mkv"),
         existing(scratch("owned.mkv"), 0640, true), {}, false, 0, nullptr, 0640, true},
        {"a symbolic link is written through", scratch("link.mkv"), scratch("target/real.mkv"),
         [&] {
             fs::create_directories(scratch("target"));
             writeFile(scratch("target/real.mkv"), old);
             fs::create_symlink("target/real.mkv", scratch("link.mkv"));
         },
         {}, false, 0, nullptr, 0644, false},
        {"a link to nothing makes its target", scratch("dangling.mkv"), scratch("target/new.mkv"),
         [&] {
             fs::create_directories(scratch("target"));
             fs::create_symlink("target/new.mkv", scratch("dangling.mkv"));
         },
         {}, false, 0, nullptr, 0, false},
        {"a write-protected OUTPUT, media", own + "protected.mkv", own + "protected.mkv",
         existing(own + "protected.mkv", 0444, true), {}, true, 1, "cannot write ", 0444, true},
        {"a write-protected OUTPUT, stream", own + "protected.y4m", own + "protected.y4m",
         existing(own + "protected.y4m", 0444, true), {}, true, 1, "cannot write ", 0444, true},
        {"an unwritable folder", scratch("notmine.mkv"), scratch("notmine.mkv"), [] {}, {}, true, 1,
         "cannot write in OUTPUT's folder ", 0, false},
        {"OUTPUT a folder", scratch("folder.mkv"), scratch("folder.mkv"),
         [&] { fs::create_directories(scratch("folder.mkv")); }, {}, false, 1, "OUTPUT is a folder: ", 0, false},
        {"--no-clobber, media", scratch("kept.mkv"), scratch("kept.mkv"), existing(scratch("kept.mkv"), 0644, false),
         {"--no-clobber"}, false, 1, "OUTPUT is there already, and --no-clobber leaves it: ", 0644, false},
        {"-n, stream", scratch("kept.y4m"), scratch("kept.y4m"), existing(scratch("kept.y4m"), 0644, false), {"-n"},
         false, 1, "OUTPUT is there already, and --no-clobber leaves it: ", 0644, false},
        {"-n with no OUTPUT yet", scratch("new.mkv"), scratch("new.mkv"), [] {}, {"-n"}, false, 0, nullptr, 0, false},
        {"--stats in a missing folder, media", scratch("stats.mkv"), scratch("stats.mkv"),
         existing(scratch("stats.mkv"), 0644, false), {"--stats", scratch("missing/stats.csv")}, false, 1,
         "cannot write ", 0644, false},
    };
    for (const Case& c : cases) {
        if (c.asNobody && !root) continue;  // the cases need another user
        c.before();
        test::ProcessSetup setup;
        if (c.asNobody)
            setup.inChild = [=] {
                if (setgid(group) != 0 || setuid(user) != 0) _exit(126);
            };
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {clip(c.output.find(".y4m") != std::string::npos ? "frames.y4m" : "untagged.mp4"),
                                 c.output});
        const Result r = lumaglide(args, setup, scratch("err.txt"));
        EXPECT_FALSE(r.exit.timedOut) << c.name;
        EXPECT_EQ(r.exit.code, c.exit) << c.name << ": " << r.err;
        if (c.message) {
            EXPECT_NE(r.err.find(std::string("lumaglide: ") + c.message), std::string::npos) << c.name << ": " << r.err;
        }
        struct stat st {};
        const bool there = stat(c.file.c_str(), &st) == 0;
        if (c.exit == 0) {
            EXPECT_TRUE(there && S_ISREG(st.st_mode) && readFile(c.file) != old) << c.name << ": not written";
        } else if (there && S_ISREG(st.st_mode)) {
            EXPECT_EQ(readFile(c.file), old) << c.name << ": changed";
        }
        if (c.mode) {
            EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        }
        if (c.owned) {
            EXPECT_EQ(st.st_uid, user) << c.name;
            EXPECT_EQ(st.st_gid, group) << c.name;
        }
        if (c.output != c.file) {
            EXPECT_TRUE(fs::is_symlink(c.output)) << c.name << ": the link itself was replaced";
        }
        EXPECT_TRUE(temporaries().empty()) << c.name << ": left " << temporaries().front();
    }
}

// Messages: --verbose names each program's command; a failure names the
// step and the reason; the progress goes into a file as whole lines, its
// percentage from the container's duration where the stream has none; the
// ffprobe used is the one beside the ffmpeg used, which PATH finds.
TEST_F(Media, MessagesAndProgress) {
    // ffmpeg and ffprobe that say they ran, on PATH before Debian's.
    const std::string bin = scratch("bin/"), log = scratch("ran.log");
    fs::create_directories(bin);
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
        writeFile(bin + tool, std::string("#!/bin/sh\necho ") + tool + " >> '" + log + "'\nexec " +
                                  platform::findProgram(tool) + " \"$@\"\n");
        chmod((bin + tool).c_str(), 0755);
    }
    const char* path = std::getenv("PATH");
    const std::string searched = bin.substr(0, bin.size() - 1) + ":" + (path ? path : "/usr/bin");
    test::ProcessSetup setup;
    setup.inChild = [searched] { setenv("PATH", searched.c_str(), 1); };
    Result r = lumaglide({"--verbose", "--progress", clip("subtitles.mkv"), scratch("verbose.mkv")}, setup,
                         scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 0) << r.err;
    EXPECT_NE(r.err.find("lumaglide: note: running " + bin + "ffprobe -v error -protocol_whitelist file"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("lumaglide: note: running " + bin + "ffmpeg -nostdin"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nframe 10 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  100%  ETA 0:00\n"), std::string::npos) << "from the container's duration: " << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "whole lines into a file";
    EXPECT_EQ(readFile(log), "ffprobe\nffprobe\nffmpeg\nffmpeg\n");
    // --ffmpeg: its ffprobe beside it.
    fs::remove(log);
    r = lumaglide({"--quiet", "--ffmpeg", bin + "ffmpeg", clip("untagged.mp4"), scratch("named.mkv")}, {},
                  scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 0) << r.err;
    EXPECT_EQ(readFile(log), "ffprobe\nffprobe\nffmpeg\nffmpeg\n");

    // A filter that fails in a media run: its message, no ffmpeg's.
    r = lumaglide({"--quiet", "--module", binDir() + "failing_module.so", "--config", "2,3,7,0,0,0,0",
                   clip("untagged.mp4"), scratch("failed.mkv")},
                  {}, scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 1);
    EXPECT_NE(r.err.find("lumaglide: the filter failed on frame 3: its runProc returned 7\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(scratch("failed.mkv")));
    // The reason is ffmpeg's line that gives it, not its last one.
    r = lumaglide({"--quiet", "--encode", "-c:v libx264 -profile:v nonesuch", clip("untagged.mp4"),
                   scratch("bad.mkv")},
                  {}, scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 1);
    EXPECT_NE(r.err.find("lumaglide: ffmpeg failed to encode OUTPUT: x264 [error]: invalid profile: nonesuch (exit "
                         "status 1)\n"),
              std::string::npos)
        << r.err;
    // An output name in --encode: the encoder makes no file it would replace.
    const std::string mine = readFile(clip("untagged.mp4"));
    writeFile(scratch("in.mp4"), mine);
    test::ProcessSetup here;
    here.directory = dir_;
    r = lumaglide({"--quiet", "--encode", "-c:v libx264 ./in.mp4", "in.mp4", "other.mkv"}, here, scratch("err.txt"));
    EXPECT_EQ(r.exit.code, 1) << r.err;
    EXPECT_NE(r.err.find("lumaglide: ffmpeg failed to encode OUTPUT: File './in.mp4' already exists. Exiting."),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(readFile(scratch("in.mp4")) == mine) << "INPUT written over";
    EXPECT_FALSE(fs::exists(scratch("other.mkv")));
    EXPECT_TRUE(temporaries().empty());
}
#endif

}  // namespace
}  // namespace lumaglide
