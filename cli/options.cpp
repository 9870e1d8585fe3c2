// Command-line parsing.
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>

#include "cli/console.h"
#include "engine/settings.h"

namespace lumaglide::cli {

std::string usage() {
    std::string text =
        "usage: lumaglide [options] [INPUT [OUTPUT]]\n"
        "\n"
        "Runs the Lumaglide filter module on a video stream, as the host runs it:\n"
        "every frame is measured and its brightness and contrast are moved smoothly\n"
        "towards the target levels, jumping at scene changes.\n"
        "\n"
        "INPUT and OUTPUT are files or - for standard input and output (the default).\n"
        "Input is YUV4MPEG2, 8-bit 4:2:0, unless --raw-xrgb is given; the output has the\n"
        "input's format and headers.\n"
        "\n"
        "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | lumaglide | ffmpeg -f yuv4mpegpipe -i - out.mp4\n"
        "\n"
        "options:\n"
        "  --config LINE      the settings as the host saves them,\n"
        "                       " +
        settingsLine(defaultSettings) +
        "\n"
        "                     or as seven to nine integers alone, separated by commas\n"
        "                     or spaces, in this order (with seven or eight, the last\n"
        "                     two are set to 0):\n";
    for (const SettingInfo& s : settingsTable) {
        char row[160];
        std::snprintf(row, sizeof row, "                       %-21s %s\n", s.name, s.explanation);
        text += row;
    }
    text +=
        "  --print-config     print the instance's saved settings line and exit\n"
        "  --raw-xrgb WxH     raw frames of W x H pixels, bytes B, G, R, X\n"
        "                     (ffmpeg's -f rawvideo -pix_fmt bgr0)\n"
        "  --stats FILE       write one CSV row per frame: levels, scene difference,\n"
        "                     black level and gain used (- for standard output)\n"
        "  --module PATH      the filter module to load (default: the one beside\n"
        "                     lumaglide, or the installed one)\n"
        "  --progress         show progress on standard error even when it is no terminal\n"
        "  --quiet            show no progress\n"
        "  --help, --version\n";
    return text;
}

namespace {

bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto number = [](const std::string& s, int32_t& out) {
        if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        const long v = std::strtol(s.c_str(), nullptr, 10);
        if (v < 1 || v > 65536) return false;
        out = static_cast<int32_t>(v);
        return true;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--quiet" || a == "-q") {
            o.progress = Options::Progress::Off;
        } else if (a == "--progress") {
            o.progress = Options::Progress::On;
        } else if (a == "--print-config") {
            o.printConfig = true;
        } else if (a == "--module" || a == "--stats") {
            std::string& path = a == "--module" ? o.modulePath : o.statsPath;
            if (!value(path)) return false;
            if (path.empty()) {
                error = a + " needs a path, not an empty one";
                return false;
            }
        } else if (a == "--raw-xrgb") {
            if (!value(v)) return false;
            if (!parseSize(v, o.rawWidth, o.rawHeight)) {
                error = "--raw-xrgb takes WxH, for instance 1920x1080, not \"" + v + "\"";
                return false;
            }
            o.rawXrgb = true;
        } else if (a == "--config") {
            if (!value(v)) return false;
            std::vector<int32_t> values;
            if (!parseSettingsLine(v, values, error) || !checkSettingsValues(values, "--config", o.warnings, error)) return false;
            o.config = values;
        } else if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a + " (see --help)";
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() > 2) {
        error = "too many arguments: at most INPUT and OUTPUT (see --help)";
        return false;
    }
    for (const std::string& p : positional)
        if (p.empty()) {
            error = "INPUT and OUTPUT must not be empty (- names standard input and output)";
            return false;
        }
    if (positional.size() > 0) o.input = positional[0];
    if (positional.size() > 1) o.output = positional[1];
    return true;
}

}  // namespace

// Messages quote arguments, which may hold any character.
bool parseArguments(const std::vector<std::string>& args, Options& o, std::string& error) {
    if (parse(args, o, error)) return true;
    error = printable(error);
    return false;
}

}  // namespace lumaglide::cli
