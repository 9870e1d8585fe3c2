// The command line of lumaglide: its options, declared once in a table that
// the parser, --help and the manual page all read, and what they set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumaglide::cli {

struct Options {
    std::string input = "-";
    std::string output = "-";
    std::string modulePath;  // empty: the module beside the program
    bool rawXrgb = false;
    int32_t rawWidth = 0, rawHeight = 0;
    // The Config call's arguments (seven to nine), from --config and the
    // options of each setting; none: the module's defaults.
    std::optional<std::vector<int32_t>> config;
    // The settings give the minimum, the maximum brightness.
    bool minBrightnessGiven = false, maxBrightnessGiven = false;
    enum class Range { Auto, Full, Limited } range = Range::Auto;
    bool printConfig = false;
    std::string statsPath;  // empty: no stats; - for standard output
    std::string ffmpeg = "ffmpeg";     // for media files: the program, found on PATH unless a path
    std::vector<std::string> encode;   // the encoder's arguments instead of the defaults
    bool rgb = false;                  // media input through the XRGB path
    enum class Progress { Auto, On, Off } progress = Progress::Auto;
    bool noClobber = false;  // an OUTPUT that is there already is left alone
    bool verbose = false;    // the commands of the programs run are printed
    bool help = false;
    bool version = false;
    std::vector<std::string> warnings;  // what the settings do that a user may not expect
    // A batch: every INPUT corrected into this folder, by up to `jobs` runs at
    // once (0: as many as keep the machine busy); an OUTPUT there already is
    // skipped unless `force`.
    std::string outputDir;
    int jobs = 0;
    bool force = false;
    std::vector<std::string> inputs;
    // The options of each run of a batch, as given: all but the batch's own.
    std::vector<std::string> runArguments;
};

// What the settings options say before they are put together.
struct SettingsGiven;

// One option of the command line.
struct OptionInfo {
    enum class Kind {
        Flag,      // takes no value
        Value,     // takes one: --name VALUE or --name=VALUE
        Settings,  // stands for the options of the nine settings, one per setting
    };
    Kind kind;
    const char* name;   // "--config"; null for Settings
    const char* alias;  // "-h"; null when there is none
    const char* value;  // what its value is called ("LINE"); null for a flag
    // What it does, as --help and the manual page say it; "{defaults}"
    // stands for the default settings line, "{limits}" for the limited
    // range's brightness limits, "{jobs}" for the rule of --jobs.
    const char* help;
    // Sets what the option says; false with a message. A flag gets no value.
    bool (*apply)(const std::string& option, const std::string& value, Options& o, SettingsGiven& s,
                  std::string& error);
    // The batch's own option, not handed on to each of its runs.
    bool batch = false;
};

extern const OptionInfo optionsTable[];
extern const size_t optionCount;

// An option's description with its placeholders filled in.
std::string optionHelp(const OptionInfo& option);

// Parses the arguments (without the program name), as GNU tools take them:
// "--name value" or "--name=value"; "--" ends the options. False with a
// message on error. A settings line must give seven to nine values, though
// the script function takes any count (fewer than seven change nothing).
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The option of a setting: "minBrightness" is --min-brightness.
std::string settingOption(const char* settingName);

// The --help text: the options from the table, the settings from the
// engine's table.
std::string usage();

}  // namespace lumaglide::cli
