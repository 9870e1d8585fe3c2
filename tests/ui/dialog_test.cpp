// The settings dialog of the loaded module, opened through configProc and
// driven with real window messages from a timer on the dialog's thread, with
// a fake preview interface that counts the calls and renders frames through
// the module as the host's preview does. The module's own calls to the timer
// functions and to ShellExecuteW are recorded through its import table.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "hostside/host_side.h"
#include "support/import_patch.h"
#include "support/loaded_module.h"
#include "support/png.h"
#include "support/time_limit.h"
#include "support/frames.h"
#include "ui/curve_graph.h"
#include "ui/dialog_ids.h"

#ifndef LUMAGLIDE_HOME_SITE
#error "LUMAGLIDE_HOME_SITE must name the site the module is built with"
#endif

namespace lumaglide {
namespace {

using hostside::FilterInstanceHost;
using hostside::HostFrame;
using test::loadedModule;
using test::recordOf;

// Stands in for the host's preview: it counts the module's calls and keeps the windows it was
// given. The tests compare the counts before and after an action to see whether the module asked
// for a new frame.
class FakePreview : public IVDXFilterPreview {
public:
    int initButtons = 0, toggles = 0, redoFrames = 0;
    HWND button = nullptr, toggledWith = nullptr;
    std::function<void()> onRedoFrame;

    void SetButtonCallback(VDXFilterPreviewButtonCallback, void*) override {}
    void SetSampleCallback(VDXFilterPreviewSampleCallback, void*) override {}
    // On after an odd number of toggles: off at 0, on after one press, off again after two.
    bool isPreviewEnabled() override { return toggles % 2 == 1; }
    void Toggle(VDXHWND w) override {
        ++toggles;
        toggledWith = reinterpret_cast<HWND>(w);
    }
    void Display(VDXHWND, bool) override {}
    void RedoFrame() override {
        ++redoFrames;
        // The hook runs while the dialog procedure is still handling the change that caused it, so
        // messages it delivers are nested. The count is already raised: the first call sees
        // redoFrames at 1.
        if (onRedoFrame) onRedoFrame();
    }
    void RedoSystem() override {}
    void UndoSystem() override {}
    void InitButton(VDXHWND w) override {
        ++initButtons;
        button = reinterpret_cast<HWND>(w);
    }
    void Close() override {}
    bool SampleCurrentFrame() override { return false; }
    int32_t SampleFrames() override { return 0; }
};

// Renders one frame of the given content through the module, as the preview does.
void renderFrame(FilterInstanceHost& host, uint32_t seed) {
    // The seed also shifts the bounds passed for the pattern, 35 and 165 for seed 5, so that
    // frames with different seeds differ in their levels as well as in their noise.
    HostFrame src(kPixFormat_XRGB8888, 64, 32), dst(kPixFormat_XRGB8888, 64, 32);
    test::fillPattern(src, seed, 30 + static_cast<int>(seed), 160 + static_cast<int>(seed));
    host.negotiate(kPixFormat_XRGB8888, 64, 32);
    host.run(src, dst);
}

// Carries the script from runDialog to onTimer, because a timer callback has no argument for it.
// It is emptied when the script starts, so a script still here after the dialog closed never ran.
std::function<void(HWND)> pendingScript;
// Set just before the script runs and kept after the dialog has closed, so that calls the module
// makes while closing are still recorded as the dialog's. The next runDialog resets it.
HWND openDialog = nullptr;

// The timer belongs to no window, so its ticks are dispatched by the dialog's own modal loop. The
// script therefore runs on the dialog's thread, inside configProc. The window is found by the
// system's class for dialogs and its title.
void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // The dialog shows once its modal loop first runs idle; until then, wait.
    HWND dialog = FindWindowW(L"#32770", L"Lumaglide & Contrast");
    if (!dialog || !IsWindowVisible(dialog) || !pendingScript) return;
    // Stopped before the script starts, since a script may handle messages itself, as pumpMessages
    // does, and would otherwise receive further ticks.
    KillTimer(nullptr, id);
    openDialog = dialog;
    auto script = std::move(pendingScript);
    // A moved-from std::function need not be empty, so it is cleared explicitly; runDialog relies
    // on that to tell that the script ran.
    pendingScript = nullptr;
    script(dialog);
}

// Ends a dialog that a failed script left open, so that the run goes on.
void CALLBACK onWatchdog(HWND, UINT, UINT_PTR id, DWORD) {
    // Once is enough: without this the timer would report the same hanging dialog again at every
    // further period.
    KillTimer(nullptr, id);
    if (HWND dialog = FindWindowW(L"#32770", L"Lumaglide & Contrast")) {
        ADD_FAILURE() << "the dialog was still open at the time limit";
        // Posted, not sent, so that the dialog handles the cancel from its own loop after this
        // callback has returned.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

// Opens the dialog through configProc and runs `script` once it is up; the
// script ends it. Returns configProc's result.
int runDialog(FilterInstanceHost& host, IVDXFilterPreview* preview, std::function<void(HWND)> script) {
    // A static initializer runs once, so the controls are registered at the first opening only and
    // every later one checks the same result.
    static bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;  // the host registers the trackbar class
    }();
    EXPECT_TRUE(controls);
    pendingScript = std::move(script);
    openDialog = nullptr;
    // Without a window SetTimer ignores the id passed and returns a new one, which has to be kept
    // to stop the timer later. The ticks come every 20 ms until the dialog is visible.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, onTimer);
    const UINT_PTR watchdog = SetTimer(nullptr, 0, test::timeLimitSeconds * 1000, onWatchdog);
    // This blocks until the dialog ends; both timers fire, and the script runs, within this call.
    const int result = host.configure(nullptr, preview);
    // onTimer has normally stopped this timer already, and stopping it again merely fails. The
    // call matters when the dialog never showed and the timer still runs.
    KillTimer(nullptr, timer);
    KillTimer(nullptr, watchdog);
    EXPECT_FALSE(pendingScript) << "the dialog never showed";
    // A script left over would otherwise stay behind with references to the locals of a test that
    // has ended.
    pendingScript = nullptr;
    return result;
}

// Reads at most 63 characters and narrows each by a cast, which is exact for the digits and points
// that the tests expect.
std::string text(HWND dialog, int id) {
    wchar_t buffer[64] = {};
    GetDlgItemTextW(dialog, id, buffer, 64);
    std::string s;
    for (const wchar_t* p = buffer; *p; ++p) s.push_back(static_cast<char>(*p));
    return s;
}

int position(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0)); }

// Puts a slider's thumb without a notification, as another control's rule does.
void place(HWND dialog, int id, int pos) { SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, pos); }

