// A batch (`lumaglide --output-dir DIR INPUT...`) through the binary: every
// INPUT corrected as a run of its own, a broken one named with its reason,
// OUTPUTs that are there already skipped and kept as they are unless
// --force, names that start with a dash or hold spaces, the command lines a
// batch refuses, and (POSIX) a stop in the middle that leaves only complete
// OUTPUTs and no temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/library.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/process.h"

#if !defined(_WIN32)
#include <csignal>
#endif

namespace lumaglide {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

std::string binDir() { return platform::executableDirectory(); }
std::string clip(const std::string& name) { return binDir() + "../clips/" + name; }
fs::path path(const std::string& p) { return fs::u8path(p); }

using test::readFile;

void writeFile(const std::string& path, const std::string& content) {
    ASSERT_TRUE(test::writeFile(path, content)) << path;
}

// Each test works in a folder of its own, made empty when it starts and
// removed when it ends; its INPUTs are there, its batch writes into out/.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = binDir() + "../batch_test_out/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        fs::remove_all(path(dir_));
        fs::create_directories(path(dir_));
    }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(path(dir_), e);
        fs::remove(path(dir_).parent_path().parent_path(), e);  // once it is empty
    }

    std::string at(const std::string& name) const { return dir_ + name; }
    std::string out(const std::string& name) const { return dir_ + "out/" + name; }

    struct Result {
        int code;
        int signal;
        std::string err;
    };
    // lumaglide with the arguments, in the test's folder.
    Result lumaglide(const std::vector<std::string>& args) {
        test::ProcessSetup setup;
        setup.directory = dir_;
        setup.stdoutPath = at("stdout");
        setup.stderrPath = at("stderr");
        const test::Exit exit = test::runProcess(binDir() + "lumaglide" + kExe, args, setup);
        return {exit.code, exit.signal, readFile(setup.stderrPath)};
    }

    // The names in out/ that are not the batch's OUTPUTs: a run's temporary
    // folder (".lumaglide-…") or file.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> left;
        std::error_code e;
        for (const auto& entry : fs::directory_iterator(path(dir_ + "out"), e)) {
            const std::string name = entry.path().filename().u8string();
            if (name.rfind(".lumaglide-", 0) == 0 || name.find(".part") != std::string::npos) left.push_back(name);
        }
        return left;
    }

    std::string dir_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Three INPUTs, one broken: two OUTPUTs made, the broken one named with its
// reason, exit 1. Again: the two are skipped, kept byte for byte and file
// for file, and the broken one fails again. With --force both are made anew.
TEST_F(Batch, CorrectsSkipsAndForces) {
    // Names that start with a dash and hold spaces are names, after "--".
    const std::string good[] = {"a clip.y4m", "-dash.y4m"};
    writeFile(at(good[0]), readFile(clip("even.y4m")));
    writeFile(at(good[1]), readFile(clip("odd.y4m")));
    writeFile(at("broken.y4m"), "YUV4MPEG2 W0 H48\n");
    // What a single run makes of each.
    auto expected = [](const std::string& name) { return "expected " + name; };
    for (const std::string& name : good) ASSERT_EQ(lumaglide({"--quiet", "--", name, expected(name)}).code, 0) << name;
    const std::vector<std::string> args = {"--output-dir", "out", "--progress", "--", good[0], "broken.y4m", good[1]};

    Result r = lumaglide(args);
    EXPECT_EQ(r.code, 1) << r.err;
    // The frames, read from the runs' own progress lines: 14 and 14.
    EXPECT_TRUE(contains(r.err, "lumaglide: 2 done, 0 skipped (there already), 1 failed; 28 frames in ")) << r.err;
    EXPECT_TRUE(contains(r.err, "lumaglide: failed: broken.y4m: malformed YUV4MPEG2 header: bad width")) << r.err;
    EXPECT_TRUE(contains(r.err, "3 of 3 files, 1 failed")) << r.err;  // the progress line
    for (const std::string& name : good) {
        EXPECT_FALSE(readFile(out(name)).empty()) << name;
        EXPECT_TRUE(readFile(out(name)) == readFile(at(expected(name)))) << name;
    }
    EXPECT_FALSE(fs::exists(path(out("broken.y4m"))));
    EXPECT_TRUE(temporaryFiles().empty());

    // Again: nothing is made anew.
    std::vector<fs::file_time_type> times;
    for (const std::string& name : good) times.push_back(fs::last_write_time(path(out(name))));
    for (const std::string& name : good) writeFile(out(name) + ".before", readFile(out(name)));
    r = lumaglide(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "lumaglide: 0 done, 2 skipped (there already), 1 failed; 0 frames in ")) << r.err;
    EXPECT_TRUE(contains(r.err, "lumaglide: failed: broken.y4m: ")) << r.err;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fs::last_write_time(path(out(good[i]))), times[i]) << good[i];
        EXPECT_TRUE(readFile(out(good[i])) == readFile(out(good[i]) + ".before")) << good[i];
    }

    // --force: each made again, in a new file that took the old one's place.
    writeFile(out(good[0]), "an older file");
    r = lumaglide({"--output-dir", "out", "--force", "--jobs", "2", "--", good[0], "broken.y4m", good[1]});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "lumaglide: 2 done, 0 skipped (there already), 1 failed; 28 frames in ")) << r.err;
    EXPECT_TRUE(readFile(out(good[0])) == readFile(at(expected(good[0]))));

    // All good: exit 0.
    fs::remove(path(out(good[0])));
    r = lumaglide({"--output-dir", "out", "--", good[0], good[1]});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "lumaglide: 1 done, 1 skipped (there already), 0 failed; 14 frames in ")) << r.err;
}

