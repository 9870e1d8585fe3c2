// Writes the manual page from its template, with the options section made
// from the command line's options table and the settings section from the
// engine's settings table, so that the page lists the options and settings
// that the program takes, with the texts --help shows and the names,
// defaults and ranges that the module uses.
//
// Usage: lumaglide_man_page TEMPLATE OUTPUT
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

// Roff's minus sign for every hyphen, and its escape for a backslash.
std::string roffText(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : c == '\\' ? std::string("\\e") : std::string(1, c);
    return out;
}

// A sentence of the page from a help text: capitalised, with a full stop.
std::string sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return roffText(text) + ".";
}

std::string optionsSection() {
    std::string roff;
    for (size_t i = 0; i < cli::optionCount; ++i) {
        const cli::OptionInfo& o = cli::optionsTable[i];
        roff += ".TP\n";
        if (o.kind == cli::OptionInfo::Kind::Settings) {
            roff += ".BI \\-\\- SETTING \" " + std::string(o.value) + "\"\n" + sentence(cli::optionHelp(o)) +
                    " The options are listed under SETTINGS below.\n";
            continue;
        }
        // The names in bold, the value's name in italics, on the one line of the tag.
        const std::string alias = o.alias ? roffText(o.alias) : "", name = roffText(o.name);
        if (o.value)
            roff += ".BI \"" + (o.alias ? alias + ", " : "") + name + " \" " + roffText(o.value) + "\n";
        else
            roff += o.alias ? ".BR " + alias + " \", \" " + name + "\n" : ".B " + name + "\n";
        roff += sentence(cli::optionHelp(o)) + "\n";
    }
    return roff;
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

// Puts `section` in the place of the template's mark `.\" NAME`.
bool fill(std::string& text, const char* name, const std::string& section) {
    const std::string mark = std::string(".\\\" ") + name + "\n";
    const size_t at = text.find(mark);
    if (at == std::string::npos) return false;
    text.replace(at, mark.size(), section);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lumaglide_man_page TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream page;
    page << in.rdbuf();
    std::string text = page.str();
    if (!in || !fill(text, "OPTIONS", optionsSection()) || !fill(text, "SETTINGS", settingsSection())) {
        std::cerr << "lumaglide_man_page: " << argv[1] << " lacks the options or the settings mark\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    return out.flush() ? 0 : 1;
}