// Delivers a message to the dialog procedure itself, so that its own result
// shows (through SendMessage the dialog manager answers for it).
INT_PTR deliver(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    return proc(dialog, message, wParam, lParam);
}

// Moves a slider as the user does: the thumb, then the notification.
INT_PTR move(HWND dialog, int id, int pos) {
    HWND slider = GetDlgItem(dialog, id);
    // TBM_SETPOS moves the thumb without telling the parent, so the notification is delivered by
    // hand. Its high word repeats the position: 200 gives 200 * 65536 + TB_THUMBTRACK.
    SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    return deliver(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(slider));
}

INT_PTR selectSource(HWND dialog, int item) {
    HWND combo = GetDlgItem(dialog, IDC_SOURCE_MODE);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so that notification follows by hand. The item index is
    // also the stored source mode: 0 is Max, 1 Average and 2 Median.
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    return deliver(dialog, WM_COMMAND, MAKEWPARAM(IDC_SOURCE_MODE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// BM_CLICK lets the button send its own notification and returns once the dialog has handled it,
// so a test can check the effect on the next line.
void click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Escape as a key press, through the dialog's own message loop.
void pressEscape(HWND dialog) {
    HWND focus = GetFocus();
    // Posted so that it passes through the modal loop, where the dialog manager turns Escape into
    // IDCANCEL; a sent message would skip that step. The key goes to the focused control if the
    // dialog has one.
    PostMessageW(focus && IsChild(dialog, focus) ? focus : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
}

// A histogram of zeros is what the tests take as a restart of the smoothing; one stored by a frame
// has at least one entry that is not zero.
bool allZero(const FilterInstance& inst) {
    for (int i = 0; i < 96; ++i)
        if (inst.prevSceneHistogram[i] != 0) return false;
    return true;
}

// The module's calls to SetTimer, KillTimer and ShellExecuteW, each written
// as a line naming its arguments, in the order they came.
std::vector<std::string> systemCalls;

// Handles change from run to run, so the record uses words that a test can compare. Only the
// window that onTimer noted is called the dialog.
std::string windowName(HWND window) {
    if (!window) return "no window";
    return window == openDialog ? "dialog" : "another window";
}

// The quotes keep an empty string apart from a null pointer: the first gives a pair of quotes, the
// second the word none.
std::string textOrNone(const wchar_t* text) {
    if (!text) return "none";
    std::string s = "\"";
    for (const wchar_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    return s + "\"";
}

// The module calls this in place of SetTimer, so the signature and calling convention must match
// exactly. The call is passed on and its result returned, so the module's timer really runs. Calls
// made by this test program use its own imports and are not recorded.
UINT_PTR WINAPI recordSetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback) {
    systemCalls.push_back("SetTimer(" + windowName(window) + ", " + std::to_string(id) + ", " +
                          std::to_string(periodMs) + " ms, " + (callback ? "a callback" : "no callback") + ")");
    return SetTimer(window, id, periodMs, callback);
}

BOOL WINAPI recordKillTimer(HWND window, UINT_PTR id) {
    systemCalls.push_back("KillTimer(" + windowName(window) + ", " + std::to_string(id) + ")");
    return KillTimer(window, id);
}

// Opens nothing: no browser starts.
HINSTANCE WINAPI recordShellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                                    const wchar_t* folder, INT show) {
    systemCalls.push_back("ShellExecuteW(" + windowName(owner) + ", verb " + textOrNone(verb) + ", " +
                          textOrNone(file) + ", parameters " + textOrNone(parameters) + ", folder " +
                          textOrNone(folder) + ", " + (show == SW_SHOW ? "SW_SHOW" : "show " + std::to_string(show)) +
                          ")");
    return reinterpret_cast<HINSTANCE>(INT_PTR{42});  // above 32: opened
}

HMODULE moduleImage() {
    // GetModuleHandleW finds only modules already in the process, so the module is loaded first.
    loadedModule();
    return GetModuleHandleW(L"Lumaglide.vdf");
}

// While it lives, the module's calls to the three functions go to the
// recorders above, starting from an empty record; the timer calls are passed
// on to the system.
class RecordedSystemCalls {
public:
    // The members are set up before this body runs, so whatever was recorded while the patches
    // went in is dropped too.
    RecordedSystemCalls() { systemCalls.clear(); }

    void clear() { systemCalls.clear(); }

    // The calls so far to the given functions, in order.
    std::vector<std::string> to(std::initializer_list<std::string> functions) const {
        // An empty list proves nothing if the calls were never diverted, so each patch is checked
        // before its record is used.
        for (const std::string& f : functions)
            EXPECT_TRUE(patches_.at(f).active()) << "the module imports " << f << " by name";
        std::vector<std::string> calls;
        // The comparison includes the opening bracket, so a name matches only as a whole. A call
        // is added once for each matching name, so the names passed should differ.
        for (const std::string& c : systemCalls)
            for (const std::string& f : functions)
                if (c.compare(0, f.size() + 1, f + "(") == 0) calls.push_back(c);
        return calls;
    }

private:
    // Building the map in a lambda lets the member be const. try_emplace constructs each patch in
    // its place in the map, so no patch is copied or moved on the way.
    const std::map<std::string, test::ImportPatch> patches_ = [] {
        std::map<std::string, test::ImportPatch> patches;
        const HMODULE module = moduleImage();
        patches.try_emplace("SetTimer", module, "user32.dll", "SetTimer", reinterpret_cast<void*>(&recordSetTimer));
        patches.try_emplace("KillTimer", module, "user32.dll", "KillTimer", reinterpret_cast<void*>(&recordKillTimer));
        patches.try_emplace("ShellExecuteW", module, "shell32.dll", "ShellExecuteW",
                            reinterpret_cast<void*>(&recordShellExecute));
        return patches;
    }();
};

// RECT has no comparison or printing of its own; as text, two rectangles can be compared and a
// failure shows their numbers.
std::string describe(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// Where the graph shows, in the dialog's client area at 96 dpi.
RECT graphArea() {
    const GraphOrigin o = graphOrigin(96);
    // Right and bottom lie one past the last pixel, as usual for a RECT, so the width is exactly
    // graphSize.
    return {o.left, o.top, o.left + graphSize, o.top + graphSize};
}

// The part of the dialog's own client area (its controls apart) that `action`
// leaves to be repainted, starting from none; an empty rectangle when none.
RECT invalidatedBy(HWND dialog, const std::function<void()>& action) {
    // Drops any repaint still pending, for instance from the opening, so that the result comes
    // from `action` alone.
    ValidateRect(dialog, nullptr);
    action();
    RECT r{};
    // Gives the rectangle around the whole invalid region in client coordinates. FALSE asks for no
    // erasing, so the query draws nothing.
    if (!GetUpdateRect(dialog, &r, FALSE)) r = RECT{};
    return r;
}

// Neither Config nor start is called, so the settings shown have to come from the opening itself.
TEST(Dialog, OpensWithTheDefaultsOnAZeroFilledInstanceAndCancelKeepsThem) {
    FilterInstanceHost host(loadedModule());
    FakePreview preview;
    const int result = runDialog(host, &preview, [&](HWND dialog) {
        struct Shown {
            int slider, position, text;
            const char* value;
        };
        // The angle texts are the slider position divided by 50, so position 50 reads 1.00.
        const Shown shown[] = {
            {IDC_MIN_BRIGHTNESS, 0, IDC_MIN_BRIGHTNESS_TEXT, "0"},
            {IDC_MAX_BRIGHTNESS, 255, IDC_MAX_BRIGHTNESS_TEXT, "255"},
            {IDC_DYNAMICITY, 10, IDC_DYNAMICITY_TEXT, "10"},
            {IDC_THRESHOLD, 20, IDC_THRESHOLD_TEXT, "20"},
            {IDC_CURVE_START, 0, IDC_CURVE_START_TEXT, "0"},
            {IDC_CURVE_END, 26, IDC_CURVE_END_TEXT, "26"},
            {IDC_START_ANGLE, 50, IDC_START_ANGLE_TEXT, "1.00"},
            {IDC_END_ANGLE, 50, IDC_END_ANGLE_TEXT, "1.00"},
        };
        for (const Shown& c : shown) {
            EXPECT_EQ(position(dialog, c.slider), c.position) << "slider " << c.slider;
            EXPECT_EQ(text(dialog, c.text), c.value) << "text " << c.text;
        }
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(preview.initButtons, 1);
        EXPECT_EQ(preview.button, GetDlgItem(dialog, IDC_PREVIEW));
        EXPECT_EQ(recordOf(host).preview, &preview);
        // The default curve runs from 0 to 26, so entry 13 lies halfway, where 127 is half of 255
        // rounded down.
        EXPECT_EQ(recordOf(host).targetCurve[13], 127) << "the opening builds the curve";
        // Only posted here: the dialog closes after the script has returned to the modal loop.
        pressEscape(dialog);
    });
    EXPECT_EQ(result, 1);
    FilterInstance& inst = recordOf(host);
    // The defaults survive the cancel while the curve does not, which fixes the order at opening:
    // defaults first, then the backup, then the curve.
    EXPECT_EQ(inst.dynamicity, 10);
    EXPECT_EQ(inst.maxBrightness, 255);
    EXPECT_EQ(inst.targetCurve[13], 0) << "the backup was taken before the curve was built";
    EXPECT_EQ(inst.preview, nullptr);
    EXPECT_EQ(inst.graphBitmap, nullptr);
}

// Config takes minimum, maximum, dynamicity, threshold, curve end, start angle, source mode, curve
// start and end angle. The curve end thus comes fifth and the curve start eighth, unlike the order
// of the sliders.
TEST(Dialog, ControlsKeepTheirRangesAndShowStoredSettingsAsTheyAre) {
    FilterInstanceHost host(loadedModule());
    // Values that only a script stores, most of them outside the sliders' ranges.
    host.callScript("Config", {-5, 300, 100, 1, 256, 0, 2, 7, 251});
    runDialog(host, nullptr, [&](HWND dialog) {
        struct Case {
            int slider, low, high;
            int text;
            const char* shown;  // the stored value, unsigned or as an angle
            int thumb;          // the stored value within the range
        };
        // The text shows the stored value and the thumb its nearest position in range. The minimum
        // of -5 reads as unsigned, 4294967296 - 5 = 4294967291, with the thumb at 0. The end angle
        // 251 reads 251 / 50 = 5.02 with the thumb at 250.
        const Case cases[] = {
            {IDC_MIN_BRIGHTNESS, 0, 255, IDC_MIN_BRIGHTNESS_TEXT, "4294967291", 0},
            {IDC_MAX_BRIGHTNESS, 0, 255, IDC_MAX_BRIGHTNESS_TEXT, "300", 255},
            {IDC_DYNAMICITY, 1, 100, IDC_DYNAMICITY_TEXT, "100", 100},
            {IDC_THRESHOLD, 1, 100, IDC_THRESHOLD_TEXT, "1", 1},
            {IDC_CURVE_START, 0, 255, IDC_CURVE_START_TEXT, "7", 7},
            {IDC_CURVE_END, 0, 255, IDC_CURVE_END_TEXT, "256", 255},
            {IDC_START_ANGLE, 1, 250, IDC_START_ANGLE_TEXT, "0.00", 1},
            {IDC_END_ANGLE, 1, 250, IDC_END_ANGLE_TEXT, "5.02", 250},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(SendDlgItemMessageW(dialog, c.slider, TBM_GETRANGEMIN, 0, 0), c.low) << "slider " << c.slider;
            EXPECT_EQ(SendDlgItemMessageW(dialog, c.slider, TBM_GETRANGEMAX, 0, 0), c.high) << "slider " << c.slider;
            EXPECT_EQ(text(dialog, c.text), c.shown) << "text " << c.text;
            EXPECT_EQ(position(dialog, c.slider), c.thumb) << "slider " << c.slider;
        }

        const std::vector<std::string> items = {"Source Max", "Source Average", "Source Median"};
        ASSERT_EQ(SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_GETCOUNT, 0, 0), 3);
        for (int i = 0; i < 3; ++i) {
            wchar_t item[64] = {};
            // CB_GETLBTEXT is told no buffer size, so the buffer must be larger than any item; the
            // expected names are far below 64 characters.
            SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            EXPECT_EQ(textOrNone(item), "\"" + items[i] + "\"") << "item " << i;
        }
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_GETCURSEL, 0, 0), 2);
        click(dialog, IDCANCEL);
    });
}

TEST(Dialog, PartnerSlidersStayOrdered) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        // `moved` goes to `to` while `partner` stands at `partnerAt`. The member pointer names the
        // partner's stored setting, so one loop can check pairs that live in different fields.
        struct Case {
            const char* name;
            int moved, partner, partnerAt, to;
            int partnerAfter;
            int32_t FilterInstance::*partnerSetting;
            int partnerText;
        };
        // A partner that was passed moves one step beyond the moved slider, kept within 0 to 255:
        // a minimum of 200 pushes the maximum to 201, a minimum of 255 only to 255. A curve end of
        // 5 pulls the start down to 4. At equal positions nothing is pushed.
        const Case cases[] = {
            {"min to 200, max at 150", IDC_MIN_BRIGHTNESS, IDC_MAX_BRIGHTNESS, 150, 200, 201,
             &FilterInstance::maxBrightness, IDC_MAX_BRIGHTNESS_TEXT},
            {"min to 255, max at 254", IDC_MIN_BRIGHTNESS, IDC_MAX_BRIGHTNESS, 254, 255, 255,
             &FilterInstance::maxBrightness, IDC_MAX_BRIGHTNESS_TEXT},
            {"max to 0, min at 10", IDC_MAX_BRIGHTNESS, IDC_MIN_BRIGHTNESS, 10, 0, 0,
             &FilterInstance::minBrightness, IDC_MIN_BRIGHTNESS_TEXT},
            {"min to 150, max at 150", IDC_MIN_BRIGHTNESS, IDC_MAX_BRIGHTNESS, 150, 150, 150,
             &FilterInstance::maxBrightness, IDC_MAX_BRIGHTNESS_TEXT},
            {"start to 40, end at 26", IDC_CURVE_START, IDC_CURVE_END, 26, 40, 41,
             &FilterInstance::curveEnd, IDC_CURVE_END_TEXT},
            {"end to 5, start at 30", IDC_CURVE_END, IDC_CURVE_START, 30, 5, 4,
             &FilterInstance::curveStart, IDC_CURVE_START_TEXT},
        };
        for (const Case& c : cases) {
            // Only the thumb is placed and no setting is stored, so the partner's position and its
            // field disagree on purpose until the rule writes the field.
            place(dialog, c.partner, c.partnerAt);
            inst.*c.partnerSetting = -7;  // shows whether the rule touched it
            const int redos = preview.redoFrames;
            EXPECT_EQ(move(dialog, c.moved, c.to), TRUE) << c.name;
            // When a dialog procedure returns TRUE, this value is what the sender of the message
            // receives as its answer.
            EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_MSGRESULT), 0) << c.name;
            EXPECT_EQ(position(dialog, c.partner), c.partnerAfter) << c.name;
            if (c.partnerAfter != c.partnerAt) {
                EXPECT_EQ(inst.*c.partnerSetting, c.partnerAfter) << c.name;
                EXPECT_EQ(text(dialog, c.partnerText), std::to_string(c.partnerAfter)) << c.name;
            } else {
                EXPECT_EQ(inst.*c.partnerSetting, -7) << c.name << ": equal positions are left alone";
            }
            // One move asks for one frame, even when it also changes the partner.
            EXPECT_EQ(preview.redoFrames, redos + 1) << c.name;
            EXPECT_TRUE(allZero(inst)) << c.name;
        }
        // Left by the fourth case; the later ones move only the curve's sliders.
        EXPECT_EQ(inst.minBrightness, 150);

        struct Angle {
            int pos;
            const char* shown;
        };
        // One step of an angle slider is a fiftieth: 1 / 50 = 0.02, 75 / 50 = 1.50 and 250 / 50 =
        // 5.00.
        for (Angle a : {Angle{1, "0.02"}, {75, "1.50"}, {250, "5.00"}}) {
            move(dialog, IDC_START_ANGLE, a.pos);
            EXPECT_EQ(text(dialog, IDC_START_ANGLE_TEXT), a.shown);
            EXPECT_EQ(inst.startAngle, a.pos);
            move(dialog, IDC_END_ANGLE, a.pos);
            EXPECT_EQ(text(dialog, IDC_END_ANGLE_TEXT), a.shown);
        }
        click(dialog, IDOK);
    });
}