// The options reach every run: settings, the range, and a failure of a run
// is that run's own message.
TEST_F(Batch, EachRunTakesTheOptions) {
    writeFile(at("in.y4m"), readFile(clip("even.y4m")));
    const std::vector<std::string> options = {"--config", "16 235 25 30 60 80 0 20 30", "--dynamicity=40"};
    std::vector<std::string> args = {"--output-dir", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("in.y4m");
    const Result r = lumaglide(args);
    ASSERT_EQ(r.code, 0) << r.err;
    args = {"--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"in.y4m", "expected.y4m"});
    ASSERT_EQ(lumaglide(args).code, 0);
    EXPECT_TRUE(readFile(out("in.y4m")) == readFile(at("expected.y4m")));
    // ... which differs from the defaults' result, or the comparison shows nothing.
    ASSERT_EQ(lumaglide({"--quiet", "in.y4m", "default.y4m"}).code, 0);
    EXPECT_FALSE(readFile(out("in.y4m")) == readFile(at("default.y4m")));
}

// What a batch refuses before it runs anything, and an INPUT that is in DIR
// already, which fails rather than being skipped as its own OUTPUT.
TEST_F(Batch, RefusedCommandLinesAndInputsInTheFolder) {
    writeFile(at("in.y4m"), readFile(clip("even.y4m")));
    fs::create_directories(path(at("other")));
    writeFile(at("other/in.y4m"), readFile(clip("even.y4m")));
    writeFile(at("a file"), "x");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"--jobs", "2", "in.y4m", "o.y4m"}, 2, "--jobs is for a batch: give --output-dir DIR and the INPUTs"},
        {{"--force", "in.y4m", "o.y4m"}, 2, "--force is for a batch"},
        {{"--output-dir", "out"}, 2, "--output-dir needs the INPUTs to correct into it"},
        {{"--output-dir", "out", "-"}, 2, "a batch's INPUTs are files: not standard input"},
        {{"--output-dir", "out", "--jobs", "0", "in.y4m"}, 2, "--jobs takes a number of runs from 1 to 256, not \"0\""},
        {{"--output-dir", "out", "-j", "x", "in.y4m"}, 2, "-j takes a number of runs from 1 to 256"},
        {{"--output-dir", "out", "--stats", "s.csv", "in.y4m"}, 2, "--stats names one file"},
        {{"--output-dir", "out", "in.y4m", "other/in.y4m"}, 2, "in.y4m and other/in.y4m would both be corrected into "},
        {{"--output-dir", "a file", "in.y4m"}, 1, "--output-dir is not a folder: a file"},
    };
    for (const Case& c : cases) {
        const Result r = lumaglide(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(path(out("in.y4m"))));
    }
    // DIR is made when it is not there; an INPUT in it is not its own OUTPUT.
    Result r = lumaglide({"--output-dir", "out", "in.y4m"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = lumaglide({"--output-dir", "out", "out/in.y4m"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "failed: out/in.y4m: INPUT is in out already: its OUTPUT would be INPUT itself")) << r.err;
}

// One very long file is not split at any frame, since the correction of a
// frame depends on the ones before; but it may be at a frame where the filter
// itself starts afresh, a scene change (a row with scene_change 1 in
// --stats): a piece from there, run on its own, gives the whole run's frames.
// A piece from any other frame differs until the next scene change.
TEST_F(Batch, APieceFromASceneChangeGivesTheWholeRunsFrames) {
    // 64x48 4:2:0 frames of a ramp that drifts slowly, so that the smoothing
    // works, with a cut to another ramp at frame 11.
    constexpr int width = 64, height = 48, frames = 20;
    const std::string header = "YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n";
    auto frame = [&](int k) {
        const int low = k < 10 ? 40 + k : 120 + (k - 10), high = k < 10 ? 180 + 3 * k : 250 - (k - 10);
        std::string bytes = "FRAME\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes += static_cast<char>(low + ((high - low) * x + (width - 1) / 2) / (width - 1));
        return bytes + std::string(width / 2 * height / 2 * 2, '\x80');
    };
    const size_t frameBytes = frame(0).size();
    std::string clip = header;
    for (int k = 0; k < frames; ++k) clip += frame(k);
    writeFile(at("whole.y4m"), clip);
    ASSERT_EQ(lumaglide({"--quiet", "--range", "full", "--stats", "whole.csv", "whole.y4m", "whole.out.y4m"}).code, 0);
    // The rows' frames that are scene changes (frame,low,high,source,difference,scene_change,...).
    std::vector<int> sceneChanges;
    const std::string stats = readFile(at("whole.csv"));
    for (size_t line = stats.find('\n') + 1; line > 0 && line < stats.size(); line = stats.find('\n', line) + 1) {
        size_t field = line;
        for (int i = 0; i < 5; ++i) field = stats.find(',', field) + 1;
        if (stats[field] == '1') sceneChanges.push_back(std::atoi(stats.c_str() + line));
    }
    ASSERT_EQ(sceneChanges, (std::vector<int>{1, 11}));
    const std::string whole = readFile(at("whole.out.y4m"));
    ASSERT_EQ(whole.size(), header.size() + frames * frameBytes);
    auto frameOf = [&](const std::string& stream, int k) { return stream.substr(header.size() + k * frameBytes, frameBytes); };
    for (const int first : {11, 6}) {
        writeFile(at("piece.y4m"), header + clip.substr(header.size() + (first - 1) * frameBytes));
        ASSERT_EQ(lumaglide({"--quiet", "--range", "full", "piece.y4m", "piece.out.y4m"}).code, 0);
        const std::string piece = readFile(at("piece.out.y4m"));
        // The frames of the piece that are the whole run's: from 11 on, whichever frame it starts at.
        std::vector<int> same;
        for (int k = first; k <= frames; ++k)
            if (frameOf(piece, k - first) == frameOf(whole, k - 1)) same.push_back(k);
        EXPECT_EQ(same, (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20})) << "a piece from frame " << first;
    }
}

