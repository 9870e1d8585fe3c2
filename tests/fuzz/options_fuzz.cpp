// Fuzz target: the command line and the settings line. Any arguments parse
// or are refused with a one-line message, and what parses is within the
// options' rules; a settings line that parses gives the same values again
// when they are written out in the saved form, in the bare form, and (for
// nine values) as the module saves them.
//
// The input is the arguments separated by zero bytes, and also, whole, one
// settings line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"
#include "engine/settings.h"
#include "fuzz/fuzz_check.h"
#include "platform/text.h"

using namespace lumaglide;

namespace {

using lumaglide::test::check;

std::string joined(const std::vector<int32_t>& values, const char* separator) {
    std::string s;
    for (size_t i = 0; i < values.size(); ++i) s += (i ? separator : "") + std::to_string(values[i]);
    return s;
}

void checkParsesTo(const std::string& line, const std::vector<int32_t>& expected) {
    std::vector<int32_t> values;
    std::string error;
    check(parseSettingsLine(line, values, error), "a written-out settings line does not parse");
    check(values == expected, "a written-out settings line parses to other values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> args;
    for (size_t at = 0;;) {
        const size_t end = input.find('\0', at);
        args.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    cli::Options options;
    std::string error;
    if (cli::parseArguments(args, options, error)) {
        check(!options.config || (options.config->size() >= 7 && options.config->size() <= 9),
              "--config accepted outside seven to nine values");
        check(!options.rawXrgb || (options.rawWidth >= 1 && options.rawWidth <= 65536 && options.rawHeight >= 1 &&
                                   options.rawHeight <= 65536),
              "--raw-xrgb accepted a size out of range");
        check(!options.input.empty() && !options.output.empty(), "an empty INPUT or OUTPUT accepted");
    } else {
        check(!error.empty() && platform::printable(error) == error, "refused without a one-line message");
    }

    std::vector<int32_t> values;
    if (!parseSettingsLine(input, values, error)) {
        check(!error.empty(), "a settings line refused without a message");
        return 0;
    }
    checkParsesTo("Config(" + joined(values, ", ") + ")", values);
    checkParsesTo(joined(values, " "), values);
    checkParsesTo(joined(values, ","), values);
    if (values.size() == static_cast<size_t>(settingCount)) {
        FilterSettings settings{};
        for (int i = 0; i < settingCount; ++i) settings.*settingsTable[i].member = values[static_cast<size_t>(i)];
        checkParsesTo(settingsLine(settings), values);
    }
    return 0;
}
