// The command line of lumaglide and the settings it gives the filter.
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
    bool help = false;
    bool version = false;
    std::vector<std::string> warnings;  // what the settings do that a user may not expect
};

// Parses the arguments (without the program name), as GNU tools take them:
// "--name value" or "--name=value". False with a message on error. A
// settings line must give seven to nine values, though the script function
// takes any count (fewer than seven change nothing).
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The option of a setting: "minBrightness" is --min-brightness.
std::string settingOption(const char* settingName);

// The --help text; the settings are listed from the engine's table.
std::string usage();

}  // namespace lumaglide::cli
