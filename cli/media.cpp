// The ffmpeg commands of a media run.
//
// Decoding keeps only the first video stream, as YUV4MPEG2 8-bit 4:2:0 (or
// raw bgr0 for the XRGB path), which carries frame rate, aspect and range to
// the filter and on to the encoder. Encoding takes the filter's stream as
// its first input and INPUT again as its second, for every audio and
// subtitle stream, the metadata and the chapters, copied unchanged.
#include "cli/media.h"

#include <cstdlib>
#include <cstring>

namespace lumaglide::cli {
namespace {

// The containers an OUTPUT may name, by extension.
constexpr struct {
    const char* extension;
    const char* muxer;
} containers[] = {
    {".mp4", "mp4"}, {".mkv", "matroska"}, {".mov", "mov"}, {".avi", "avi"},
    {".webm", "webm"}, {".mxf", "mxf"}, {".ts", "mpegts"},
};

const char* const ffmpegQuiet[] = {"-nostdin", "-hide_banner", "-loglevel", "error"};

// A field ffprobe can't fill counts as absent here, so parseProbe leaves VideoInfo's default in
// place, such as -1 for the frame count.
bool known(const std::string& tag) { return !tag.empty() && tag != "unknown" && tag != "N/A"; }

// "25/1" as a number; 0 when it is none.
double rate(const std::string& fraction) {
    // Without a slash the first substr takes the whole text and the divisor is 1. "30000/1001"
    // gives about 29.97, "25" gives 25, and "0/0" gives 0 because the divisor is tested before
    // dividing.
    const size_t slash = fraction.find('/');
    const double n = std::atof(fraction.substr(0, slash).c_str());
    const double d = slash == std::string::npos ? 1.0 : std::atof(fraction.substr(slash + 1).c_str());
    return d > 0 ? n / d : 0.0;
}

}  // namespace

// The result points into the table's string literals, so callers may keep it without owning or
// freeing it.
const char* containerFor(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A separator after the last dot means that the dot belongs to a folder: "a.b/clip" has no
    // extension.
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return nullptr;
    std::string extension = path.substr(dot);
    // Lowers A to Z only, whatever the locale, so "CLIP.MP4" matches ".mp4" and other bytes stay
    // as they are.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& c : containers)
        if (extension == c.extension) return c.muxer;
    return nullptr;
}

// Asks for plain key=value lines without section markers, the form parseProbe splits. "v:0" is the
// same stream decodeArguments maps, so the answers describe the frames that are decoded.
std::vector<std::string> probeArguments(const std::string& input) {
    return {"-v",
            "error",
            "-select_streams",
            "v:0",
            "-show_entries",
            "stream=width,height,pix_fmt,r_frame_rate,nb_frames,duration,color_range,color_primaries,"
            "color_transfer,color_space",
            "-of",
            "default=noprint_wrappers=1",
            input};
}

// Lines may come in any order and unneeded keys are passed over, since the frame estimate waits
// until the loop has seen them all.
VideoInfo parseProbe(const std::string& text) {
    VideoInfo v;
    std::string duration;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Strips the carriage return of CRLF output, which would otherwise end up inside values
        // such as the colour tags.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "width") v.width = std::atoi(value.c_str());
        if (key == "height") v.height = std::atoi(value.c_str());
        if (key == "pix_fmt" && known(value)) v.pixelFormat = value;
        if (key == "r_frame_rate") v.frameRate = value;
        if (key == "nb_frames" && known(value)) v.frames = std::atoll(value.c_str());
        if (key == "duration" && known(value) && duration.empty()) duration = value;
        if (key == "color_range" && known(value)) v.colourRange = value;
        if (key == "color_primaries" && known(value)) v.colourPrimaries = value;
        if (key == "color_transfer" && known(value)) v.colourTransfer = value;
        if (key == "color_space" && known(value)) v.colourSpace = value;
    }
    // Estimates the count only when the stream gave none. Adding 0.5 rounds to the nearest frame:
    // 10.01 s at 30000/1001 is 300 frames, which plain truncation could turn into 299 through
    // floating-point error.
    if (v.frames < 0 && !duration.empty() && rate(v.frameRate) > 0)
        v.frames = static_cast<int64_t>(std::atof(duration.c_str()) * rate(v.frameRate) + 0.5);
    return v;
}

// yuvj420p has the same layout as yuv420p but marks full range. Accepting both lets
// decodeArguments request the source's own format and avoid a conversion.
bool isFilterFormat(const std::string& pixelFormat) { return pixelFormat == "yuv420p" || pixelFormat == "yuvj420p"; }

