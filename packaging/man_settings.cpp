// Writes the manual page from its template, with the settings section made
// from the engine's settings table, so that the page lists the settings in
// the order, with the names, defaults and ranges that the module uses.
//
// Usage: lumaglide_man_settings TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "engine/settings.h"

namespace {

using namespace lumaglide;

std::string value(const SettingInfo& s, int32_t v) {
    char text[32];
    if (s.kind == SettingKind::Angle)
        std::snprintf(text, sizeof text, "%d (%.2f)", v, v / 50.0);
    else if (s.kind == SettingKind::Choice)
        std::snprintf(text, sizeof text, "%d (%s)", v, sourceModeNames[v]);
    else
        std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// Roff's minus sign for every hyphen.
std::string roffText(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string settingsSection() {
    std::string roff;
    for (const SettingInfo& s : settingsTable) {
        roff += ".TP\n.BI " + roffText(cli::settingOption(s.name)) + " \" N\" \" (" + s.name + ")\"\n";
        roff += std::string(s.label) + ": " + s.explanation + ". Default " + value(s, s.defaultValue) + ", range " +
                std::to_string(s.minimum) + " to " + std::to_string(s.maximum) + ".";
        if (s.kind == SettingKind::Choice) {
            roff += " Values:";
            for (int32_t v = s.minimum; v <= s.maximum; ++v)
                roff += std::string(v > s.minimum ? "," : "") + " " + value(s, v);
            roff += ".";
        }
        roff += "\n";
    }
    return roff;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lumaglide_man_settings TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    const std::string mark = ".\\\" SETTINGS\n";
    const size_t at = text.find(mark);
    if (!in || at == std::string::npos) {
        std::cerr << "lumaglide_man_settings: " << argv[1] << " has no settings mark\n";
        return 1;
    }
    text.replace(at, mark.size(), settingsSection());
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    return out.flush() ? 0 : 1;
}
