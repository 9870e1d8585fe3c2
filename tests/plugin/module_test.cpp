// The module through its two exports, as the host drives it: registration,
// the definition, negotiation, start and run, the script function and the texts.
// Each CTest entry forces the module's kernel set; the frames it gives are
// held against the reference set's, so that a fault in that set fails its
// own entry.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "engine/kernels/kernels.h"
#include "engine/settings.h"
#include "hostside/host_side.h"
#include "support/instances.h"
#include "support/loaded_module.h"
#include "support/frames.h"

namespace lumaglide {
namespace {

using hostside::FilterInstanceHost;
using hostside::HostFrame;
using RowOrder = HostFrame::RowOrder;
using test::loadedModule;
using test::recordOf;

// Registration, driven by hand so that the versions passed in and addFilter's
// answer can be chosen.
struct Registration {
    // These members are static because the module takes plain function pointers with no place for
    // user data. They outlive each init call, so a test must reset what it checks before calling
    // init again.
    static inline int addFilterCalls = 0;
    static inline int definitionSize = 0;
    // What addFilter hands back to the module. Null plays a host that gives no copy of the
    // definition.
    static inline VDXFilterDefinition* answer = nullptr;
    static inline VDXFilterDefinition* removed = nullptr;
    static inline VDXFilterDefinition copy{};

