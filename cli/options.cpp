// The options table and what is built on it: the parser and --help (the
// manual page's options section is written from the same table).
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/batch.h"
#include "cli/media.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "platform/text.h"

namespace lumaglide::cli {

// Turns the command line's arguments into an Options, and writes the --help text from the same
// table that drives the parser. parse walks the arguments once: an option found in optionsTable is
// handled by its row's apply function, while the values of --config and of the settings' own
// options are only collected in this struct. When the walk is over, settingsFrom merges them, so
// their order on the command line does not matter, and what depends on several options together,
// such as a batch, is checked then too. Functions report failure by returning false with a message
// in `error`, which parseArguments makes printable at the end.
struct SettingsGiven {
    std::optional<std::vector<int32_t>> line;    // --config
    // Indexed by the setting's place in settingsTable, which is also its place in a settings line,
    // so settingsFrom can lay these over the line index by index.
    std::optional<int32_t> values[settingCount];  // each setting's own option, the last one given
};

namespace {

// Splits at the first x, so "1920x1080" gives 1920 and 1080. "1920x" fails on its empty height,
// and "1x2x3" fails because the height would be "2x3".
bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    auto number = [](const std::string& s, int32_t& out) {
        // strtol alone would accept leading blanks, a sign and trailing text, so anything but
        // digits is turned away first. Five digits at most also keep the number well within a
        // long.
        if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        const long v = std::strtol(s.c_str(), nullptr, 10);
        // Five digits still let 0 and 65537 to 99999 through; this refuses them.
        if (v < 1 || v > 65536) return false;
        out = static_cast<int32_t>(v);
        return true;
    };
    // The width is stored before the height is looked at, so a false result can leave `width`
    // changed.
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

// An empty path has to be refused because in Options an empty string already means that the option
// was not given: with an empty --output-dir, parse would go on as if for a single run.
bool nonEmptyPath(const std::string& option, const std::string& value, std::string& to, std::string& error) {
    if (value.empty()) {
        error = option + " needs a path, not an empty one";
        return false;
    }
    to = value;
    return true;
}

using Kind = OptionInfo::Kind;

// A flag's apply: sets one member of the options.
#define LUMAGLIDE_FLAG(statement)                                                                \
    [](const std::string&, const std::string&, Options& o, SettingsGiven&, std::string&) {     \
        statement;                                                                               \
        return true;                                                                             \
    }

}  // namespace

// The rows' order is the order of --help. apply is a plain function pointer, so its lambdas
// capture nothing and work only on what they are handed. The Settings row has neither a name nor
// an apply function; optionNamed passes over it, which keeps parse from calling through the null
// pointer. A row that ends in `true` is the batch's own and is not handed on to its runs.
const OptionInfo optionsTable[] = {
    {Kind::Value, "--config", nullptr, "LINE",
     "the settings as the host saves them, {defaults} (a line of a saved processing-settings script, "
     "...Config(...);, as it is), or seven to nine integers alone, separated by commas or spaces, in the order of "
     "the settings' options below; with seven or eight, the last two are set to 0, as the host's script function "
     "does",
     [](const std::string&, const std::string& v, Options&, SettingsGiven& s, std::string& error) {
         // The line's values are only kept here; settingsFrom checks them once the other settings
         // options are known. A second --config replaces the first one whole.
         std::vector<int32_t> values;
         if (!parseSettingsLine(v, values, error)) return false;
         s.line = values;
         return true;
     }},
    {Kind::Settings, nullptr, nullptr, "N", "each setting, over --config or over the defaults", nullptr},
    {Kind::Value, "--range", nullptr, "RANGE",
     "the input's colour range, over its tags: full, limited (minimum and maximum brightness {limits} unless "
     "the settings give them) or auto (the default: as above); a media OUTPUT is tagged with it",
     [](const std::string&, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         if (v == "auto" || v == "full" || v == "limited") {
             o.range = v == "auto" ? Options::Range::Auto : v == "full" ? Options::Range::Full : Options::Range::Limited;
             return true;
         }
         error = "--range takes full, limited or auto, not \"" + v + "\"";
         return false;
     }},
    {Kind::Value, "--ffmpeg", nullptr, "PATH",
     "the ffmpeg for media files (default: ffmpeg on PATH; ffprobe beside it tells what INPUT holds)",
     [](const std::string& n, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         return nonEmptyPath(n, v, o.ffmpeg, error);
     }},
    {Kind::Value, "--encode", nullptr, "ARGS",
     "the encoder's arguments instead of the defaults (\"-c:v libx264 -crf 18 -preset medium -pix_fmt "
     "yuv420p\", VP9 for .webm; at the source's depth and chroma: H.264 up to 10 bits, HEVC at 12, FFV1 "
     "otherwise), split as a shell splits words, quotes included, nothing expanded",
     [](const std::string&, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         if (!splitArguments(v, o.encode, error)) return false;
         // A value that splits into no arguments would leave the list as empty as if --encode had
         // not been given, so it is an error and not passed over in silence.
         if (!o.encode.empty()) return true;
         error = "--encode needs the encoder's arguments, for instance \"-c:v libx265 -crf 22\"";
         return false;
     }},
    {Kind::Flag, "--rgb", nullptr, nullptr, "decode media through the filter's XRGB path (bgr0) instead of 4:2:0",
     LUMAGLIDE_FLAG(o.rgb = true)},
    {Kind::Flag, "--print-config", nullptr, nullptr, "print the instance's saved settings line as it starts, and exit",
     LUMAGLIDE_FLAG(o.printConfig = true)},
    {Kind::Value, "--raw-xrgb", nullptr, "WxH",
     "raw frames of W x H pixels, bytes B, G, R, X (ffmpeg's -f rawvideo -pix_fmt bgr0), instead of YUV4MPEG2",
     [](const std::string&, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         // The assignment is also the result: rawXrgb becomes true only once both numbers were
         // read.
         if (parseSize(v, o.rawWidth, o.rawHeight)) return o.rawXrgb = true;
         error = "--raw-xrgb takes WxH, for instance 1920x1080, not \"" + v + "\"";
         return false;
     }},
    {Kind::Value, "--stats", nullptr, "FILE",
     "write one CSV row per frame: frame, low level, high level, source level, scene difference, scene change, "
     "black level used, gain used (- for standard output)",
     [](const std::string& n, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         return nonEmptyPath(n, v, o.statsPath, error);
     }},
    {Kind::Value, "--module", nullptr, "PATH",
     "the filter module to load (default: the one beside lumaglide, or the installed one); a relative path is "
     "taken from the current folder",
     [](const std::string& n, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         return nonEmptyPath(n, v, o.modulePath, error);
     }},
    {Kind::Flag, "--no-clobber", "-n", nullptr,
     "leave an OUTPUT that is there already as it is, and fail (by default a stream is written over it, and a "
     "media file replaces it whole)",
     LUMAGLIDE_FLAG(o.noClobber = true)},
    {Kind::Flag, "--verbose", nullptr, nullptr, "print the command of each program the run starts (ffmpeg, ffprobe)",
     LUMAGLIDE_FLAG(o.verbose = true)},
    {Kind::Value, "--output-dir", nullptr, "DIR",
     "a batch: lumaglide [options] --output-dir DIR INPUT... corrects every INPUT into DIR/<INPUT's name>, each "
     "as a run of its own with the other options (DIR is made if it is not there); an OUTPUT that is there "
     "already is skipped, since a run's OUTPUT appears only once it is complete, so a batch that was stopped "
     "goes on where it was when run again. Ends with a summary; the exit status is 0 only when no run failed",
     [](const std::string& n, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         return nonEmptyPath(n, v, o.outputDir, error);
     },
     true},
    {Kind::Value, "--jobs", "-j", "N",
     "with --output-dir: the runs at once (default: {jobs}, which keeps the machine busy without crowding "
     "ffmpeg's own threads)",
     [](const std::string& n, const std::string& v, Options& o, SettingsGiven&, std::string& error) {
         // Anything that is not one to four digits becomes 0, which the range check below refuses
         // with the same message as a typed 0. Options::jobs can therefore keep 0 for "not given".
         const long jobs = v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos && !v.empty()
                               ? std::strtol(v.c_str(), nullptr, 10)
                               : 0;
         if (jobs >= 1 && jobs <= kMaxJobs) {
             o.jobs = static_cast<int>(jobs);
             return true;
         }
         // `n` is the option as it was typed, so the message names -j or --jobs, whichever was
         // used.
         error = n + " takes a number of runs from 1 to " + std::to_string(kMaxJobs) + ", not \"" + v + "\"";
         return false;
     },
     true},
    {Kind::Flag, "--force", nullptr, nullptr, "with --output-dir: correct again the INPUTs whose OUTPUT is there",
     LUMAGLIDE_FLAG(o.force = true), true},
    {Kind::Flag, "--progress", nullptr, nullptr,
     "show the progress line on standard error even when it is no terminal",
     LUMAGLIDE_FLAG(o.progress = Options::Progress::On)},
    {Kind::Flag, "--quiet", "-q", nullptr, "show no progress", LUMAGLIDE_FLAG(o.progress = Options::Progress::Off)},
    {Kind::Flag, "--help", "-h", nullptr, "print this help and exit", LUMAGLIDE_FLAG(o.help = true)},
    {Kind::Flag, "--version", nullptr, nullptr, "print the version, the licence and the kernel set in use, and exit",
     LUMAGLIDE_FLAG(o.version = true)},
};
// Counted here because the header declares the table without its size; other files can only loop
// over it with this number.
const size_t optionCount = sizeof optionsTable / sizeof optionsTable[0];

#undef LUMAGLIDE_FLAG

std::string settingOption(const char* name) { return "--" + dashedName(name); }

namespace {

// The limited range's brightness limits, "16 and 235".
std::string limits() {
    return std::to_string(limitedRangeLimits.minimum) + " and " + std::to_string(limitedRangeLimits.maximum);
}

}  // namespace

std::string optionHelp(const OptionInfo& option) {
    std::string text = option.help;
    // Each value comes from the code that defines it, so the help follows when the defaults, the
    // limits or the jobs rule change.
    const std::pair<const char*, std::string> marks[] = {
        {"{defaults}", settingsLine(defaultSettings)}, {"{limits}", limits()}, {"{jobs}", defaultJobsRule()}};
    // A mark is filled in at its first place in the text only, so a row's help may use each mark
    // once. A text without the mark is left as it is.
    for (const auto& [mark, value] : marks)
        if (const size_t at = text.find(mark); at != std::string::npos) text.replace(at, std::strlen(mark), value);
    return text;
}

namespace {

// Help rows: the option in the first columns, its text wrapped beside it.
constexpr size_t kTextColumn = 24, kWidth = 79;

// Wraps greedily, word by word, splitting at spaces only. `text` should hold no line breaks, since
// `column` would not notice them.
std::string helpRow(const std::string& option, const std::string& text) {
    std::string row = "  " + option;
    // With two blanks before the option and at least two after it, an option of up to 20
    // characters shares its line with the text; a longer one has the text start on the next line.
    // The test also keeps the subtraction in the other branch from going below zero.
    if (row.size() + 2 > kTextColumn) row += "\n" + std::string(kTextColumn, ' ');
    else row.append(kTextColumn - row.size(), ' ');
    // Counts the current line's columns. Being greater than kTextColumn means that the line
    // already holds a word, which decides below whether a blank or a line break is due.
    size_t column = kTextColumn;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const size_t word = end - at;
        // At column 70 a word of 8 characters still fits, as 70 + 1 + 8 is 79, and one of 9 moves
        // to the next line. A word too long for any line is put on a line of its own and runs over
        // the width, since an empty line is never broken again.
        if (column > kTextColumn && column + 1 + word > kWidth) {
            row += "\n" + std::string(kTextColumn, ' ');
            column = kTextColumn;
        } else if (column > kTextColumn) {
            row += ' ';
            ++column;
        }
        row.append(text, at, word);
        column += word;
        // Steps over the blank. After the last word this goes past the end of the text, which ends
        // the loop.
        at = end + 1;
    }
    return row + "\n";
}

// Gives "-j, --jobs N" or "--stats FILE". The name must not be null, so usage keeps the Settings
// row away from here.
std::string optionSpelling(const OptionInfo& option) {
    std::string s = option.alias ? std::string(option.alias) + ", " + option.name : option.name;
    if (option.value) s += std::string(" ") + option.value;
    return s;
}

}  // namespace