// Every control, with a histogram stored by a frame just before: a change
// of a setting that shapes the curve (and of the source) restarts the
// smoothing, one of dynamicity or the threshold does not.
TEST(Dialog, EachChangeRestartsTheSmoothingAsItsSettingSays) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        // `change` performs the edit and `restarts` says whether the stored histogram must be zero
        // afterwards.
        struct Case {
            const char* name;
            std::function<INT_PTR()> change;
            bool restarts;
        };
        // The source modes run 0, 2, 1 because the dialog opens on 1: in this order each selection
        // differs from the one before it.
        const Case cases[] = {
            {"minimum brightness", [&] { return move(dialog, IDC_MIN_BRIGHTNESS, 20); }, true},
            {"maximum brightness", [&] { return move(dialog, IDC_MAX_BRIGHTNESS, 220); }, true},
            {"dynamicity", [&] { return move(dialog, IDC_DYNAMICITY, 40); }, false},
            {"scene change threshold", [&] { return move(dialog, IDC_THRESHOLD, 60); }, false},
            {"curve start", [&] { return move(dialog, IDC_CURVE_START, 10); }, true},
            {"curve end", [&] { return move(dialog, IDC_CURVE_END, 90); }, true},
            {"start angle", [&] { return move(dialog, IDC_START_ANGLE, 70); }, true},
            {"end angle", [&] { return move(dialog, IDC_END_ANGLE, 30); }, true},
            {"source max", [&] { return selectSource(dialog, 0); }, true},
            {"source median", [&] { return selectSource(dialog, 2); }, true},
            {"source average", [&] { return selectSource(dialog, 1); }, true},
        };
        uint32_t seed = 20;
        for (const Case& c : cases) {
            // The previous case may have cleared the histogram, so each case starts with a new
            // frame that stores one.
            renderFrame(host, seed++);
            // Without this check, a frame that stored nothing would let every restarting case
            // pass. A failure leaves only the script, and the watchdog then closes the dialog.
            ASSERT_FALSE(allZero(inst)) << c.name << ": the frame stored no histogram";
            c.change();
            EXPECT_EQ(allZero(inst), c.restarts) << c.name;
        }
        click(dialog, IDOK);
    });
}