#if !defined(_WIN32)
// Media INPUTs: each OUTPUT is a media run's, its audio and subtitles kept.
// A stop in the middle (SIGINT to the batch, as Ctrl-C comes to it) stops
// every run: the OUTPUTs finished before it stay, whole; the run it stopped
// leaves no temporary file and no OUTPUT; no later run starts.
TEST_F(Batch, MediaRunsAndAStopInTheMiddle) {
    const std::string ffmpeg = platform::findProgram("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty());
    // 720p frames, larger than the frame pipes, so that a run's filter is
    // never far ahead of its encoder; flat, so that the files are small.
    auto make = [&](const std::string& name, int frames) {
        test::ProcessSetup setup;
        setup.stderrPath = at(name + ".log");
        ASSERT_EQ(test::runProcess(ffmpeg,
                                   {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                    "color=c=gray:size=1280x720:rate=10,format=yuv420p", "-frames:v",
                                    std::to_string(frames), "-c:v", "ffv1", at(name)},
                                   setup)
                      .code,
                  0)
            << readFile(setup.stderrPath);
    };
    make("short.mkv", 3);
    make("long 1.mkv", 300);  // 30 s at the encoder's pace
    make("long 2.mkv", 300);
    writeFile(at("media.mkv"), readFile(clip("media.mkv")));

    // The encoder takes the frames at their own rate (10 a second).
    test::ProcessSetup setup;
    setup.directory = dir_;
    setup.stderrPath = at("stderr");
    test::Process batch(binDir() + "lumaglide",
                        {"--output-dir", "out", "--jobs", "1", "--encode", "-vf realtime -c:v ffv1", "--",
                         "short.mkv", "long 1.mkv", "long 2.mkv"},
                        setup);
    // Once the short run is done and the first long one is under way (its
    // temporary folder is there): stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(test::timeLimitSeconds);
    auto longStarted = [&] { return fs::exists(path(out("short.mkv"))) && !temporaryFiles().empty(); };
    while (!longStarted() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(longStarted()) << readFile(at("stderr"));
    batch.interrupt();
    const test::Exit exit = batch.wait();
    const std::string err = readFile(at("stderr"));
    EXPECT_EQ(exit.signal, SIGINT) << exit.code << ": " << err;
    EXPECT_TRUE(contains(err, "lumaglide: interrupted: 1 done, 0 skipped (there already), 0 failed, 2 not done")) << err;
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_FALSE(fs::exists(path(out("long 1.mkv"))));
    EXPECT_FALSE(fs::exists(path(out("long 2.mkv"))));
    // The finished OUTPUT is whole: all its frames.
    test::ProcessSetup probe;
    probe.stdoutPath = at("frames.txt");
    test::runProcess(platform::findProgram("ffprobe"),
                     {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                      out("short.mkv")},
                     probe);
    EXPECT_EQ(readFile(at("frames.txt")), "3\n");

    // A media INPUT with audio and subtitles keeps them.
    const Result r = lumaglide({"--output-dir", "out", "--encode", "-c:v ffv1", "media.mkv"});
    ASSERT_EQ(r.code, 0) << r.err;
    probe.stdoutPath = at("streams.txt");
    test::runProcess(platform::findProgram("ffprobe"),
                     {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", out("media.mkv")}, probe);
    EXPECT_EQ(readFile(at("streams.txt")), "video\naudio\nsubtitle\n");
}
#endif

}  // namespace
}  // namespace lumaglide