std::string usage() {
    std::string text =
        "usage: lumaglide [options] [--] [INPUT [OUTPUT]]\n"
        "       lumaglide [options] --output-dir DIR [--] INPUT...\n"
        "\n"
        "Runs the Lumaglide filter module on a video, as the host runs it: every\n"
        "frame is measured and its brightness and contrast are moved smoothly\n"
        "towards the target levels, jumping at scene changes.\n"
        "\n"
        "  lumaglide in.mp4 out.mp4\n"
        "\n"
        "INPUT and OUTPUT are files, or - for standard input and output (the\n"
        "default); -- ends the options, for names that start with -.\n"
        "\n"
        "Media files go through ffmpeg: an INPUT that is not YUV4MPEG2 (a pipe too,\n"
        "read whole first) is decoded, and an OUTPUT is encoded into a temporary file\n"
        "beside it, which takes its place, its permissions and owner only when every\n"
        "step succeeded. Every audio, subtitle, attachment and data stream goes with\n"
        "the video, with the metadata and chapters; text subtitles become the kind\n"
        "OUTPUT's container takes, and a stream it cannot take is refused before\n"
        "anything is encoded. OUTPUT is a stream of frames instead when it is -,\n"
        "ends in .y4m, is a device or a FIFO, or takes the frames of a --raw-xrgb run;\n"
        "any other name must have a container's extension, one of\n  " +
        containerExtensions() +
        ",\n"
        "or another that ffmpeg knows.\n"
        "\n"
        "The colour range: a media INPUT tagged tv, or YUV without a tag, is limited\n"
        "(minimum and maximum brightness " + limits() + " unless the settings give them),\n"
        "one tagged pc, or RGB, is full, and OUTPUT is tagged with it; a YUV4MPEG2\n"
        "stream is limited only when its header says XCOLORRANGE=LIMITED. The video\n"
        "keeps its depth and chroma (10-bit, 4:2:2), and HDR its tags; HDR or BT.2020\n"
        "video in 8-bit frames (--rgb, a source that is not planar YUV) is refused.\n"
        "\n"
        "The pipe form, for a chain of your own (YUV4MPEG2 4:2:0, 4:2:2 or 4:4:4 at 8\n"
        "to 16 bits, or raw XRGB with --raw-xrgb; the output has the input's format\n"
        "and headers):\n"
        "\n"
        "  ffmpeg -i in.mp4 -f yuv4mpegpipe -pix_fmt yuv420p - | lumaglide | ffmpeg -f yuv4mpegpipe -i - out.mp4\n"
        "\n"
        "Ctrl-C, SIGTERM or SIGHUP stops a run after the frame in hand, a media run at\n"
        "once, leaving no temporary file.\n"
        "Exit status: 0 success, 1 failure, 2 a bad command line, 128 + N a signal.\n"
        "\n"
        "options (--name VALUE or --name=VALUE):\n";
    // The Settings row is opened up in place into one row for each entry of settingsTable, so a
    // setting added there shows up in the help by itself.
    for (size_t i = 0; i < optionCount; ++i) {
        const OptionInfo& option = optionsTable[i];
        if (option.kind != OptionInfo::Kind::Settings) {
            text += helpRow(optionSpelling(option), optionHelp(option));
            continue;
        }
        for (const SettingInfo& s : settingsTable) {
            // Large enough for the extremes: three 32-bit numbers of up to 11 characters and 17 of
            // fixed text make 50, plus the closing null.
            char range[64];
            std::snprintf(range, sizeof range, " (%d to %d; default %d)", s.minimum, s.maximum, s.defaultValue);
            text += helpRow(settingOption(s.name) + " " + option.value, s.explanation + std::string(range));
        }
        // The empty option leaves the first columns blank, so the Settings row's own text stands
        // under the settings it speaks of.
        text += helpRow("", optionHelp(option));
    }
    return text;
}