TEST(Dialog, DynamicityAndThresholdChangeOnlyThemselves) {
    FilterInstanceHost host(loadedModule());
    host.start();
    renderFrame(host, 1);
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        renderFrame(host, 2);  // a stored histogram to watch
        // A copy of the whole record, so that the histogram and the curve can be compared byte by
        // byte after the moves.
        const FilterInstance before = inst;
        // Set by hand, since nothing has painted the graph in this script. A rebuild of the curve
        // would reset it, which the check below would notice.
        inst.graphValid = true;
        move(dialog, IDC_DYNAMICITY, 37);
        move(dialog, IDC_THRESHOLD, 64);
        EXPECT_EQ(inst.dynamicity, 37);
        EXPECT_EQ(inst.sceneChangeThreshold, 64);
        EXPECT_EQ(text(dialog, IDC_DYNAMICITY_TEXT), "37");
        EXPECT_EQ(text(dialog, IDC_THRESHOLD_TEXT), "64");
        // Neither setting asks the preview for a new frame, unlike those that shape the curve.
        EXPECT_EQ(preview.redoFrames, 0);
        EXPECT_TRUE(inst.graphValid) << "no curve rebuild";
        EXPECT_EQ(std::memcmp(&inst.prevSceneHistogram, &before.prevSceneHistogram, sizeof inst.prevSceneHistogram), 0);
        EXPECT_EQ(std::memcmp(&inst.targetCurve, &before.targetCurve, sizeof inst.targetCurve), 0);
        click(dialog, IDOK);
    });
}

