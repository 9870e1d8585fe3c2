// The ffmpeg commands of a media run.
//
// Decoding keeps only the video, as YUV4MPEG2 of the source's depth and
// subsampling (8-bit 4:2:0 for RGB and other sources, or raw bgr0 for the
// XRGB path), turned as it is shown, which carries frame rate, aspect,
// interlacing and range to the filter and on to the encoder; the encoder
// keeps that depth and subsampling. Encoding takes the filter's stream as
// its first input and INPUT again as its second, for every other stream
// that OUTPUT's container takes (text subtitles converted to its kind), the
// metadata of the file and of each stream, the dispositions and the
// chapters.
#include "cli/media.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lumaglide::cli {
namespace {

// What each container takes of the other streams, as Debian 12's ffmpeg
// muxes them when copied: lists of codec names; "" for none; null for what
// the muxer itself checks (and refuses with a message).
constexpr const char* kMp4Audio = "aac mp3 mp2 ac3 eac3 opus vorbis alac dts truehd";
constexpr Container containers[] = {
    {".mp4 .m4v", "mp4", "MP4", kMp4Audio, "mov_text", "dvd_subtitle", "", false, false},
    {".mov", "mov", "QuickTime", "aac mp3 mp2 ac3 eac3 vorbis alac dts pcm_s16le pcm_s16be pcm_s24le pcm_s24be "
                                  "pcm_s32le pcm_f32le pcm_u8",
     "mov_text", "", nullptr, false, false},
    {".mkv", "matroska", "Matroska", nullptr, "subrip", nullptr, "", true, false},
    {".webm", "webm", "WebM", "opus vorbis", "webvtt", "", "", false, true},
    {".avi", "avi", "AVI", "aac mp3 mp2 ac3 eac3 vorbis flac pcm_s16le pcm_u8 pcm_s24le", nullptr, "", "", false,
     false},
    {".ts .m2ts", "mpegts", "MPEG-TS", "aac mp3 mp2 ac3 eac3 opus dts truehd", nullptr, "dvb_subtitle dvb_teletext",
     "", false, false},
    {".mpg .mpeg", "mpeg", "MPEG-PS", "mp2 mp3 ac3 dts", nullptr, "dvd_subtitle", "", false, false},
    {".mxf", "mxf", "MXF", "pcm_s16le pcm_s24le", nullptr, "", "", false, false},
};

// The text subtitle codecs ffmpeg converts into one another.
constexpr const char* kTextSubtitles =
    "subrip srt ass ssa webvtt mov_text text microdvd mpl2 sami realtext subviewer subviewer1 vplayer pjs stl "
    "jacosub";
// The text kinds Matroska keeps as they are; any other becomes its default.
constexpr const char* kMatroskaText = "subrip srt ass ssa webvtt";

const char* const ffmpegQuiet[] = {"-nostdin", "-hide_banner", "-loglevel", "error"};

// A field ffprobe can't fill counts as absent here, so parseProbe leaves VideoInfo's default in
// place, such as -1 for the frame count.
bool known(const std::string& tag) { return !tag.empty() && tag != "unknown" && tag != "N/A"; }

bool inList(const char* list, const std::string& word) {
    if (!list || word.empty()) return false;
    for (const char* at = list; *at;) {
        const char* end = std::strchr(at, ' ');
        const size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if (word.size() == n && word.compare(0, n, at, n) == 0) return true;
        at += n + (end ? 1 : 0);
    }
    return false;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// A flat value: "\"h264\"" without its quotes and escapes.
std::string unquoted(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string s;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        s += value[i];
    }
    return s;
}

// A path as ffmpeg reads a file: no name reads as an option or a protocol.
std::string fileUrl(const std::string& path) { return "file:" + path; }

void add(std::vector<std::string>& a, std::initializer_list<std::string> words) { a.insert(a.end(), words); }

}  // namespace

const SourceStream* MediaInfo::video() const {
    for (const SourceStream& s : streams)
        if (s.kind == "video" && !s.attachedPicture) return &s;
    return nullptr;
}