// ffmpeg applies options to the next file named, so the format options after -i describe the
// output on the pipe, not INPUT.
std::vector<std::string> decodeArguments(const MediaJob& job) {
    std::vector<std::string> a(std::begin(ffmpegQuiet), std::end(ffmpegQuiet));
    a.insert(a.end(), {"-i", job.input == "-" ? "pipe:0" : job.input, "-map", "0:v:0"});
    if (job.rgb)
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0"});
    else
        a.insert(a.end(), {"-f", "yuv4mpegpipe", "-pix_fmt",
                           isFilterFormat(job.video.pixelFormat) ? job.video.pixelFormat : "yuv420p"});
    a.push_back("pipe:1");
    return a;
}

// A null container takes the H.264 branch, matching the "mp4" fallback in encodeArguments. For
// VP9, -b:v 0 makes -crf a constant quality target rather than a cap under a bitrate.
std::vector<std::string> defaultEncoder(const char* container) {
    if (container && std::strcmp(container, "webm") == 0)
        return {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-pix_fmt", "yuv420p"};
    return {"-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", "yuv420p"};
}

std::vector<std::string> encodeArguments(const MediaJob& job) {
    std::vector<std::string> a(std::begin(ffmpegQuiet), std::end(ffmpegQuiet));
    // With -nostdin ffmpeg can't ask about an existing file and would stop, so overwriting is
    // agreed to in advance.
    a.push_back("-y");
    // Raw frames have no header: size, pixel format and rate must be stated before -i, with 25
    // standing in for an empty rate.
    if (job.rgb)
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                           std::to_string(job.video.width) + "x" + std::to_string(job.video.height), "-r",
                           job.video.frameRate.empty() ? "25" : job.video.frameRate});
    else
        a.insert(a.end(), {"-f", "yuv4mpegpipe"});
    // The pipe must be the first input, because the maps below call it 0 and INPUT 1.
    a.insert(a.end(), {"-i", "pipe:0"});
    // INPUT's other streams, when it has them and can be read a second time.
    if (job.decode && job.input != "-")
        a.insert(a.end(), {"-i", job.input, "-map", "0:v:0", "-map", "1:a?", "-map", "1:s?", "-map_metadata", "1",
                           "-map_metadata:s:v:0", "1:s:v:0", "-map_chapters", "1", "-c:a", "copy", "-c:s", "copy"});
    else
        a.insert(a.end(), {"-map", "0:v:0"});
    // The user's words replace the defaults as a whole: giving only "-crf 20" drops the default
    // codec and pixel format too. They follow the copy options, so a later "-c:a aac" overrides
    // the audio copy.
    const std::vector<std::string> video = job.encode.empty() ? defaultEncoder(job.container) : job.encode;
    a.insert(a.end(), video.begin(), video.end());
    const std::pair<const char*, const std::string*> tags[] = {
        {"-color_range", &job.video.colourRange},
        {"-color_primaries", &job.video.colourPrimaries},
        {"-color_trc", &job.video.colourTransfer},
        {"-colorspace", &job.video.colourSpace},
    };
    // The source's tags describe its YUV: they hold for the 4:2:0 path only.
    for (const auto& [option, value] : tags)
        if (!job.rgb && !value->empty()) a.insert(a.end(), {option, *value});
    // The muxer is named outright because temporaryPath's names end in ".part", from which ffmpeg
    // can't tell a container.
    a.insert(a.end(), {"-f", job.container ? job.container : "mp4", job.output});
    return a;
}

// Quoted and bare pieces that touch join into one word: a"b c"d gives "ab cd". A backslash is an
// ordinary character, in quotes or out.
bool splitArguments(const std::string& text, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    // Kept apart from word.empty() so that a pair of quotes with nothing between them still yields
    // an empty word.
    bool inWord = false;
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // On this failure the words finished before the open quote remain in the list, so callers must
    // go by the return value.
    if (quote) {
        error = std::string("--encode has an open ") + (quote == '"' ? "double" : "single") + " quote";
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

// "out/film.mp4" with id 42 gives "out/.film.mp4.lumaglide-42.part". The separator stays with the
// folder, and a bare name gets no folder, so its file lands in the current directory.
std::string temporaryPath(const std::string& output, unsigned long id) {
    const size_t slash = output.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return folder + "." + name + ".lumaglide-" + std::to_string(id) + ".part";
}

}  // namespace lumaglide::cli
