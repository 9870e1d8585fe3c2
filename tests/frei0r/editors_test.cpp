// The editors' files against the settings table and MLT: Kdenlive's effect
// description and Shotcut's panel name every setting as the plug-in does, with
// the dialog's ranges, and the filters as the two editors write them into
// their projects, rendered by melt on the fade-and-cut clip, equal byte for
// byte what `lumaglide --raw-xrgb` makes of the same frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "support/process.h"

#if !defined(LUMAGLIDE_MELT) || !defined(LUMAGLIDE_CLI) || !defined(LUMAGLIDE_FREI0R_DIR) || \
    !defined(LUMAGLIDE_EDITORS_DIR) || !defined(LUMAGLIDE_CLIPS_DIR) || !defined(LUMAGLIDE_TEST_DIR)
#error "the programs, the plug-in's folder, the editors' files, the clips and a work folder must be named"
#endif

namespace lumaglide {
namespace {

namespace fs = std::filesystem;

const std::string editors = LUMAGLIDE_EDITORS_DIR;
const std::string work = LUMAGLIDE_TEST_DIR;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program with FREI0R_PATH at the build's plug-in, standard output
// and error in files; a run is cut off at the tests' time limit and its files
// at 16 MB, so that a broken render can neither hang nor fill the disk.
int run(const std::string& program, const std::vector<std::string>& arguments, const std::string& out,
        const std::string& err) {
    setenv("FREI0R_PATH", LUMAGLIDE_FREI0R_DIR, 1);
    test::ProcessSetup setup;
    setup.stdoutPath = out;
    setup.stderrPath = err;
    setup.fileSizeLimit = 16 << 20;
    return test::runProcess(program, arguments, setup).code;
}

const SettingInfo& settingLabelled(const std::string& label) {
    for (const SettingInfo& s : settingsTable)
        if (label == s.label) return s;
    ADD_FAILURE() << "no setting is labelled \"" << label << "\"";
    return settingsTable[0];
}

int indexOf(const SettingInfo& s) { return static_cast<int>(&s - settingsTable); }

// How a setting's number is shown: slopes for the angles, else the number.
double shownScale(const SettingInfo& s) { return s.kind == SettingKind::Angle ? 50.0 : 1.0; }

// One frei0r parameter as `melt -query` describes it.
struct QueriedParameter {
    std::string title, type;
    double minimum = NAN, maximum = NAN;
};

std::map<int, QueriedParameter> queryPlugin() {
    const std::string out = work + "/query.yml", err = work + "/query.err";
    EXPECT_EQ(run(LUMAGLIDE_MELT, {"-query", "filter=frei0r.lumaglide"}, out, err), 0) << readFile(err);
    std::map<int, QueriedParameter> parameters;
    const std::regex field(R"re(^\s*(- )?(identifier|title|type|minimum|maximum): "?([^"]*)"?\s*$)re");
    std::ifstream in(out);
    int current = -1;
    bool inParameters = false;  // the plug-in's own identifier and title come first
    for (std::string line; std::getline(in, line);) {
        inParameters = inParameters || line == "parameters:";
        std::smatch m;
        if (!inParameters || !std::regex_match(line, m, field)) continue;
        const std::string key = m[2], value = m[3];
        if (key == "identifier") current = std::stoi(value);
        if (current < 0) continue;
        QueriedParameter& p = parameters[current];
        if (key == "title") p.title = value;
        if (key == "type") p.type = value;
        if (key == "minimum") p.minimum = std::stod(value);
        if (key == "maximum") p.maximum = std::stod(value);
    }
    return parameters;
}

class Editors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fs::create_directories(work); }
    static void TearDownTestSuite() { fs::remove_all(work); }
};

// MLT knows every parameter the editors name, as a double in 0..1.
void expectQueriedDouble(const std::map<int, QueriedParameter>& queried, const SettingInfo& s) {
    const auto at = queried.find(1 + indexOf(s));
    ASSERT_NE(at, queried.end()) << s.label;
    EXPECT_EQ(at->second.title, s.label);
    EXPECT_EQ(at->second.type, "float") << s.label;
    EXPECT_EQ(at->second.minimum, 0.0) << s.label;
    EXPECT_EQ(at->second.maximum, 1.0) << s.label;
}

// Kdenlive shows a parameter's double times its factor, within min..max: each
// setting must show as the dialog's number (a slope for the angles).
TEST_F(Editors, KdenliveShowsTheDialogsSettings) {
    const std::string xml = readFile(editors + "/kdenlive/frei0r_lumaglide.xml");
    ASSERT_FALSE(xml.empty());
    EXPECT_NE(xml.find(R"(tag="frei0r.lumaglide")"), std::string::npos);
    const auto queried = queryPlugin();

    const std::regex parameter(R"(<parameter\s([^>]*)>([\s\S]*?)</parameter>)"), attribute(R"re((\w+)="([^"]*)")re");
    bool seen[settingCount] = {};
    for (std::sregex_iterator p(xml.begin(), xml.end(), parameter), end; p != end; ++p) {
        std::map<std::string, std::string> a;
        const std::string attributes = (*p)[1];
        for (std::sregex_iterator i(attributes.begin(), attributes.end(), attribute); i != end; ++i)
            a[(*i)[1]] = (*i)[2];
        const SettingInfo& s = settingLabelled(a["name"]);
        SCOPED_TRACE(s.label);
        EXPECT_FALSE(seen[indexOf(s)]) << "named twice";
        seen[indexOf(s)] = true;
        expectQueriedDouble(queried, s);
        EXPECT_EQ(std::lround(std::stod(a["default"]) * s.maximum), s.defaultValue);
        if (s.kind == SettingKind::Choice) {
            EXPECT_EQ(a["type"], "list");
            std::string places, names;
            for (int32_t i = s.minimum; i <= s.maximum; ++i) {
                std::ostringstream place;
                place << static_cast<double>(i) / s.maximum;
                places += (i > s.minimum ? ";" : "") + place.str();
                names += std::string(i > s.minimum ? "," : "") + sourceModeNames[i];
            }
            EXPECT_EQ(a["paramlist"], places);
            EXPECT_NE((*p)[2].str().find("<paramlistdisplay>" + names + "</paramlistdisplay>"), std::string::npos);
            continue;
        }
        EXPECT_EQ(a["type"], "constant");
        const double scale = shownScale(s), factor = std::stod(a["factor"]);
        EXPECT_DOUBLE_EQ(std::stod(a["min"]), s.minimum / scale);
        EXPECT_DOUBLE_EQ(std::stod(a["max"]), s.maximum / scale);
        // A number n shown is the double n / factor, which the plug-in takes
        // as round(n / factor * top): that must be the setting n * scale.
        EXPECT_DOUBLE_EQ(factor, s.maximum / scale);
        EXPECT_EQ(a.count("decimals") ? std::stoi(a["decimals"]) : 0, scale == 1.0 ? 0 : 2);
    }
    for (int i = 0; i < settingCount; ++i) EXPECT_TRUE(seen[i]) << settingsTable[i].label << " is missing";
}

// Shotcut's panel: a slider per setting holding the setting itself, handed to
// the frei0r parameter of its index as setting / top, and the source mode's list.
TEST_F(Editors, ShotcutShowsTheDialogsSettings) {
    const std::string meta = readFile(editors + "/shotcut/lumaglide/meta_lumaglide.qml");
    EXPECT_NE(meta.find("mlt_service: 'frei0r.lumaglide'"), std::string::npos);
    EXPECT_NE(meta.find("qml: 'ui.qml'"), std::string::npos);
    const std::string ui = readFile(editors + "/shotcut/lumaglide/ui.qml");
    ASSERT_FALSE(ui.empty());
    EXPECT_NE(ui.find("filter.set(s.property, Math.round(value) / s.maximum)"), std::string::npos);
    const auto queried = queryPlugin();

    const std::regex slider(
        R"(\{property: '(\d+)', label: qsTr\('([^']*)'\), minimum: (\d+), maximum: (\d+), initial: (\d+), ratio: (\d+), decimals: (\d+))");
    bool seen[settingCount] = {};
    for (std::sregex_iterator m(ui.begin(), ui.end(), slider), end; m != end; ++m) {
        const SettingInfo& s = settingLabelled((*m)[2]);
        SCOPED_TRACE(s.label);
        EXPECT_FALSE(seen[indexOf(s)]) << "named twice";
        seen[indexOf(s)] = true;
        EXPECT_EQ(std::stoi((*m)[1]), 1 + indexOf(s)) << "the frei0r parameter";
        expectQueriedDouble(queried, s);
        EXPECT_EQ(std::stoi((*m)[3]), s.minimum);
        EXPECT_EQ(std::stoi((*m)[4]), s.maximum);
        EXPECT_EQ(std::stoi((*m)[5]), s.defaultValue);
        EXPECT_EQ(std::stod((*m)[6]), shownScale(s));
        EXPECT_EQ(std::stoi((*m)[7]), shownScale(s) == 1.0 ? 0 : 2);
    }

    std::smatch m;
    ASSERT_TRUE(std::regex_search(ui, m, std::regex(R"(sourceProperty: '(\d+)')")));
    const SettingInfo& source = settingsTable[std::stoi(m[1]) - 1];
    ASSERT_EQ(source.kind, SettingKind::Choice);
    seen[indexOf(source)] = true;
    expectQueriedDouble(queried, source);
    ASSERT_TRUE(std::regex_search(ui, m, std::regex(R"(sourceInitial: (\d+))")));
    EXPECT_EQ(std::stoi(m[1]), source.defaultValue);
    std::string names;
    for (const char* name : sourceModeNames) names += std::string(names.empty() ? "" : ", ") + "qsTr('" + name + "')";
    EXPECT_NE(ui.find("model: [" + names + "]"), std::string::npos);
    EXPECT_NE(ui.find("filter.set(panel.sourceProperty, index / 2)"), std::string::npos);
    for (int i = 0; i < settingCount; ++i) EXPECT_TRUE(seen[i]) << settingsTable[i].label << " is missing";
}

// A document of the fade-and-cut clip at its own size and rate, with a filter.
std::string document(const std::string& filter) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C">
 <profile description="64x48 10 fps" width="64" height="48" progressive="1" sample_aspect_num="1"
  sample_aspect_den="1" display_aspect_num="4" display_aspect_den="3" frame_rate_num="10" frame_rate_den="1"
  colorspace="601"/>
 <producer id="clip">
  <property name="resource">)" LUMAGLIDE_CLIPS_DIR R"(/even.y4m</property>
)" + filter + R"(
 </producer>
 <playlist id="main">
  <entry producer="clip"/>
 </playlist>
</mlt>
)";
}

// melt renders a document into raw frames of bytes B, G, R, A, as the plug-in
// sees them, on one thread, every frame.
void render(const std::string& name, const std::string& filter, const std::string& frames) {
    const std::string mlt = work + "/" + name + ".mlt", err = work + "/" + name + ".err";
    std::ofstream(mlt) << document(filter);
    ASSERT_EQ(run(LUMAGLIDE_MELT,
                  {mlt, "-consumer", "avformat:" + frames, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=bgra", "an=1",
                   "real_time=-1"},
                  work + "/" + name + ".out", err),
              0)
        << readFile(err);
}

// The filters as Kdenlive and Shotcut wrote them into their projects, with
// settings of which each, moved by one step, changes this clip's frames; and
// the settings line as an MLT document gives it.
TEST_F(Editors, MeltRendersTheEditorsFiltersAsTheCommandLine) {
    struct Case {
        const char* name;
        const char* filter;
        const char* settings;  // for lumaglide --config; null: the defaults
    };
    const Case cases[] = {
        {"kdenlive", R"(   <filter id="filter6">
    <property name="version">1</property>
    <property name="mlt_service">frei0r.lumaglide</property>
    <property name="kdenlive_id">frei0r.lumaglide</property>
    <property name="Minimum brightness">0.062745</property>
    <property name="Maximum brightness">0.921569</property>
    <property name="Dynamicity">0.25</property>
    <property name="Scene change threshold">0.81</property>
    <property name="Curve start">0.196078</property>
    <property name="Curve end">0.980392</property>
    <property name="Start angle">0.32</property>
    <property name="End angle">0.4</property>
    <property name="Source">0</property>
    <property name="kdenlive:collapsed">0</property>
   </filter>)",
         "16 235 25 81 250 80 0 50 100"},
        {"kdenlive_defaults", R"(   <filter id="filter6">
    <property name="version">1</property>
    <property name="mlt_service">frei0r.lumaglide</property>
    <property name="kdenlive_id">frei0r.lumaglide</property>
    <property name="Minimum brightness">0</property>
    <property name="Maximum brightness">1</property>
    <property name="Dynamicity">0.1</property>
    <property name="Scene change threshold">0.2</property>
    <property name="Curve start">0</property>
    <property name="Curve end">0.101961</property>
    <property name="Start angle">0.2</property>
    <property name="End angle">0.2</property>
    <property name="Source">0.5</property>
    <property name="kdenlive:collapsed">0</property>
   </filter>)",
         nullptr},
        {"shotcut", R"(    <filter id="filter0" out="00:00:01.300">
      <property name="version">1</property>
      <property name="mlt_service">frei0r.lumaglide</property>
      <property name="shotcut:filter">lumaglide</property>
      <property name="1">0.0627451</property>
      <property name="2">0.921569</property>
      <property name="3">0.25</property>
      <property name="4">0.81</property>
      <property name="8">0.196078</property>
      <property name="5">0.980392</property>
      <property name="6">0.32</property>
      <property name="9">0.4</property>
      <property name="7">0</property>
    </filter>)",
         "16 235 25 81 250 80 0 50 100"},
        // MLT sets every parameter before every frame: the line and a double
        // that overrides one of its settings take effect once.
        {"settings_line_and_double", R"(  <filter>
   <property name="mlt_service">frei0r.lumaglide</property>
   <property name="0">16 235 25 81 250 80 0 50 100</property>
   <property name="1">0.1</property>
  </filter>)",
         "26 235 25 81 250 80 0 50 100"},
    };

    // The frames as MLT hands them to a filter.
    const std::string input = work + "/input.bgra";
    render("input", "", input);
    const std::string frames = readFile(input);
    ASSERT_EQ(frames.size() % (64 * 48 * 4), 0u);
    ASSERT_GT(frames.size(), 0u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = work + "/" + c.name + ".bgra", expected = work + "/" + c.name + ".expected";
        render(c.name, c.filter, output);
        std::vector<std::string> arguments = {"--quiet", "--raw-xrgb", "64x48"};
        if (c.settings) arguments.insert(arguments.end(), {"--config", c.settings});
        arguments.insert(arguments.end(), {input, expected});
        const std::string err = work + "/" + c.name + ".cli.err";
        ASSERT_EQ(run(LUMAGLIDE_CLI, arguments, "", err), 0) << readFile(err);
        const std::string rendered = readFile(output);
        EXPECT_EQ(rendered.size(), frames.size());
        EXPECT_TRUE(rendered == readFile(expected)) << "melt's frames differ from lumaglide's";
        EXPECT_NE(rendered, frames) << "the filter changed nothing";
    }
}

}  // namespace
}  // namespace lumaglide