int64_t MediaInfo::frames() const {
    const SourceStream* v = video();
    if (!v) return -1;
    if (v->frames >= 0) return v->frames;
    const double seconds = v->duration >= 0 ? v->duration : duration;
    const double perSecond = rate(v->averageRate) > 0 ? rate(v->averageRate) : rate(v->frameRate);
    if (seconds < 0 || perSecond <= 0) return -1;
    return static_cast<int64_t>(seconds * perSecond + 0.5);
}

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

std::vector<std::string> probeArguments(const std::string& input) {
    return {"-v",
            "error",
            "-protocol_whitelist",
            "file",
            "-show_entries",
            "stream=index,codec_type,codec_name,width,height,pix_fmt,r_frame_rate,avg_frame_rate,nb_frames,"
            "duration,color_range,color_primaries,color_transfer,color_space,field_order"
            ":stream_disposition=default,attached_pic:stream_side_data=rotation:format=format_name,duration",
            "-of",
            "flat",
            fileUrl(input)};
}

std::vector<std::string> timestampArguments(const std::string& input, int index) {
    return {"-v",  "error", "-protocol_whitelist", "file", "-select_streams", std::to_string(index), "-read_intervals",
            "%+#600", "-show_entries", "packet=pts_time", "-of", "csv=p=0", fileUrl(input)};
}

bool variableRate(const std::string& text) {
    std::vector<double> times;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') times.push_back(std::atof(line.c_str()));
    }
    std::sort(times.begin(), times.end());
    double shortest = 0, longest = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double step = times[i] - times[i - 1];
        if (step <= 0) continue;
        shortest = shortest == 0 ? step : std::min(shortest, step);
        longest = std::max(longest, step);
    }
    // Timestamps in milliseconds (Matroska) round a step by up to one.
    return shortest > 0 && longest - shortest > 0.0015 && longest > shortest * 1.05;
}

MediaInfo parseProbe(const std::string& text) {
    MediaInfo info;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = unquoted(line.substr(equals + 1));
        if (key == "format.format_name") info.format = value;
        if (key == "format.duration" && known(value)) info.duration = std::atof(value.c_str());
        const std::string prefix = "streams.stream.";
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t dot = key.find('.', prefix.size());
        if (dot == std::string::npos) continue;
        const size_t n = static_cast<size_t>(std::atoi(key.substr(prefix.size(), dot - prefix.size()).c_str()));
        if (n > 4096) continue;
        if (info.streams.size() <= n) info.streams.resize(n + 1);
        SourceStream& s = info.streams[n];
        const std::string field = key.substr(dot + 1);
        if (field == "index") s.index = std::atoi(value.c_str());
        if (field == "codec_type") s.kind = value;
        if (field == "codec_name" && known(value)) s.codec = value;
        if (field == "disposition.attached_pic") s.attachedPicture = value == "1";
        if (field == "disposition.default") s.defaultStream = value == "1";
        if (field == "width") s.width = std::atoi(value.c_str());
        if (field == "height") s.height = std::atoi(value.c_str());
        if (field == "pix_fmt" && known(value)) s.pixelFormat = value;
        if (field == "r_frame_rate") s.frameRate = value;
        if (field == "avg_frame_rate") s.averageRate = value;
        if (field == "nb_frames" && known(value)) s.frames = std::atoll(value.c_str());
        if (field == "duration" && known(value)) s.duration = std::atof(value.c_str());
        if (field == "color_range" && known(value)) s.colourRange = value;
        if (field == "color_primaries" && known(value)) s.colourPrimaries = value;
        if (field == "color_transfer" && known(value)) s.colourTransfer = value;
        if (field == "color_space" && known(value)) s.colourSpace = value;
        if (field == "field_order" && known(value)) s.fieldOrder = value;
        if (field.size() > 9 && field.compare(field.size() - 9, 9, ".rotation") == 0)
            s.rotation = std::atoi(value.c_str());
    }
    return info;
}

bool isRgb(const std::string& pixelFormat) {
    return pixelFormat.find("rgb") != std::string::npos || pixelFormat.find("bgr") != std::string::npos ||
           pixelFormat.compare(0, 3, "gbr") == 0;
}

bool hasExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    return dot != std::string::npos && dot + 1 < path.size() && path.find_first_of("/\\", dot) == std::string::npos;
}