    static VDXFilterDefinition* addFilter(VDXFilterModule*, VDXFilterDefinition* def, int size) {
        ++addFilterCalls;
        definitionSize = size;
        std::memcpy(&copy, def, sizeof copy);
        return answer;
    }
    static void removeFilter(VDXFilterDefinition* def) { removed = def; }
};

// The library is opened by hand rather than through loadedModule(), so that init and deinit can be
// called repeatedly with chosen versions and answers.
TEST(Registration, WritesVersion14WhateverIsPassedAndSucceedsEvenWithoutAHostCopy) {
    platform::DynamicLibrary library;
    std::string error;
    ASSERT_TRUE(library.open(hostside::defaultModulePath(), error)) << error;
    auto init = reinterpret_cast<VDXFilterModuleInitProc>(library.symbol("VirtualdubFilterModuleInit2"));
    auto deinit = reinterpret_cast<VDXFilterModuleDeinitProc>(library.symbol("VirtualdubFilterModuleDeinit"));
    // A missing export stops the test here, before a null function pointer would be called below.
    ASSERT_TRUE(init && deinit);

    VDXFilterFunctions ff{};
    ff.addFilter = Registration::addFilter;
    ff.removeFilter = Registration::removeFilter;
    VDXFilterModule record{};
    VDXFilterDefinition hostCopy{};
    struct Case {
        int version, compatible;
        VDXFilterDefinition* answer;
    };
    // The first element names Case so that the list's element type can be deduced; the others
    // convert to it. The versions lie above, below and at 14, and the last two cases answer null.
    for (Case c : {Case{17, 4, &hostCopy}, {0, 0, &hostCopy}, {-1, 99, nullptr}, {14, 14, nullptr}}) {
        Registration::addFilterCalls = 0;
        Registration::answer = c.answer;
        // Init overwrites its version arguments, so it gets local variables: in the first case 17
        // and 4 go in and 14 and 14 come out.
        int version = c.version, compatible = c.compatible;
        EXPECT_EQ(init(&record, &ff, version, compatible), 0);
        EXPECT_EQ(version, 14);
        EXPECT_EQ(compatible, 14);
        EXPECT_EQ(Registration::addFilterCalls, 1) << "one filter, registered once";
        EXPECT_EQ(Registration::definitionSize, 208);
        // The value 1 is neither null nor the address of hostCopy. Without it, a deinit that never
        // called removeFilter could pass the null cases on a null left from before.
        Registration::removed = reinterpret_cast<VDXFilterDefinition*>(1);
        deinit(&record, &ff);
        EXPECT_EQ(Registration::removed, c.answer) << "deinit hands back addFilter's pointer";
    }
}

TEST(Registration, DefinitionNamesTheFilterAndFillsItsSlots) {
    const hostside::FilterModule& module = loadedModule();
    EXPECT_EQ(module.registrations(), 1);
    EXPECT_EQ(module.definitionSize(), 208);
    const VDXFilterDefinition& d = module.definition();
    EXPECT_EQ(d.reserved[0], nullptr);
    EXPECT_EQ(d.reserved[1], nullptr);
    EXPECT_EQ(d.reserved[2], nullptr);
    EXPECT_STREQ(d.name, "Lumaglide");
    EXPECT_STREQ(d.desc, "Smoothly adjusts brightness and contrast to desired levels.");
    EXPECT_STREQ(d.maker, "Quillfern Co. Ltd.");
    EXPECT_EQ(d.privateData, nullptr);
    // The host allocates and byte-copies the instance by this size, so it must follow
    // FilterInstance whenever a field is added, or the module would reach past the host's record.
    EXPECT_EQ(d.inst_data_size, static_cast<int>(sizeof(FilterInstance)));
    // With no init or deinit callback, a zero-filled record has to be a valid starting state, and
    // the record can own nothing that needs releasing.
    EXPECT_EQ(d.initProc, nullptr);
    EXPECT_EQ(d.deinitProc, nullptr);
    // The slots have different function pointer types; the casts bring them to one type so that a
    // single list can hold them.
    for (const void* slot : {(const void*)d.runProc, (const void*)d.paramProc, (const void*)d.configProc,
                             (const void*)d.stringProc, (const void*)d.startProc, (const void*)d.endProc,
                             (const void*)d.script_obj, (const void*)d.fssProc, (const void*)d.stringProc2})
        EXPECT_NE(slot, nullptr);
    // The copy callbacks are null too, so a duplicated instance is a plain byte copy. A pointer
    // into the record itself would still point at the old one.
    for (VDXFilterUnusedProc slot : {d.serializeProc, d.deserializeProc, d.copyProc, d.prefetchProc, d.copyProc2,
                                     d.prefetchProc2, d.eventProc})
        EXPECT_EQ(slot, nullptr);

    const VDXScriptObject& script = *d.script_obj;
    EXPECT_EQ(script.reserved, nullptr);
    EXPECT_EQ(script.reserved2, nullptr);
    EXPECT_STREQ(script.func_list[0].name, "Config");
    // One i for each of the nine settings. The declared list does not replace the module's own
    // count check: the Config tests below call with 0 to 10 arguments.
    EXPECT_STREQ(script.func_list[0].arg_list, "0iiiiiiiii");
    EXPECT_NE(script.func_list[0].func_ptr, nullptr);
    // An entry of nulls ends the function list.
    EXPECT_EQ(script.func_list[1].func_ptr, nullptr);
    EXPECT_EQ(script.func_list[1].name, nullptr);
    EXPECT_EQ(script.func_list[1].arg_list, nullptr);
}

TEST(Negotiation, AcceptsXrgbAndPlanar420Only) {
    struct Case {
        int32_t format, flags, dstFormat, dstDepth;
    };
    // 8 is XRGB and 15 is planar 4:2:0. A refusal returns -1, and the destination format and depth
    // are checked after it as well, so those values are part of the expected behaviour.
    const Case cases[] = {
        {8, 5, 8, 32},  // depth untouched
        {15, 5, 15, 0},
        {255, -1, 255, 8}, {0, -1, 0, 8}, {9, -1, 9, 8}, {13, -1, 13, 8}, {14, -1, 14, 8}, {16, -1, 16, 8},
    };
    for (const Case& c : cases) {
        // A new instance for each case, so that no layout from an earlier negotiation carries
        // over.
        FilterInstanceHost inst(loadedModule());
        EXPECT_EQ(inst.negotiate(c.format, 64, 48), c.flags) << "format " << c.format;
        EXPECT_EQ(inst.destinationFormat(), c.dstFormat) << "format " << c.format;
        EXPECT_EQ(inst.destination().depth, c.dstDepth) << "format " << c.format;
    }
}

// The frame pass of this program's engine on the reference kernels.
void referencePass(FilterInstance& inst, HostFrame& src, HostFrame& dst) {
    const kernels::KernelSet* const forced = &kernels::activeKernels();
    kernels::selectKernels("reference");
    processFrame(inst, test::engineView(src), test::engineView(dst));
    kernels::selectKernels(forced->name);
}

// Copies the 256 entries into a vector, which compares by value and prints its elements when a
// test fails. The curve's length field is left out.
std::vector<int32_t> curveOf(FilterInstance& inst) {
    return std::vector<int32_t>(inst.targetCurve.values, inst.targetCurve.values + 256);
}

TEST(Start, ZeroFilledInstanceGetsDefaultsAndTheDefaultCurve) {
    FilterInstanceHost host(loadedModule());
    EXPECT_EQ(host.start(), 0);
    FilterInstance& inst = recordOf(host);
    const FilterInstance expected = test::readyInstance();
    // Compares the whole record, so a field without an assertion of its own still counts.
    EXPECT_EQ(std::memcmp(&inst, &expected, sizeof inst), 0);
    // By default the curve runs from 0 at entry 0 to 255 at entry 26. Entry 13 is half way, and
    // 255 / 2 in whole numbers is 127.
    EXPECT_EQ(inst.targetCurve[13], 127);
    EXPECT_EQ(host.end(), 0);
}

TEST(Start, InitialisedInstanceOnlyRebuildsTheCurve) {
    FilterInstanceHost host(loadedModule());
    // Default settings except for a maximum of 200. The dynamicity of 10 is not zero, which marks
    // the record as initialised.
    ASSERT_TRUE(host.callScript("Config", {0, 200, 10, 20, 26, 50, 1, 0, 50}));
    FilterInstance& inst = recordOf(host);
    // None of these is a starting value (gain 1.0, black level 0, source level 255, empty
    // histogram), so a start that reset the adaptation state would show.
    inst.gain = 1.75;
    inst.blackLevel = 33;
    inst.sourceLevel = 44;
    inst.prevSceneHistogram[7] = 9;
    std::fill(inst.targetCurve.values, inst.targetCurve.values + 256, 0);  // as after a cancelled first opening
    // Taken after the curve is zeroed and before start. Rebuilding the curve in this snapshot
    // gives the exact record expected, so the last comparison also catches a change to any other
    // field.
    const FilterInstance before = inst;
    EXPECT_EQ(host.start(), 0);
    EXPECT_EQ(inst.gain, 1.75);
    EXPECT_EQ(inst.blackLevel, 33);
    EXPECT_EQ(inst.sourceLevel, 44);
    EXPECT_EQ(inst.prevSceneHistogram[7], 9);
    EXPECT_EQ(inst.maxBrightness, 200);
    // Entry 26 is the curve's end in these settings, where it reaches the maximum of 200.
    EXPECT_EQ(inst.targetCurve[26], 200);
    FilterInstance rebuilt = before;
    rebuildTargetCurve(rebuilt);
    EXPECT_EQ(std::memcmp(&inst, &rebuilt, sizeof inst), 0);
}

TEST(Run, FramesThroughTheModuleEqualTheEngine) {
    struct Case {
        int32_t format, width, height;
        RowOrder order;
    };
    const Case cases[] = {{8, 33, 17, RowOrder::BottomUp},
                          {8, 16, 9, RowOrder::TopDown},
                          {15, 33, 17, RowOrder::TopDown},
                          {15, 40, 24, RowOrder::BottomUp}};
    for (const Case& c : cases) {
        FilterInstanceHost host(loadedModule());
        ASSERT_EQ(host.negotiate(c.format, c.width, c.height), 5);
        ASSERT_EQ(host.start(), 0);
        FilterInstance engine = test::readyInstance();
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            HostFrame src(c.format, c.width, c.height, c.order);
            test::fillPattern(src, seed, 5 * seed, 150 + 10 * seed);
            HostFrame expected = test::likeFrame(src), dst = test::likeFrame(src, c.order);
            referencePass(engine, src, expected);
            EXPECT_EQ(host.run(src, dst), 0);
            EXPECT_TRUE(dst.sameContent(expected)) << "format " << c.format << " frame " << seed;
        }
        EXPECT_EQ(std::memcmp(&recordOf(host), &engine, sizeof engine), 0);
    }
}

TEST(Run, PathFollowsTheFramesOwnPixmapFormat) {
    for (int32_t frameFormat : {8, 15}) {
        FilterInstanceHost host(loadedModule());
        host.negotiate(frameFormat == 8 ? 15 : 8, 8, 4);  // the layout says otherwise
        host.start();
        FilterInstance engine = test::readyInstance();
        HostFrame src(frameFormat, 8, 4);
        test::fillPattern(src, 3, 30, 200);
        HostFrame expected = test::likeFrame(src), dst = test::likeFrame(src);
        referencePass(engine, src, expected);
        host.run(src, dst);
        EXPECT_TRUE(dst.sameContent(expected)) << "frame format " << frameFormat;
    }
}

TEST(Run, ByteCopiedInstanceRunsIndependently) {
    FilterInstanceHost original(loadedModule());
    original.negotiate(8, 12, 6);
    original.start();
    HostFrame src = test::xrgbFrame(12, 6), a = test::likeFrame(src), b = test::likeFrame(src);
    test::fillPattern(src, 7, 20, 220);
    // Run once before the copy, so that the copy starts from a state that has already seen a
    // frame.
    original.run(src, a);

    FilterInstanceHost copy(original);  // the host's byte copy
    // Both instances start from equal state and see the same frames in turn. If they shared state,
    // the original's run would move it on before the copy's, and the outputs could part.
    for (uint32_t seed : {8u, 9u}) {
        test::fillPattern(src, seed, 10, 230);
        original.run(src, a);
        copy.run(src, b);
        EXPECT_TRUE(a.sameContent(b));
    }
    // Raises the minimum to 40 in the copy alone. The curve starts at entry 0 with the minimum, so
    // the copy reads 40 there while the original must still read 0.
    ASSERT_TRUE(copy.callScript("Config", {40, 255, 10, 20, 26, 50, 1, 0, 50}));
    EXPECT_EQ(recordOf(original).minBrightness, 0);
    EXPECT_EQ(recordOf(original).targetCurve[0], 0);
    EXPECT_EQ(recordOf(copy).targetCurve[0], 40);
}

TEST(Config, ArgumentCountsOnFreshAndInitialisedInstances) {
    const std::vector<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        int count;
        bool fresh;
        FilterSettings expected;
    };
    const FilterSettings initial = {11, 22, 33, 44, 55, 66, 2, 77, 88};
    // Fewer than seven arguments store nothing: a fresh instance gets the defaults and an
    // initialised one keeps its settings. Exactly nine store all nine. Seven, eight or ten store
    // the first seven and set the last two to 0, whatever they held before.
    const Case cases[] = {
        {6, true, defaultSettings},
        {6, false, initial},
        {7, true, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {7, false, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {8, true, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {8, false, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {9, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {9, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, true, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {10, false, {1, 2, 3, 4, 5, 6, 7, 0, 0}},
        {0, true, defaultSettings},
    };
    for (const Case& c : cases) {
        FilterInstanceHost host(loadedModule());
        FilterInstance& inst = recordOf(host);
        // The settings come from a full nine-argument call, and the state is then given values
        // that differ from the starting ones, so that keeping and resetting can be told apart.
        if (!c.fresh) {
            host.callScript("Config", {11, 22, 33, 44, 55, 66, 2, 77, 88});
            inst.gain = 2.5;
            inst.blackLevel = 12;
            inst.sourceLevel = 3;
            inst.prevSceneHistogram[1] = 4;
        }
        std::vector<int> args(nine);
        // Cuts the list or extends it with 10: a count of 7 leaves 1 to 7, and a count of 10 adds
        // a tenth value that must not reach the settings.
        args.resize(static_cast<size_t>(c.count), 10);
        ASSERT_TRUE(host.callScript("Config", args));
        // Views the record as its settings part, so that the comparison leaves out the curve and
        // the adaptation state.
        const FilterSettings& s = inst;
        EXPECT_EQ(std::memcmp(&s, &c.expected, sizeof s), 0) << c.count << " arguments, fresh " << c.fresh;
        // A fresh instance gets its starting state even when too few arguments are given to store.
        // With seven or more, the defaults must not end up on top of the values just stored.
        EXPECT_EQ(inst.gain, c.fresh ? 1.0 : 2.5);
        EXPECT_EQ(inst.blackLevel, c.fresh ? 0 : 12);
        EXPECT_EQ(inst.sourceLevel, c.fresh ? 255 : 3);
        EXPECT_EQ(inst.prevSceneHistogram[1], c.fresh ? 0 : 4);
        EXPECT_EQ(inst.prevSceneHistogram.length, 96);
        if (c.count >= 7) {
            FilterInstance rebuilt = inst;
            rebuildTargetCurve(rebuilt);
            EXPECT_EQ(curveOf(inst), curveOf(rebuilt)) << "the curve follows the stored settings";
        }
    }
}

// A dynamicity of 0 is how an uninitialised record is recognised. Config stores the 5, but start
// then takes the record for a fresh one and puts the defaults over all nine settings.
TEST(Config, ZeroDynamicityLeavesTheInstanceUninitialised) {
    FilterInstanceHost host(loadedModule());
    host.callScript("Config", {5, 250, 0, 20, 26, 50, 1, 0, 50});
    EXPECT_EQ(recordOf(host).minBrightness, 5);
    host.start();
    const FilterSettings& s = recordOf(host);
    EXPECT_EQ(std::memcmp(&s, &defaultSettings, sizeof s), 0);
}

TEST(SettingsLine, RoundTripsAllNineValues) {
    // The second and third lines hold negative and very large values, which must come back
    // unchanged: neither Config nor the settings line may clamp them.
    const std::vector<std::vector<int>> lines = {
        {0, 255, 10, 20, 26, 50, 1, 0, 50},
        {-5, 300, 100, 1, 0, 250, 2, 255, 1},
        {INT_MIN, INT_MAX, -1, 1000, -20, 0, 7, -300, 260},
    };
    for (const auto& values : lines) {
        FilterInstanceHost first(loadedModule());
        first.callScript("Config", values);
        bool result = false;
        const std::string line = first.settingsLine(&result);
        EXPECT_TRUE(result);

        // Run the line back as a script call.
        ASSERT_EQ(line.rfind("Config(", 0), 0u);
        std::vector<int> parsed;
        // Reading starts at 7, just after "Config(". In "Config(0, 255" the 0 uses one character,
        // the separator two more, and the next number starts at 10. Any other separator makes stoi
        // throw, which fails the test.
        for (size_t at = 7; at < line.size() && line[at] != ')';) {
            size_t used = 0;
            parsed.push_back(std::stoi(line.substr(at), &used));
            at += used;
            if (line.compare(at, 2, ", ") == 0) at += 2;
        }
        EXPECT_EQ(parsed, values) << line;
        FilterInstanceHost second(loadedModule());
        second.callScript("Config", parsed);
        EXPECT_EQ(second.settingsLine(), line);
        EXPECT_EQ(curveOf(recordOf(second)), curveOf(recordOf(first)));
    }
}

TEST(SettingsLine, DefaultsAndFreshInstance) {
    FilterInstanceHost fresh(loadedModule());
    // The text callbacks must not initialise the record: before start a fresh instance shows its
    // zeros, and the defaults appear only afterwards.
    EXPECT_EQ(fresh.settingsLine(), "Config(0, 0, 0, 0, 0, 0, 0, 0, 0)");
    EXPECT_EQ(fresh.description(), " (0-0)");
    fresh.start();
    EXPECT_EQ(fresh.settingsLine(), "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)");
}

TEST(Descriptions, BothCallbacksFormatTheLimits) {
    struct Case {
        std::vector<int> config;
        const char* text;
    };
    // The limits are written as signed numbers with a hyphen between them, so a negative maximum
    // gives two hyphens in a row.
    const Case cases[] = {
        {{0, 255, 10, 20, 26, 50, 1, 0, 50}, " (0-255)"},
        {{16, 235, 10, 20, 26, 50, 1, 0, 50}, " (16-235)"},
        {{-5, 300, 10, 20, 26, 50, 1, 0, 50}, " (-5-300)"},
        {{INT_MIN, INT_MIN, 10, 20, 26, 50, 1, 0, 50}, " (-2147483648--2147483648)"},
    };
    for (const Case& c : cases) {
        FilterInstanceHost host(loadedModule());
        host.callScript("Config", c.config);
        EXPECT_EQ(host.description(), c.text);
        EXPECT_EQ(host.fixedDescription(), c.text);
    }
}

TEST(Texts, CutToEveryBufferLength) {
    FilterInstanceHost host(loadedModule());
    // INT_MIN is the longest int in decimal, 11 characters. The line is then 7 + 9 * 11 + 8 * 2 +
    // 1 = 123 characters, and the description 2 + 11 + 1 + 11 + 1 = 26.
    host.callScript("Config", {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN});
    const std::string line = host.settingsLine();
    const std::string description = host.description();
    EXPECT_EQ(line.size(), 123u);
    EXPECT_EQ(description.size(), 26u);

    const VDXFilterDefinition& d = loadedModule().definition();
    VDXFilterActivation& fa = host.activation();
    for (const auto& [full, isLine] : {std::pair{line, true}, std::pair{description, false}}) {
        // Covers a negative length, zero, room for the terminator alone, one byte too few (length
        // equal to the text's size) and an exact fit (size + 1).
        for (int length = -1; length <= static_cast<int>(full.size()) + 1; ++length) {
            char buffer[160];
            std::memset(buffer, '#', sizeof buffer);
            char* at = buffer + 8;  // room to see a write before the buffer
            if (isLine)
                EXPECT_TRUE(d.fssProc(&fa, &loadedModule().functions(), at, length));
            else
                d.stringProc2(&fa, &loadedModule().functions(), at, length);
            // One byte goes to the terminator: the 26-character description keeps 25 characters at
            // length 26 and all 26 at length 27. Lengths of 0 or less are handled first, as a
            // negative one would turn into a huge size_t.
            const size_t kept = length <= 0 ? 0 : std::min<size_t>(static_cast<size_t>(length) - 1, full.size());
            for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], '#');
            if (length <= 0) {
                EXPECT_EQ(at[0], '#') << "length " << length << " writes nothing";
                // Nothing was written, so there is no terminator, and building a string from the
                // buffer would read past its end.
                continue;
            }
            EXPECT_EQ(std::string(at), full.substr(0, kept)) << "length " << length;
            // The terminator sits at index kept, so the bytes after it must still hold the fill.
            // Index 139 is the last one checked, well beyond the longest text and still inside the
            // buffer after the 8 bytes in front.
            for (size_t i = kept + 1; i < 100 + 40; ++i) ASSERT_EQ(at[i], '#') << "length " << length << " byte " << i;
        }
    }
}

}  // namespace
}  // namespace lumaglide