namespace {

// The Config call's arguments from --config and the settings' own options:
// each option over the line, or over the defaults when there is no line.
bool settingsFrom(const SettingsGiven& given, Options& o, std::string& error) {
    bool named = false;
    for (const auto& v : given.values) named = named || v.has_value();
    // Leaves o.config without a value, which stands for the module's own defaults.
    if (!given.line && !named) return true;
    // A line on its own is kept at the length it was given and is not filled up to nine values
    // here.
    if (given.line && !named) {
        if (!checkSettingsValues(*given.line, "--config", o.warnings, error)) return false;
        o.config = given.line;
        // Minimum and maximum brightness are the first two values of a line, so a line that passed
        // the check gives both.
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
        // Without a line the list starts at full length, so the resize below concerns only a
        // --config of seven or eight values.
        for (const SettingInfo& s : settingsTable) values.push_back(s.defaultValue);
    }
    // Setting a curve start or end angle over seven or eight values sets the
    // other to 0 too, as the script function does.
    if ((given.values[requiredConfigArguments] || given.values[requiredConfigArguments + 1]) &&
        values.size() < static_cast<size_t>(settingCount))
        values.resize(settingCount, 0);
    // Goes by the list's length, so a line of seven stays at seven when only its own settings are
    // replaced. With seven values and an option for index 7, the resize above has made the list
    // nine long: values[7] takes the option's number and values[8] stays 0.
    for (size_t i = 0; i < values.size(); ++i)
        if (given.values[i]) values[i] = *given.values[i];
    // The messages name the options that gave the values.
    std::string source = given.line ? "--config with " : "";
    // Builds for instance "--config with --min-brightness", or the options' names alone, separated
    // by commas, when there is no line. The test for a trailing blank keeps a comma from following
    // "with ".
    for (int i = 0; i < settingCount; ++i)
        if (given.values[i]) source += (source.empty() || source.back() == ' ' ? "" : ", ") + settingOption(settingsTable[i].name);
    // It is the merged list that is checked, so a value of the line that an option replaces is not
    // looked at here.
    if (!checkSettingsValues(values, source.c_str(), o.warnings, error)) return false;
    o.config = values;
    // A brightness that was only filled in from the defaults does not count as given. This matters
    // for a limited range, whose own limits apply unless the settings give them.
    o.minBrightnessGiven = given.line || given.values[0];
    o.maxBrightnessGiven = given.line || given.values[1];
    return true;
}

// The setting whose option is `name`, or -1.
int settingNamed(const std::string& name) {
    for (int s = 0; s < settingCount; ++s)
        if (name == settingOption(settingsTable[s].name)) return s;
    return -1;
}

// Names must match in full; shortened ones are not recognised. The result points into the table,
// so it stays valid for the whole run of the program.
const OptionInfo* optionNamed(const std::string& name) {
    for (size_t i = 0; i < optionCount; ++i) {
        const OptionInfo& option = optionsTable[i];
        // This row's name is null, and comparing a std::string with a null pointer is undefined,
        // so it has to be skipped before the comparison below.
        if (option.kind == OptionInfo::Kind::Settings) continue;
        if (name == option.name || (option.alias && name == option.alias)) return &option;
    }
    return nullptr;
}

// A batch's INPUTs: files, each named once (their OUTPUTs are told apart
// when the batch starts), and options that make sense for many runs.
bool batchFrom(const std::vector<std::string>& inputs, Options& o, std::string& error) {
    // Each check runs only while `error` is still empty, so the first problem found is the one
    // reported. This relies on `error` being empty when the caller passes it in.
    if (inputs.empty()) error = "--output-dir needs the INPUTs to correct into it";
    for (const std::string& input : inputs)
        if (error.empty() && (input.empty() || input == "-"))
            error = "a batch's INPUTs are files: not standard input, nor an empty name";
    if (error.empty() && !o.statsPath.empty()) error = "--stats names one file: it is for a single run, not a batch";
    if (error.empty() && o.printConfig) error = "--print-config is for a single run, not a batch";
    if (!error.empty()) return false;
    // Only `inputs` is filled for a batch; `input` and `output` keep their "-".
    o.inputs = inputs;
    return true;
}

// On false, `o` may already hold the options read so far and should not be used. --help and
// --version only set their flags here, so the rest of the line must still be valid when they are
// given.
bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
    std::vector<std::string> positional;
    SettingsGiven given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // What follows is taken as names without a further look, even if it starts with a dash.
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
            break;
        }
        // A lone "-" is a name for standard input or output, not an option. An empty argument also
        // lands here, and is refused further down with a message of its own.
        if (a.size() < 2 || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        // --name=value, or --name value.
        const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        // Without an equals sign this is the whole argument, as substr takes npos for "to the
        // end". The sign is looked for only after two dashes, so "-j=4" is searched for as it
        // stands and comes out as unknown.
        const std::string name = a.substr(0, equals);
        const bool inline_ = equals != std::string::npos;
        // Taking the next argument moves `i` on, so the loop does not read the value again as an
        // option or a name. The value may itself start with a dash, as in "--stats -". `a` still
        // refers to the option afterwards, because the reference was bound before `i` moved.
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
        std::string v;
        // Noted before value() can move `i`, so that handOn copies from the option to its value:
        // two arguments for "--range full", one for "--range=full" or a flag.
        const size_t first = i;
        // Each run of a batch gets the option as it was given.
        auto handOn = [&] { o.runArguments.insert(o.runArguments.end(), args.begin() + first, args.begin() + i + 1); };
        if (const OptionInfo* option = optionNamed(name)) {
            // Without this, "--quiet=1" would be taken as "--quiet" and the rest dropped
            // unnoticed.
            if (option->kind == OptionInfo::Kind::Flag && inline_) {
                error = name + " takes no value";
                return false;
            }
            if (option->kind == OptionInfo::Kind::Value && !value(v)) return false;
            if (!option->apply(name, v, o, given, error)) return false;
            // Handing on --output-dir would make each run of the batch a batch again, so the
            // batch's own options stay behind.
            if (!option->batch) handOn();
            continue;
        }
        if (const int s = settingNamed(name); s >= 0) {
            std::vector<int32_t> number;
            if (!value(v)) return false;
            // parseSettingsLine also reads a whole line with a call's parentheses, which suits
            // --config but not a single setting; hence the test for "(". "1,2" fails on the count.
            // The message then set replaces the parser's own, so that it names the option.
            if (!parseSettingsLine(v, number, error) || number.size() != 1 || v.find('(') != std::string::npos) {
                error = name + " takes one integer, not \"" + v + "\"";
                return false;
            }
            // A later use of the same option replaces the earlier one. Whether the number is
            // within the setting's limits is settled in settingsFrom.
            given.values[s] = number[0];
            handOn();
            continue;
        }
        error = "unknown option " + a + " (see --help)";
        return false;
    }
    // Decided only after the loop, so --output-dir may stand anywhere among the options. The
    // settings are merged for a batch too, although its runs get the options themselves: a bad
    // value then fails here once and not in every run.
    if (!o.outputDir.empty()) return batchFrom(positional, o, error) && settingsFrom(given, o, error);
    // A nonzero `jobs` means that the option was given, since its apply function refuses 0.
    if (o.jobs || o.force) {
        error = std::string(o.jobs ? "--jobs" : "--force") + " is for a batch: give --output-dir DIR and the INPUTs";
        return false;
    }
    if (positional.size() > 2) {
        error = "too many arguments: at most INPUT and OUTPUT, or --output-dir DIR and the INPUTs (see --help)";
        return false;
    }
    for (const std::string& p : positional)
        if (p.empty()) {
            error = "INPUT and OUTPUT must not be empty (- names standard input and output)";
            return false;
        }
    // A name that is missing keeps its default "-", so with INPUT alone the output goes to
    // standard output.
    if (positional.size() > 0) o.input = positional[0];
    if (positional.size() > 1) o.output = positional[1];
    return settingsFrom(given, o, error);
}

}  // namespace

// Messages quote arguments, which may hold any character.
bool parseArguments(const std::vector<std::string>& args, Options& o, std::string& error) {
    if (parse(args, o, error)) return true;
    // Done once for the whole message, so parse and its helpers can quote arguments just as they
    // came.
    error = platform::printable(error);
    return false;
}

}  // namespace lumaglide::cli