TEST(Dialog, SourceMaxClearsTheHistogramAndRendersAgain) {
    FilterInstanceHost host(loadedModule());
    host.start();
    renderFrame(host, 3);
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        renderFrame(host, 4);
        ASSERT_FALSE(allZero(inst));
        const FilterInstance before = inst;
        // A handled command returns FALSE, whereas a handled slider notification returns TRUE.
        EXPECT_EQ(selectSource(dialog, 0), FALSE);
        EXPECT_EQ(inst.sourceMode, 0);
        EXPECT_TRUE(allZero(inst));
        EXPECT_EQ(preview.redoFrames, 1);
        // The source mode does not enter into the target curve, so only the histogram is cleared
        // and the curve stays byte for byte the same.
        EXPECT_EQ(std::memcmp(&inst.targetCurve, &before.targetCurve, sizeof inst.targetCurve), 0);
        // Other notifications of the combo box are ignored.
        EXPECT_EQ(deliver(dialog, WM_COMMAND, MAKEWPARAM(IDC_SOURCE_MODE, CBN_DROPDOWN), 0), FALSE);
        EXPECT_EQ(preview.redoFrames, 1);
        click(dialog, IDOK);
    });
    // Checked after the dialog has closed, so it shows that OK did not put back the mode from
    // before the opening.
    EXPECT_EQ(recordOf(host).sourceMode, 0) << "OK keeps the edits";
}

TEST(Dialog, PreviewRunsTheRefreshTimerUntilTheDialogEnds) {
    RecordedSystemCalls calls;
    const auto timerCalls = [&] { return calls.to({"SetTimer", "KillTimer"}); };
    using Calls = std::vector<std::string>;
    // The exact lines the recorders write for the refresh timer: number 526 of the dialog's
    // window, every 100 ms, arriving as WM_TIMER since no callback is given.
    const std::string start = "SetTimer(dialog, 526, 100 ms, no callback)", stop = "KillTimer(dialog, 526)";
    FilterInstanceHost host(loadedModule());
    host.start();

    runDialog(host, nullptr, [&](HWND dialog) {
        click(dialog, IDC_PREVIEW);
        EXPECT_EQ(timerCalls(), Calls{}) << "no preview, no timer";
        click(dialog, IDOK);
    });
    // Closing stops the timer without asking whether it was ever started; for a timer that does
    // not exist the call has no effect.
    EXPECT_EQ(timerCalls(), Calls{stop});

    for (int closing : {IDOK, IDCANCEL}) {
        // Empties the record between the two ways of closing, so that each is compared from its
        // own first press.
        calls.clear();
        FakePreview preview;
        runDialog(host, &preview, [&](HWND dialog) {
            click(dialog, IDC_PREVIEW);
            EXPECT_EQ(preview.toggles, 1);
            EXPECT_EQ(preview.toggledWith, dialog);
            click(dialog, IDC_PREVIEW);
            // Setting a timer again with the same window and number replaces the old one, so two
            // starts leave one timer and a single stop ends it.
            EXPECT_EQ(timerCalls(), (Calls{start, start})) << "every press starts it again";
            click(dialog, closing);
        });
        EXPECT_EQ(timerCalls(), (Calls{start, start, stop})) << "closing with " << closing;
    }
}

// The expected area is either the whole square of the graph or nothing, so a change that
// invalidated only part of the graph, or more than it, would fail too.
TEST(Dialog, GraphIsInvalidatedByTheTimerAndByEveryChangeItShows) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        struct Case {
            const char* name;
            std::function<void()> action;
            bool shown;  // whether the graph shows the change
        };
        // The tick is delivered by hand, as Preview is never pressed here and no timer runs. The
        // slider positions keep every pair in order, for instance curve start 10 below the end at
        // 26, so no partner moves along.
        const Case cases[] = {
            {"timer tick", [&] { return deliver(dialog, WM_TIMER, 526, 0); }, true},
            {"source mode", [&] { return selectSource(dialog, 0); }, true},
            {"minimum brightness", [&] { return move(dialog, IDC_MIN_BRIGHTNESS, 20); }, true},
            {"maximum brightness", [&] { return move(dialog, IDC_MAX_BRIGHTNESS, 220); }, true},
            {"curve start", [&] { return move(dialog, IDC_CURVE_START, 10); }, true},
            {"curve end", [&] { return move(dialog, IDC_CURVE_END, 90); }, true},
            {"start angle", [&] { return move(dialog, IDC_START_ANGLE, 70); }, true},
            {"end angle", [&] { return move(dialog, IDC_END_ANGLE, 30); }, true},
            {"dynamicity", [&] { return move(dialog, IDC_DYNAMICITY, 40); }, false},
            {"scene change threshold", [&] { return move(dialog, IDC_THRESHOLD, 60); }, false},
        };
        // An empty rectangle stands for no repaint at all, which is what invalidatedBy returns
        // when the update region is empty.
        for (const Case& c : cases)
            EXPECT_EQ(describe(invalidatedBy(dialog, c.action)), describe(c.shown ? graphArea() : RECT{})) << c.name;
        EXPECT_EQ(deliver(dialog, WM_TIMER, 526, 0), FALSE);
        click(dialog, IDOK);
    });
}

