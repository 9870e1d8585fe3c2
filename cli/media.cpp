// The ffmpeg commands of a media run.
//
// Decoding keeps only the first video stream, as YUV4MPEG2 of the source's
// depth and subsampling (8-bit 4:2:0 for RGB and other sources, or raw bgr0
// for the XRGB path), which carries frame rate, aspect and range to the
// filter and on to the encoder; the encoder keeps that depth and subsampling. Encoding takes the filter's stream as
// its first input and INPUT again as its second, for every audio and
// subtitle stream, the metadata and the chapters, copied unchanged.
#include "cli/media.h"

#include <cstdlib>
#include <cstring>
#include <utility>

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

bool known(const std::string& tag) { return !tag.empty() && tag != "unknown" && tag != "N/A"; }

// "25/1" as a number; 0 when it is none.
double rate(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    const double n = std::atof(fraction.substr(0, slash).c_str());
    const double d = slash == std::string::npos ? 1.0 : std::atof(fraction.substr(slash + 1).c_str());
    return d > 0 ? n / d : 0.0;
}

}  // namespace

const char* containerFor(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return nullptr;
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& c : containers)
        if (extension == c.extension) return c.muxer;
    return nullptr;
}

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

VideoInfo parseProbe(const std::string& text) {
    VideoInfo v;
    std::string duration;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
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
    if (v.frames < 0 && !duration.empty() && rate(v.frameRate) > 0)
        v.frames = static_cast<int64_t>(std::atof(duration.c_str()) * rate(v.frameRate) + 0.5);
    return v;
}

bool isFilterFormat(const std::string& pixelFormat) { return pixelFormat == "yuv420p" || pixelFormat == "yuvj420p"; }

std::string ffmpegPixelFormat(const PixelFormatInfo& f) {
    std::string name = std::string("yuv") + (f.chromaShiftY ? "420" : f.chromaShiftX ? "422" : "444") + "p";
    return f.depth > 8 ? name + std::to_string(f.depth) + "le" : name;
}

const PixelFormatInfo* formatOfFfmpeg(const std::string& pixelFormat) {
    const std::string name = pixelFormat.rfind("yuvj", 0) == 0 ? "yuv" + pixelFormat.substr(4) : pixelFormat;
    for (const PixelFormatInfo& f : pixelFormats.formats)
        if (f.planes == 3 && ffmpegPixelFormat(f) == name) return &f;
    return nullptr;
}

SourceFrames sourceFrames(const std::string& pf) {
    // Planar YUV: "yuv" ("yuvj" for full range at 8 bits), the subsampling,
    // "p", and deeper than 8 bits the depth and the byte order.
    const bool full = pf.rfind("yuvj", 0) == 0;
    const size_t at = full ? 4 : 3;
    if (pf.rfind("yuv", 0) == 0 && pf.size() >= at + 4 && pf[at + 3] == 'p') {
        const std::string chroma = pf.substr(at, 3), rest = pf.substr(at + 4);
        const bool knownChroma = chroma == "420" || chroma == "422" || chroma == "444";
        if (knownChroma && rest.empty()) return {pf, false};
        if (knownChroma && !full && rest.size() >= 3) {
            const std::string depth = rest.substr(0, rest.size() - 2), order = rest.substr(rest.size() - 2);
            const int d = std::atoi(depth.c_str());
            if ((order == "le" || order == "be") && depth.find_first_not_of("0123456789") == std::string::npos &&
                d >= 9 && d <= 16)
                return {"yuv" + chroma + "p" + depth + "le", false};
        }
    }
    // Semi-planar and packed YUV, rearranged into the planes.
    const std::pair<const char*, const char*> rearranged[] = {
        {"nv12", "yuv420p"},        {"nv21", "yuv420p"},        {"nv16", "yuv422p"},        {"nv24", "yuv444p"},
        {"nv42", "yuv444p"},        {"p010le", "yuv420p10le"},  {"p010be", "yuv420p10le"},  {"p016le", "yuv420p16le"},
        {"p016be", "yuv420p16le"},  {"p210le", "yuv422p10le"},  {"p210be", "yuv422p10le"},  {"p216le", "yuv422p16le"},
        {"p216be", "yuv422p16le"},  {"p410le", "yuv444p10le"},  {"p410be", "yuv444p10le"},  {"p416le", "yuv444p16le"},
        {"p416be", "yuv444p16le"},  {"nv20le", "yuv422p10le"},  {"nv20be", "yuv422p10le"},  {"yuyv422", "yuv422p"},
        {"uyvy422", "yuv422p"},     {"yvyu422", "yuv422p"},     {"y210le", "yuv422p10le"},  {"y210be", "yuv422p10le"},
    };
    for (const auto& [from, to] : rearranged)
        if (pf == from) return {to, true};
    return {};
}