const Container* containerFor(const std::string& path) {
    if (!hasExtension(path)) return nullptr;
    const std::string extension = lower(path.substr(path.find_last_of('.')));
    for (const Container& c : containers)
        if (inList(c.extensions, extension)) return &c;
    return nullptr;
}

std::string containerExtensions() {
    std::string list;
    for (const Container& c : containers)
        for (const char* at = c.extensions; *at;) {
            const char* end = std::strchr(at, ' ');
            const size_t n = end ? static_cast<size_t>(end - at) : std::strlen(at);
            list += (list.empty() ? "" : ", ") + std::string(at, n);
            at += n + (end ? 1 : 0);
        }
    return list;
}

bool isTextSubtitle(const std::string& codec) { return inList(kTextSubtitles, codec); }

bool encodeHandles(const std::vector<std::string>& encode, const std::string& kind) {
    const char letter = kind == "audio" ? 'a' : kind == "subtitle" ? 's' : kind == "data" ? 'd' : 0;
    if (!letter) return false;
    const std::string drop = std::string("-") + letter + "n";                 // -an
    const std::string old = std::string("-") + letter + "codec";              // -acodec
    for (const std::string& w : encode) {
        if (w == drop || w == old) return true;
        for (const char* option : {"-c:", "-codec:"}) {
            const std::string spec = option + std::string(1, letter);
            if (w.compare(0, spec.size(), spec) == 0 && (w.size() == spec.size() || w[spec.size()] == ':'))
                return true;
        }
    }
    return false;
}

std::vector<StreamPlan> planStreams(const MediaInfo& info, const Container* container,
                                    const std::vector<std::string>& encode) {
    std::vector<StreamPlan> plans;
    const SourceStream* video = info.video();
    for (const SourceStream& s : info.streams) {
        if (&s == video || s.index < 0) continue;
        StreamPlan p;
        p.source = &s;
        if (!container || encodeHandles(encode, s.kind)) {
            plans.push_back(p);
            continue;
        }
        const Container& c = *container;
        auto takes = [](const char* list, const std::string& codec) { return !list || inList(list, codec); };
        if (s.kind == "audio") {
            if (!takes(c.audio, s.codec)) p.action = StreamPlan::Action::Refuse;
        } else if (s.kind == "subtitle" && isTextSubtitle(s.codec)) {
            const bool keeps = c.textSubtitles && (s.codec == c.textSubtitles ||
                                                   (std::strcmp(c.muxer, "matroska") == 0 &&
                                                    inList(kMatroskaText, s.codec)));
            if (!c.textSubtitles) {
                p.action = StreamPlan::Action::Refuse;
            } else if (!keeps) {
                p.action = StreamPlan::Action::Convert;
                p.codec = c.textSubtitles;
            }
        } else if (s.kind == "subtitle") {
            if (!takes(c.bitmapSubtitles, s.codec)) p.action = StreamPlan::Action::Refuse;
        } else if (s.kind == "attachment") {
            if (!c.attachments) p.action = StreamPlan::Action::Refuse;
        } else if (s.kind == "data") {
            if (!takes(c.data, s.codec)) p.action = StreamPlan::Action::Refuse;
        }
        plans.push_back(p);
    }
    return plans;
}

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
    if (job.input == "-")
        add(a, {"-protocol_whitelist", "pipe", "-i", "pipe:0", "-map", "0:v:0"});
    else
        add(a, {"-protocol_whitelist", "file", "-i", fileUrl(job.input), "-map", "0:" + std::to_string(job.video.index)});
    if (!job.constantRate.empty()) add(a, {"-r", job.constantRate});
    if (job.rgb)
        add(a, {"-f", "rawvideo", "-pix_fmt", "bgr0"});
    else
        // Samples deeper than 8 bits are not in the format's first edition: -strict -1 lets ffmpeg write them.
        add(a, {"-f", "yuv4mpegpipe", "-strict", "-1", "-pix_fmt", job.framesFormat});
    // The stream says the range the run decided on (XCOLORRANGE), for a
    // YUV4MPEG2 OUTPUT too.
    if (!job.rgb && job.range != ColourRange::Unknown)
        add(a, {"-color_range", job.range == ColourRange::Full ? "pc" : "tv"});
    add(a, {"-protocol_whitelist", "pipe", "pipe:1"});
    return a;
}