TEST(Dialog, HomePageOpensTheBuildsAddressWhateverTheSettings) {
    RecordedSystemCalls calls;
    FilterInstanceHost host(loadedModule());
    host.callScript("Config", {16, 235, 30, 40, 120, 90, 2, 20, 30});
    runDialog(host, nullptr, [&](HWND dialog) {
        // Delivered to the dialog procedure directly instead of through click, so that its own
        // result can be checked.
        const auto press = [&] {
            return deliver(dialog, WM_COMMAND, MAKEWPARAM(IDC_HOME_PAGE, BN_CLICKED),
                           reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_HOME_PAGE)));
        };
        EXPECT_EQ(press(), FALSE);
        // The settings change between the two presses, so an address that depended on any of these
        // three would make the second line differ from the first.
        move(dialog, IDC_CURVE_END, 200);
        move(dialog, IDC_START_ANGLE, 7);
        selectSource(dialog, 0);
        EXPECT_EQ(press(), FALSE);
        click(dialog, IDOK);
    });
    // The site macro has to expand to a string literal, because the wide path is joined to it by
    // the compiler.
    const std::string open = "ShellExecuteW(no window, verb none, " + textOrNone(LUMAGLIDE_HOME_SITE L"/brightness/") +
                             ", parameters none, folder none, SW_SHOW)";
    // Two presses must leave two equal lines, and nothing else.
    EXPECT_EQ(calls.to({"ShellExecuteW"}), (std::vector<std::string>{open, open}));
}