std::vector<std::string> decodeArguments(const MediaJob& job) {
    std::vector<std::string> a(std::begin(ffmpegQuiet), std::end(ffmpegQuiet));
    a.insert(a.end(), {"-i", job.input == "-" ? "pipe:0" : job.input, "-map", "0:v:0"});
    if (job.rgb)
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0"});
    else
        // Samples deeper than 8 bits are not in the format's first edition: -strict -1 lets ffmpeg write them.
        a.insert(a.end(), {"-f", "yuv4mpegpipe", "-strict", "-1", "-pix_fmt", job.framesFormat});
    a.push_back("pipe:1");
    return a;
}

bool defaultEncoder(const char* container, const PixelFormatInfo& frames, std::vector<std::string>& arguments,
                    std::string& error) {
    const std::string pixelFormat = ffmpegPixelFormat(frames);
    const bool webm = container && std::strcmp(container, "webm") == 0;
    const int32_t depth = frames.depth;
    if (webm && (depth == 8 || depth == 10 || depth == 12)) {
        arguments = {"-c:v", "libvpx-vp9", "-crf", "30", "-b:v", "0", "-pix_fmt", pixelFormat};
        return true;
    }
    if (!webm && (depth == 8 || depth == 10)) {
        arguments = {"-c:v", "libx264", "-crf", "18", "-preset", "medium", "-pix_fmt", pixelFormat};
        return true;
    }
    if (!webm && depth == 12) {
        // x265 reports on standard error itself: only its errors, as ffmpeg's -loglevel error.
        arguments = {"-c:v", "libx265", "-crf", "18", "-preset", "medium", "-x265-params", "log-level=error",
                     "-pix_fmt", pixelFormat};
        return true;
    }
    // FFV1 keeps every depth, in the containers that hold it.
    const bool holdsFfv1 = container && std::strcmp(container, "mp4") != 0 && std::strcmp(container, "mxf") != 0 && !webm;
    if (holdsFfv1) {
        arguments = {"-c:v", "ffv1", "-level", "3", "-pix_fmt", pixelFormat};
        return true;
    }
    error = std::string("the video is ") + frames.name + ", which no encoder here writes into " +
            (container ? container : "this container") + " at its depth: name an .mkv, .mov, .avi or .ts OUTPUT, " +
            "or give --encode";
    return false;
}

std::vector<std::string> encodeArguments(const MediaJob& job) {
    std::vector<std::string> a(std::begin(ffmpegQuiet), std::end(ffmpegQuiet));
    a.push_back("-y");
    if (job.rgb)
        a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                           std::to_string(job.video.width) + "x" + std::to_string(job.video.height), "-r",
                           job.video.frameRate.empty() ? "25" : job.video.frameRate});
    else
        a.insert(a.end(), {"-f", "yuv4mpegpipe"});
    a.insert(a.end(), {"-i", "pipe:0"});
    // INPUT's other streams, when it has them and can be read a second time.
    if (job.decode && job.input != "-")
        a.insert(a.end(), {"-i", job.input, "-map", "0:v:0", "-map", "1:a?", "-map", "1:s?", "-map_metadata", "1",
                           "-map_metadata:s:v:0", "1:s:v:0", "-map_chapters", "1", "-c:a", "copy", "-c:s", "copy"});
    else
        a.insert(a.end(), {"-map", "0:v:0"});
    const std::vector<std::string>& video = job.encode.empty() ? job.videoEncoder : job.encode;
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
    a.insert(a.end(), {"-f", job.container ? job.container : "mp4", job.output});
    return a;
}

bool splitArguments(const std::string& text, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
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
    if (quote) {
        error = std::string("--encode has an open ") + (quote == '"' ? "double" : "single") + " quote";
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

std::string temporaryPath(const std::string& output, unsigned long id) {
    const size_t slash = output.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return folder + "." + name + ".lumaglide-" + std::to_string(id) + ".part";
}

}  // namespace lumaglide::cli
