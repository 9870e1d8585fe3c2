// The command line of lumaglide and the settings line it accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumaglide::cli {

struct Options {
    std::string input = "-";
    std::string output = "-";
    std::string modulePath;           // empty: the module beside the program
    bool rawXrgb = false;
    int32_t rawWidth = 0, rawHeight = 0;
    std::optional<std::vector<int32_t>> config;  // the Config call's arguments
    bool printConfig = false;
    std::string statsPath;
    enum class Progress { Auto, On, Off } progress = Progress::Auto;
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name). False with a message on error.
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text; the settings are listed from the engine's table.
std::string usage();

}  // namespace lumaglide::cli