bool defaultEncoder(const Container* container, const PixelFormatInfo& frames, std::vector<std::string>& arguments,
                    std::string& error) {
    const std::string pixelFormat = ffmpegPixelFormat(frames);
    const bool webm = container && container->vp9;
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
    const bool holdsFfv1 =
        container && std::strcmp(container->muxer, "mp4") != 0 && std::strcmp(container->muxer, "mxf") != 0 && !webm;
    if (holdsFfv1) {
        arguments = {"-c:v", "ffv1", "-level", "3", "-pix_fmt", pixelFormat};
        return true;
    }
    error = std::string("the video is ") + frames.name + ", which no encoder here writes into " +
            (container ? container->name : "this container") + " at its depth: name an .mkv, .mov, .avi or .ts OUTPUT, " +
            "or give --encode";
    return false;
}

namespace {

// INPUT's other streams, their metadata, the file's metadata and chapters.
void addOtherStreams(std::vector<std::string>& a, const MediaJob& job) {
    for (const StreamPlan& s : job.streams) add(a, {"-map", "1:" + std::to_string(s.source->index)});
    add(a, {"-map_metadata", "1", "-map_chapters", "1", "-map_metadata:s:0", "1:s:" + std::to_string(job.video.index)});
    for (size_t i = 0; i < job.streams.size(); ++i)
        add(a, {"-map_metadata:s:" + std::to_string(i + 1), "1:s:" + std::to_string(job.streams[i].source->index)});
    add(a, {"-c:a", "copy", "-c:s", "copy", "-c:d", "copy", "-c:t", "copy"});
    for (size_t i = 0; i < job.streams.size(); ++i)
        if (job.streams[i].action == StreamPlan::Action::Convert)
            add(a, {"-c:" + std::to_string(i + 1), job.streams[i].codec});
    // The other streams keep their dispositions; the video, from the pipe,
    // gets its source's.
    add(a, {"-disposition:0", job.video.defaultStream ? "default" : "0"});
}

bool mp4Family(const Container* c) {
    return c && (std::strcmp(c->muxer, "mp4") == 0 || std::strcmp(c->muxer, "mov") == 0);
}

// The video's tags: the field order, the range the frames are in, and the
// source's colour tags, which hold for its YUV; the XRGB path's YUV is the
// encoder's conversion, BT.601 in the limited range. Given before the
// user's encoder arguments, which may say otherwise.
void addTags(std::vector<std::string>& a, const MediaJob& job) {
    const SourceStream& v = job.video;
    if (!v.fieldOrder.empty() && v.fieldOrder != "progressive") add(a, {"-field_order", v.fieldOrder});
    const ColourRange range = job.rgb ? ColourRange::Limited : job.range;
    if (range != ColourRange::Unknown) add(a, {"-color_range", range == ColourRange::Full ? "pc" : "tv"});
    const std::string space =
        job.rgb || isRgb(v.pixelFormat) ? "smpte170m" : v.colourSpace;
    const std::pair<const char*, std::string> tags[] = {
        {"-color_primaries", v.colourPrimaries},
        {"-color_trc", v.colourTransfer},
        {"-colorspace", space},
    };
    for (const auto& [option, value] : tags)
        if (!value.empty()) add(a, {option, value});
    // MP4 and QuickTime write their colour box only when asked.
    if (mp4Family(job.container)) add(a, {"-movflags", "+write_colr"});
}

// The user's encoder arguments; their -movflags keep the colour box.
std::vector<std::string> userEncoder(const MediaJob& job) {
    std::vector<std::string> video = job.encode;
    for (size_t i = 0; i + 1 < video.size(); ++i)
        if (video[i] == "-movflags" && mp4Family(job.container)) video[i + 1] += "+write_colr";
    return video;
}

// What the default H.264 encoder needs beside its words: odd sizes padded
// where the chroma is subsampled (H.264 takes even ones there: the last
// column or row repeated once, every pixel of the frames kept), fields coded
// as fields, and the range said in the stream itself, where a container has
// no tag for it.
void addDefaultH264(std::vector<std::string>& a, const MediaJob& job) {
    const SourceStream& v = job.video;
    const PixelFormatInfo* f = formatOfFfmpeg(job.framesFormat);
    const int right = f && f->chromaShiftX ? v.width % 2 : 0, bottom = f && f->chromaShiftY ? v.height % 2 : 0;
    if (right || bottom)
        add(a, {"-vf", "pad=iw+" + std::to_string(right) + ":ih+" + std::to_string(bottom) +
                           ",fillborders=right=" + std::to_string(right) + ":bottom=" + std::to_string(bottom) +
                           ":mode=smear"});
    if (!v.fieldOrder.empty() && v.fieldOrder != "progressive")
        add(a, {"-flags", "+ildct+ilme", "-top", v.fieldOrder[0] == 't' ? "1" : "0"});
    const ColourRange range = job.rgb ? ColourRange::Limited : job.range;
    if (range != ColourRange::Unknown)
        add(a, {"-bsf:v", std::string("h264_metadata=video_full_range_flag=") + (range == ColourRange::Full ? "1" : "0")});
}

}  // namespace