TEST(Dialog, CancelRestoresEveryFieldAfterChangesAndRenders) {
    FilterInstanceHost host(loadedModule());
    // Each value differs from its default, so a cancel that merely went back to the defaults would
    // not pass.
    host.callScript("Config", {10, 240, 15, 25, 60, 70, 2, 5, 80});
    renderFrame(host, 5);
    // Taken after a frame, so that the copy holds rendering state such as the histogram and the
    // gain as well as the settings.
    const FilterInstance before = recordOf(host);
    FakePreview preview;
    // Each requested frame is really rendered, with a new seed each time: 7 for the first request
    // and 11 for the fifth. This changes the rendering state that the cancel has to undo.
    preview.onRedoFrame = [&] { renderFrame(host, 6 + static_cast<uint32_t>(preview.redoFrames)); };
    const int result = runDialog(host, &preview, [&](HWND dialog) {
        move(dialog, IDC_MIN_BRIGHTNESS, 100);
        // Passes below the minimum of 100, so the partner rule rewrites the minimum too; it still
        // counts as one request for a frame.
        move(dialog, IDC_MAX_BRIGHTNESS, 50);
        move(dialog, IDC_DYNAMICITY, 90);
        move(dialog, IDC_CURVE_START, 200);
        move(dialog, IDC_START_ANGLE, 3);
        selectSource(dialog, 0);
        click(dialog, IDC_PREVIEW);
        // Minimum, maximum, curve start, start angle and source mode each ask for one frame;
        // dynamicity and the Preview button add none.
        EXPECT_EQ(preview.redoFrames, 5);
        // Shows that the renders did change the record, without which the comparison at the end
        // would prove little.
        EXPECT_NE(recordOf(host).gain, before.gain);
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
    FilterInstance& after = recordOf(host);
    EXPECT_EQ(after.preview, nullptr);
    // Compares the raw bytes of the record, so it covers pointers and rendering state, and also
    // fields added later.
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "every field as before the opening";
}

TEST(Dialog, OkKeepsTheEditsAndReturnsZero) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    const int result = runDialog(host, &preview, [&](HWND dialog) {
        move(dialog, IDC_CURVE_END, 120);
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recordOf(host).curveEnd, 120);
    EXPECT_EQ(recordOf(host).preview, nullptr);
    // The curve end is the fifth argument; the other eight still hold their defaults.
    EXPECT_EQ(host.settingsLine(), "Config(0, 255, 10, 20, 120, 50, 1, 0, 50)");
}

TEST(Dialog, MessagesWhileBusyAreDropped) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    HWND dialog = nullptr;
    // Neither TRUE nor FALSE at the start, so finding FALSE later also proves that the nested
    // messages were delivered.
    INT_PTR nestedSlider = -1, nestedCommand = -1;
    preview.onRedoFrame = [&] {
        // Inside a slider notification, as when the host renders in RedoFrame.
        nestedSlider = move(dialog, IDC_DYNAMICITY, 77);
        nestedCommand = selectSource(dialog, 2);
    };
    runDialog(host, &preview, [&](HWND d) {
        dialog = d;
        // Changing the start angle makes the module call RedoFrame, and the hook then sends its
        // two messages before this call returns.
        move(dialog, IDC_START_ANGLE, 60);
        EXPECT_EQ(nestedSlider, FALSE);
        EXPECT_EQ(nestedCommand, FALSE);
        // The nested move did shift the thumb to 77, but the notification was dropped, so the
        // setting keeps its default.
        EXPECT_EQ(recordOf(host).dynamicity, 10);
        EXPECT_EQ(recordOf(host).sourceMode, 1);
        // The dropped messages asked for no frames of their own; otherwise the hook would also
        // have called itself again.
        EXPECT_EQ(preview.redoFrames, 1);
        preview.onRedoFrame = nullptr;
        click(dialog, IDOK);
    });
}

// Opens the dialog, paints its graph and cancels; returns the bitmap it showed.
HGDIOBJ openPaintAndCancel(FilterInstanceHost& host) {
    HGDIOBJ shownBitmap = nullptr;
    runDialog(host, nullptr, [&](HWND dialog) {
        // The handle is noted while the dialog is open, because the record no longer holds it
        // after the cancel.
        shownBitmap = static_cast<HGDIOBJ>(recordOf(host).graphBitmap);
        EXPECT_EQ(GetObjectType(shownBitmap), static_cast<DWORD>(OBJ_BITMAP));
        // RDW_UPDATENOW paints before the call returns, so the result of the paint can be checked
        // on the next line.
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_TRUE(recordOf(host).graphValid);
        click(dialog, IDCANCEL);
    });
    return shownBitmap;
}

TEST(Dialog, NoGdiObjectOutlivesAnOpening) {
    FilterInstanceHost host(loadedModule());
    host.start();
    const HGDIOBJ shownBitmap = openPaintAndCancel(host);
    EXPECT_EQ(recordOf(host).graphBitmap, nullptr);
    // GetObjectType returns 0 for a handle that no longer names an object, so the old handle shows
    // whether the bitmap was deleted.
    EXPECT_EQ(GetObjectType(shownBitmap), 0u) << "the bitmap is released when the dialog ends";
}

TEST(Dialog, GdiObjectCountStaysTheSameOverOpenings) {
    // Windows counts a process's GDI objects; Wine answers 0 whatever there is.
    const HBRUSH probe = CreateSolidBrush(0);
    // The brush guarantees that at least one object exists, so a count of 0 can only mean that the
    // system does not count them.
    const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    DeleteObject(probe);
    if (counted == 0) GTEST_SKIP() << "GetGuiResources counts no GDI objects on this system (Wine)";

    FilterInstanceHost host(loadedModule());
    host.start();
    openPaintAndCancel(host);  // the first opening may create lasting system objects
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // An object left behind at each opening would raise the count by three, which exact equality
    // then reports.
    for (int i = 0; i < 3; ++i) openPaintAndCancel(host);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

// The dialog template as stored in the module's resources.
struct TemplateItem {
    // One control as the template stores it, with its position and size in dialog units, not
    // pixels. An id of -1 marks a label that no code addresses.
    int32_t id;
    std::string windowClass, title;
    int x, y, cx, cy;
    uint32_t style, exStyle;
};

// A cursor over the packed template. Each read moves it on by the size read, so the reads must
// follow the layout exactly: one field missed shifts everything after it.
struct Reader {
    const uint8_t* p;
    template <typename T>
    T get() {
        T v;
        // Copied byte by byte, because a field behind a string need not lie at an address aligned
        // for its type.
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
    std::string string() {
        std::string s;
        // Reads 16-bit characters up to the terminating zero and leaves the cursor behind it; an
        // empty string takes just those two bytes.
        for (uint16_t c; (c = get<uint16_t>()) != 0;) s.push_back(static_cast<char>(c));
        return s;
    }
    // A string or an ordinal (0xFFFF, then the number).
    std::string nameOrOrdinal() {
        uint16_t first;
        // Looks at the first word without moving on, because it is already the first character if
        // this turns out to be a string.
        std::memcpy(&first, p, 2);
        if (first != 0xFFFF) return string();
        p += 2;
        // These numbers stand for the predefined control classes in a dialog template; another
        // number, or a resource used as a title, gives a question mark.
        switch (get<uint16_t>()) {
            case 0x80: return "BUTTON";
            case 0x82: return "STATIC";
            case 0x85: return "COMBOBOX";
            default: return "?";
        }
    }
    // Rounds the offset from the start of the template, not the address: an offset of 26 becomes
    // 28, and 28 stays as it is.
    void alignTo4(const uint8_t* base) { p = base + ((p - base + 3) & ~3); }
};

TEST(Dialog, TemplateInTheModulesResources) {
    HMODULE module = moduleImage();
    ASSERT_NE(module, nullptr);
    // The type is given by its number in the wide form, which fits FindResourceW whether or not
    // the build defines UNICODE.
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(IDD_SETTINGS), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(res, nullptr);
    // The memory belongs to the loaded module and stays valid as long as it does; nothing has to
    // be released.
    const uint8_t* base = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
    Reader r{base};
    EXPECT_EQ(r.get<uint16_t>(), 1);       // DLGTEMPLATEEX version
    EXPECT_EQ(r.get<uint16_t>(), 0xFFFF);  // signature
    r.get<uint32_t>();                     // help id
    EXPECT_EQ(r.get<uint32_t>(), 0u);      // extended styles
    EXPECT_EQ(r.get<uint32_t>(), static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                                       DS_SETFONT | DS_FIXEDSYS));
    const uint16_t count = r.get<uint16_t>();
    EXPECT_EQ(count, 30);
    // Position, then width and height, as signed 16-bit numbers of dialog units.
    EXPECT_EQ(r.get<int16_t>(), 0);
    EXPECT_EQ(r.get<int16_t>(), 0);
    EXPECT_EQ(r.get<int16_t>(), 436);
    EXPECT_EQ(r.get<int16_t>(), 399);
    EXPECT_EQ(r.nameOrOrdinal(), "") << "no menu";
    EXPECT_EQ(r.nameOrOrdinal(), "") << "no class";
    EXPECT_EQ(r.string(), "Lumaglide & Contrast");
    EXPECT_EQ(r.get<uint16_t>(), 8);    // points
    EXPECT_EQ(r.get<uint16_t>(), 400);  // weight
    EXPECT_EQ(r.get<uint8_t>(), 0);     // not italic
    EXPECT_EQ(r.get<uint8_t>(), 1);     // character set
    EXPECT_EQ(r.string(), "MS Shell Dlg");

    const uint32_t base_ = WS_CHILD | WS_VISIBLE;
    // Styles shared by the labels on the left and by the sunken boxes that show the values on the
    // right.
    const uint32_t label = base_ | SS_LEFT | WS_GROUP, value = base_ | SS_CENTER | SS_SUNKEN | WS_GROUP;
    const uint32_t slider = base_ | TBS_NOTICKS | TBS_TOP | WS_TABSTOP, push = base_ | BS_PUSHBUTTON | WS_TABSTOP;
    // The order matters: it is the order in the template, which also decides how Tab moves through
    // the controls. Some texts are placeholders: the curve end reads 50 here, but the opening
    // replaces it with the setting, 26 by default.
    const std::vector<TemplateItem> expected = {
        {IDOK, "BUTTON", "OK", 300, 372, 54, 18, base_ | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
        {IDCANCEL, "BUTTON", "Cancel", 372, 372, 56, 18, push, 0},
        {-1, "STATIC", "Minimum brightness:", 12, 12, 102, 12, label, 0},
        {IDC_MIN_BRIGHTNESS, "msctls_trackbar32", "", 120, 12, 270, 18, base_ | TBS_NOTICKS | WS_TABSTOP, 0},
        {IDC_MIN_BRIGHTNESS_TEXT, "STATIC", "0", 396, 12, 30, 12, value, 0},
        {-1, "STATIC", "Maximum brightness:", 12, 36, 96, 12, label, 0},
        {IDC_MAX_BRIGHTNESS, "msctls_trackbar32", "", 120, 36, 270, 18, slider, 0},
        {IDC_MAX_BRIGHTNESS_TEXT, "STATIC", "255", 396, 36, 30, 12, value, 0},
        {-1, "STATIC", "Dynamicity:", 12, 60, 90, 12, label, 0},
        {IDC_DYNAMICITY, "msctls_trackbar32", "", 120, 60, 270, 18, slider, 0},
        {IDC_DYNAMICITY_TEXT, "STATIC", "10", 396, 60, 30, 12, value, 0},
        {-1, "STATIC", "Scene change threshold:", 12, 84, 96, 12, label, 0},
        {IDC_THRESHOLD, "msctls_trackbar32", "", 120, 84, 270, 18, slider, 0},
        {IDC_THRESHOLD_TEXT, "STATIC", "20", 396, 84, 30, 12, value, 0},
        {-1, "STATIC", "Curve start:", 12, 108, 96, 12, label, 0},
        {IDC_CURVE_START, "msctls_trackbar32", "", 120, 108, 270, 18, slider, 0},
        {IDC_CURVE_START_TEXT, "STATIC", "0", 396, 108, 30, 12, value, 0},
        {IDC_HOME_PAGE, "BUTTON", "Home page", 12, 372, 96, 18, push, 0},
        {-1, "STATIC", "Curve end:", 12, 132, 96, 12, label, 0},
        {IDC_CURVE_END, "msctls_trackbar32", "", 120, 132, 270, 18, slider, 0},
        {IDC_CURVE_END_TEXT, "STATIC", "50", 396, 132, 30, 12, value, 0},
        {-1, "STATIC", "P=", 180, 368, 18, 12, base_ | SS_RIGHT | WS_GROUP, 0},
        {IDC_SOURCE_MODE, "COMBOBOX", "", 202, 366, 78, 48, base_ | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
        {IDC_PREVIEW, "BUTTON", "Preview", 372, 342, 54, 18, push, 0},
        {-1, "STATIC", "Start angle:", 12, 156, 96, 12, label, 0},
        {IDC_START_ANGLE, "msctls_trackbar32", "", 120, 156, 270, 18, slider, 0},
        {IDC_START_ANGLE_TEXT, "STATIC", "2.0", 396, 156, 30, 12, value, 0},
        {-1, "STATIC", "End angle:", 12, 180, 96, 12, label, 0},
        {IDC_END_ANGLE, "msctls_trackbar32", "", 120, 180, 270, 18, slider, 0},
        {IDC_END_ANGLE_TEXT, "STATIC", "2.0", 396, 180, 30, 12, value, 0},
    };
    // Stops at the shorter of the two lists, so that a wrong count, already reported above, does
    // not lead the reader past the last control.
    for (size_t i = 0; i < expected.size() && i < count; ++i) {
        // Each control starts on a 4-byte boundary, while the strings before it may end anywhere.
        r.alignTo4(base);
        TemplateItem item;
        r.get<uint32_t>();  // help id
        item.exStyle = r.get<uint32_t>();
        item.style = r.get<uint32_t>();
        item.x = r.get<int16_t>();
        item.y = r.get<int16_t>();
        item.cx = r.get<int16_t>();
        item.cy = r.get<int16_t>();
        item.id = static_cast<int32_t>(r.get<uint32_t>());
        item.windowClass = r.nameOrOrdinal();
        item.title = r.nameOrOrdinal();
        // The length word is read first, which moves the cursor past it, and only then are that
        // many bytes of data skipped.
        r.p += r.get<uint16_t>();  // creation data
        const TemplateItem& e = expected[i];
        const std::string where = "control " + std::to_string(i + 1);
        EXPECT_EQ(item.id, e.id) << where;
        // Window class names ignore case, and the names returned for the numbered classes are
        // written in capitals.
        EXPECT_STRCASEEQ(item.windowClass.c_str(), e.windowClass.c_str()) << where;
        EXPECT_EQ(item.title, e.title) << where;
        EXPECT_EQ(item.x, e.x) << where;
        EXPECT_EQ(item.y, e.y) << where;
        EXPECT_EQ(item.cx, e.cx) << where;
        EXPECT_EQ(item.cy, e.cy) << where;
        EXPECT_EQ(item.style, e.style) << where;
        EXPECT_EQ(item.exStyle, e.exStyle) << where;
    }
}

// Lets the window system catch up: handles pending messages for a while.
void pumpMessages(DWORD milliseconds) {
    const DWORD until = GetTickCount() + milliseconds;
    // The script runs inside a timer callback, so the dialog's own loop stands still meanwhile and
    // messages have to be dispatched here. The short sleep between rounds keeps the wait from
    // using a whole processor.
    while (GetTickCount() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// Captures the dialog from the screen into a PNG beside the test's build.
void screenshot(HWND dialog, const std::string& path) {
    // Half a second for the window system to bring the dialog to the screen, since the picture is
    // taken from there and not from the window itself.
    pumpMessages(500);
    RECT r;
    GetWindowRect(dialog, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO info{};
    // The negative height stores the rows from top to bottom, so the first pixel in memory is the
    // top left one.
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The previous bitmap is kept so that it can be put back below; a bitmap still selected into a
    // device context cannot be deleted.
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch, so they are carried out before the bits are read
    // directly from memory.
    GdiFlush();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + w * h);
        // Clears the top byte of each pixel, which carries no colour and may hold anything after
        // the copy.
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        EXPECT_TRUE(test::writePng(f, w, h, pixels.data()));
        std::fclose(f);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
}

TEST(Dialog, PaintsTheGraphAndLeavesAScreenshot) {
    FilterInstanceHost host(loadedModule());
    // In Config's order: brightness 16 to 235, a curve from 20 to 90 as eighth and fifth... curve
    // end 120, start angle 90, source mode 1, curve start 20 and end angle 30.
    host.callScript("Config", {16, 235, 10, 20, 120, 90, 1, 20, 30});
    host.start();
    renderFrame(host, 9);
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        renderFrame(host, 10);  // a source level for the marker
        EXPECT_NE(inst.graphBitmap, nullptr);
        // The end angle was stored as 30, so this is a real change and the curve has to be
        // rebuilt.
        move(dialog, IDC_END_ANGLE, 40);
        EXPECT_FALSE(inst.graphValid) << "a curve change makes the graph out of date";
        // Erases and repaints the dialog with all its controls before returning, so that both the
        // flag and the pixels on screen can be checked at once.
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(inst.graphValid) << "the paint drew the graph";

        // The graph on screen is the rendered picture.
        std::vector<uint32_t> expected(graphPixels);
        // The same record is drawn again into plain memory, which gives the picture that the
        // painted pixels are compared with.
        renderCurveGraph(inst, expected.data());
        HDC dc = GetDC(dialog);
        const GraphOrigin o = graphOrigin(96);
        int differing = 0;
        // Steps of 15 from 0 to 255 reach both edges: 18 positions each way, 324 pixels in all
        // instead of 65536 slow single reads.
        for (int y = 0; y < 256; y += 15)
            for (int x = 0; x < 256; x += 15) {
                const COLORREF c = GetPixel(dc, o.left + x, o.top + y);
                // A COLORREF keeps red in its lowest byte, the picture keeps blue there, so the
                // channels are put in the picture's order: pure red goes from 0x0000FF to
                // 0xFF0000.
                const uint32_t rgb = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
                differing += rgb != expected[y * 256 + x];
            }
        ReleaseDC(dialog, dc);
        // The differing pixels are counted and checked once, so a wrong picture gives one failure
        // with its extent instead of hundreds.
        EXPECT_EQ(differing, 0);

        screenshot(dialog, platform::executableDirectory() + "../screenshots/settings_dialog.png");
        click(dialog, IDOK);
    });
    EXPECT_EQ(recordOf(host).graphBitmap, nullptr) << "the bitmap lives while the dialog is open";
}

}  // namespace
}  // namespace lumaglide
