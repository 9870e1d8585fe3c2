// Command-line parsing.
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>

#include "cli/media.h"
#include "engine/settings.h"
#include "platform/text.h"

namespace lumaglide::cli {

std::string settingOption(const char* name) { return "--" + dashedName(name); }

std::string usage() {
    std::string text =
        "usage: lumaglide [options] [INPUT [OUTPUT]]\n"
        "\n"
        "Runs the Lumaglide filter module on a video, as the host runs it: every\n"
        "frame is measured and its brightness and contrast are moved smoothly\n"
        "towards the target levels, jumping at scene changes.\n"
        "\n"
        "  lumaglide in.mp4 out.mp4\n"
        "\n"
        "INPUT and OUTPUT are files or - for standard input and output (the default).\n"
        "A media file (any INPUT that is not YUV4MPEG2, or an OUTPUT ending in .mp4,\n"
        ".mkv, .mov, .avi, .webm, .mxf or .ts) is decoded and encoded with ffmpeg,\n"
        "keeping INPUT's audio, subtitles and metadata; OUTPUT is replaced only when\n"
        "every step succeeded. Else the input is YUV4MPEG2, 8-bit 4:2:0, or raw\n"
        "XRGB with --raw-xrgb, and the output has its format and headers:\n"
        "\n"
        "  ffmpeg -i in.mp4 -f yuv4mpegpipe -pix_fmt yuv420p - | lumaglide | ffmpeg -f yuv4mpegpipe -i - out.mp4\n"
        "\n"
        "options (--name VALUE or --name=VALUE):\n"
        "  --config LINE      the settings as the host saves them,\n"
        "                       " +
        settingsLine(defaultSettings) +
        "\n"
        "                     (a line of a saved script, ...Config(...);, as it is),\n"
        "                     or as seven to nine integers alone, separated by commas\n"
        "                     or spaces, in the order of the options below (with\n"
        "                     seven or eight, the last two are set to 0)\n";
    for (const SettingInfo& s : settingsTable) {
        char row[200];
        std::snprintf(row, sizeof row, "  %-23s %s (%d to %d; default %d)\n", (settingOption(s.name) + " N").c_str(),
                      s.explanation, s.minimum, s.maximum, s.defaultValue);
        text += row;
    }
    text +=
        "                     each over --config, or over the defaults\n"
        "  --range RANGE      the input's colour range: full, limited (minimum and\n"
        "                     maximum brightness 16 and 235 unless the settings give\n"
        "                     them) or auto (the default: limited when a YUV4MPEG2\n"
        "                     header says XCOLORRANGE=LIMITED)\n"
        "  --ffmpeg PATH      the ffmpeg for media files (default: ffmpeg on PATH)\n"
        "  --encode ARGS      the encoder's arguments instead of the defaults\n"
        "                     (\"-c:v libx264 -crf 18 -preset medium -pix_fmt yuv420p\", VP9 for .webm)\n"
        "  --rgb              decode media through the filter's XRGB path (bgr0)\n"
        "  --print-config     print the instance's saved settings line and exit\n"
        "  --raw-xrgb WxH     raw frames of W x H pixels, bytes B, G, R, X\n"
        "                     (ffmpeg's -f rawvideo -pix_fmt bgr0)\n"
        "  --stats FILE       write one CSV row per frame: levels, scene difference,\n"
        "                     black level and gain used (- for standard output)\n"
        "  --module PATH      the filter module to load (default: the one beside\n"
        "                     lumaglide, or the installed one)\n"
        "  --progress         show progress on standard error even when it is no terminal\n"
        "  -q, --quiet        show no progress\n"
        "  -h, --help, --version\n";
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

// What the settings options say before they are put together.
struct SettingsGiven {
    std::optional<std::vector<int32_t>> line;    // --config
    std::optional<int32_t> values[settingCount];  // each setting's own option, the last one given
};

// An option with a value: what it does with it.
struct ValueOption {
    const char* name;
    bool (*apply)(const std::string& option, const std::string& value, Options& o, SettingsGiven& s,
                  std::string& error);
};

bool nonEmptyPath(const std::string& option, const std::string& value, std::string& to, std::string& error) {
    if (value.empty()) {
        error = option + " needs a path, not an empty one";
        return false;
    }
    to = value;
    return true;
}

const ValueOption valueOptions[] = {
    {"--config",
     [](const std::string&, const std::string& v, Options&, SettingsGiven& s, std::string& error) {
         std::vector<int32_t> values;
         if (!parseSettingsLine(v, values, error)) return false;
         s.line = values;
         return true;
     }},
    {"--module", [](const std::string& n, const std::string& v, Options& o, SettingsGiven&,
                    std::string& error) { return nonEmptyPath(n, v, o.modulePath, error); }},
    {"--stats", [](const std::string& n, const std::string& v, Options& o, SettingsGiven&,
                   std::string& error) { return nonEmptyPath(n, v, o.statsPath, error); }},
    {"--raw-xrgb",
     [](const std::string&, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         if (parseSize(v, o.rawWidth, o.rawHeight)) return o.rawXrgb = true;
         error = "--raw-xrgb takes WxH, for instance 1920x1080, not \"" + v + "\"";
         return false;
     }},
    {"--ffmpeg", [](const std::string& n, const std::string& v, Options& o, SettingsGiven&,
                    std::string& error) { return nonEmptyPath(n, v, o.ffmpeg, error); }},
    {"--encode",
     [](const std::string&, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         if (!splitArguments(v, o.encode, error)) return false;
         if (!o.encode.empty()) return true;
         error = "--encode needs the encoder's arguments, for instance \"-c:v libx265 -crf 22\"";
         return false;
     }},
    {"--range",
     [](const std::string&, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         if (v == "auto" || v == "full" || v == "limited") {
             o.range = v == "auto" ? Options::Range::Auto : v == "full" ? Options::Range::Full : Options::Range::Limited;
             return true;
         }
         error = "--range takes full, limited or auto, not \"" + v + "\"";
         return false;
     }},
};

// The Config call's arguments from --config and the settings' own options:
// each option over the line, or over the defaults when there is no line.
bool settingsFrom(const SettingsGiven& given, Options& o, std::string& error) {
    bool named = false;
    for (const auto& v : given.values) named = named || v.has_value();
    if (!given.line && !named) return true;
    if (given.line && !named) {
        if (!checkSettingsValues(*given.line, "--config", o.warnings, error)) return false;
        o.config = given.line;
        o.minBrightnessGiven = o.maxBrightnessGiven = true;
        return true;
    }
    std::vector<int32_t> values;
    if (given.line) {
        // A line of the wrong length is the line's error.
        if (given.line->size() < static_cast<size_t>(requiredConfigArguments) ||
            given.line->size() > static_cast<size_t>(settingCount))
            return checkSettingsValues(*given.line, "--config", o.warnings, error);
        values = *given.line;
    } else {
        for (const SettingInfo& s : settingsTable) values.push_back(s.defaultValue);
    }
    // Setting a curve start or end angle over seven or eight values sets the
    // other to 0 too, as the script function does.
    if ((given.values[requiredConfigArguments] || given.values[requiredConfigArguments + 1]) &&
        values.size() < static_cast<size_t>(settingCount))
        values.resize(settingCount, 0);
    for (size_t i = 0; i < values.size(); ++i)
        if (given.values[i]) values[i] = *given.values[i];
    // The messages name the options that gave the values.
    std::string source = given.line ? "--config with " : "";
    for (int i = 0; i < settingCount; ++i)
        if (given.values[i]) source += (source.empty() || source.back() == ' ' ? "" : ", ") + settingOption(settingsTable[i].name);
    if (!checkSettingsValues(values, source.c_str(), o.warnings, error)) return false;
    o.config = values;
    o.minBrightnessGiven = given.line || given.values[0];
    o.maxBrightnessGiven = given.line || given.values[1];
    return true;
}

bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    std::vector<std::string> positional;
    SettingsGiven given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        // --name=value, or --name value.
        const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        const bool inline_ = equals != std::string::npos;
        auto value = [&](std::string& out) {
            if (inline_) {
                out = a.substr(equals + 1);
                return true;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        const struct {
            const char* name;
            const char* alias;
            void (*set)(Options&);
        } flags[] = {
            {"--help", "-h", [](Options& x) { x.help = true; }},
            {"--version", nullptr, [](Options& x) { x.version = true; }},
            {"--quiet", "-q", [](Options& x) { x.progress = Options::Progress::Off; }},
            {"--progress", nullptr, [](Options& x) { x.progress = Options::Progress::On; }},
            {"--print-config", nullptr, [](Options& x) { x.printConfig = true; }},
            {"--rgb", nullptr, [](Options& x) { x.rgb = true; }},
        };
        bool known = false;
        for (const auto& f : flags)
            if (name == f.name || (f.alias && name == f.alias)) {
                if (inline_) {
                    error = name + " takes no value";
                    return false;
                }
                f.set(o);
                known = true;
            }
        std::string v;
        for (const ValueOption& opt : valueOptions)
            if (name == opt.name) {
                if (!value(v) || !opt.apply(name, v, o, given, error)) return false;
                known = true;
            }
        for (int s = 0; s < settingCount && !known; ++s) {
            if (name != settingOption(settingsTable[s].name)) continue;
            std::vector<int32_t> number;
            if (!value(v)) return false;
            if (!parseSettingsLine(v, number, error) || number.size() != 1 || v.find('(') != std::string::npos) {
                error = name + " takes one integer, not \"" + v + "\"";
                return false;
            }
            given.values[s] = number[0];
            known = true;
        }
        if (!known) {
            error = "unknown option " + a + " (see --help)";
            return false;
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
    return settingsFrom(given, o, error);
}

}  // namespace

// Messages quote arguments, which may hold any character.
bool parseArguments(const std::vector<std::string>& args, Options& o, std::string& error) {
    if (parse(args, o, error)) return true;
    error = platform::printable(error);
    return false;
}

}  // namespace lumaglide::cli