std::vector<std::string> encodeArguments(const MediaJob& job) {
    std::vector<std::string> a(std::begin(ffmpegQuiet), std::end(ffmpegQuiet));
    a.push_back("-n");  // never replaces a file: the temporary one is new, and --encode may name others
    const SourceStream& v = job.video;
    if (job.rgb)
        add(a, {"-f", "rawvideo", "-pix_fmt", "bgr0", "-s", std::to_string(v.width) + "x" + std::to_string(v.height),
                "-r", !job.constantRate.empty() ? job.constantRate : v.frameRate.empty() ? "25" : v.frameRate});
    else
        add(a, {"-f", "yuv4mpegpipe"});
    add(a, {"-protocol_whitelist", "pipe", "-i", "pipe:0"});
    // The other streams, when INPUT can be read a second time.
    const bool second = job.decode && job.input != "-";
    if (second) add(a, {"-protocol_whitelist", "file", "-i", fileUrl(job.input)});
    add(a, {"-map", "0:v:0"});
    if (second) addOtherStreams(a, job);
    addTags(a, job);
    const std::vector<std::string> video = job.encode.empty() ? job.videoEncoder : userEncoder(job);
    a.insert(a.end(), video.begin(), video.end());
    if (job.encode.empty() && job.videoEncoder.size() > 1 && job.videoEncoder[1] == "libx264") addDefaultH264(a, job);
    if (job.container) add(a, {"-f", job.container->muxer});
    add(a, {"-protocol_whitelist", "file", fileUrl(job.output)});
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

std::string shellWords(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line;
    auto quoted = [](const std::string& w) {
        if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                              "-_./:=+,%@") == std::string::npos)
            return w;
        std::string q = "'";
        for (const char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    line = quoted(program);
    for (const std::string& w : arguments) line += " " + quoted(w);
    return line;
}

std::string reasonLine(const std::vector<std::string>& lines) {
    // Lines that only follow from an earlier one.
    static const char* const consequences[] = {
        "Error initializing output stream", "Could not write header", "Conversion failed",
        "Error while ",                      "Error closing file",     "Error writing trailer",
        "av_interleaved_write_frame",        "Last message repeated",  "Nothing was written into output file",
        "Error submitting",                  "Failed to set value",    "Error opening output files",
    };
    std::string chosen;
    for (const std::string& line : lines) {
        bool follows = false;
        for (const char* c : consequences) follows = follows || line.find(c) != std::string::npos;
        if (!follows) {
            chosen = line;
            break;
        }
    }
    if (chosen.empty() && !lines.empty()) chosen = lines.back();
    // "[matroska @ 0x55d0c8e0] text" as "matroska: text".
    if (chosen.size() > 2 && chosen[0] == '[') {
        const size_t at = chosen.find(" @ 0x"), close = chosen.find("] ");
        if (at != std::string::npos && close != std::string::npos && at < close)
            chosen = chosen.substr(1, at - 1) + ": " + chosen.substr(close + 2);
    }
    return chosen;
}

}  // namespace lumaglide::cli
