// The settings dialog of the loaded module, opened through configProc and
// driven with real window messages from a timer on the dialog's thread, with
// a fake preview interface that counts the calls and renders frames through
// the module as the host's preview does.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostside/host_side.h"
#include "support/loaded_module.h"
#include "support/png.h"
#include "support/frames.h"
#include "ui/curve_graph.h"

namespace lumaglide {
namespace {

using hostside::FilterInstanceHost;
using hostside::HostFrame;
using test::loadedModule;
using test::recordOf;

class FakePreview : public IVDXFilterPreview {
public:
    int initButtons = 0, toggles = 0, redoFrames = 0;
    HWND button = nullptr, toggledWith = nullptr;
    std::function<void()> onRedoFrame;

    void SetButtonCallback(VDXFilterPreviewButtonCallback, void*) override {}
    void SetSampleCallback(VDXFilterPreviewSampleCallback, void*) override {}
    bool isPreviewEnabled() override { return toggles % 2 == 1; }
    void Toggle(VDXHWND w) override {
        ++toggles;
        toggledWith = reinterpret_cast<HWND>(w);
    }
    void Display(VDXHWND, bool) override {}
    void RedoFrame() override {
        ++redoFrames;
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
    HostFrame src(kPixFormat_XRGB8888, 64, 32), dst(kPixFormat_XRGB8888, 64, 32);
    test::fillPattern(src, seed, 30 + static_cast<int>(seed), 160 + static_cast<int>(seed));
    host.negotiate(kPixFormat_XRGB8888, 64, 32);
    host.run(src, dst);
}

std::function<void(HWND)> pendingScript;
HWND openDialog = nullptr;

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // The dialog shows once its modal loop first runs idle; until then, wait.
    HWND dialog = FindWindowW(L"#32770", L"Lumaglide & Contrast");
    if (!dialog || !IsWindowVisible(dialog) || !pendingScript) return;
    KillTimer(nullptr, id);
    openDialog = dialog;
    auto script = std::move(pendingScript);
    pendingScript = nullptr;
    script(dialog);
}

// Ends a dialog that a failed script left open, so that the run goes on.
void CALLBACK onWatchdog(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (HWND dialog = FindWindowW(L"#32770", L"Lumaglide & Contrast")) {
        ADD_FAILURE() << "the dialog was still open after 30 s";
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

// Opens the dialog through configProc and runs `script` once it is up; the
// script ends it. Returns configProc's result.
int runDialog(FilterInstanceHost& host, IVDXFilterPreview* preview, std::function<void(HWND)> script) {
    static bool controls = [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
        return InitCommonControlsEx(&icc) != FALSE;  // the host registers the trackbar class
    }();
    EXPECT_TRUE(controls);
    pendingScript = std::move(script);
    openDialog = nullptr;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, onTimer);
    const UINT_PTR watchdog = SetTimer(nullptr, 0, 30000, onWatchdog);
    const int result = host.configure(nullptr, preview);
    KillTimer(nullptr, timer);
    KillTimer(nullptr, watchdog);
    EXPECT_FALSE(pendingScript) << "the dialog never showed";
    pendingScript = nullptr;
    return result;
}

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
    SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    return deliver(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos), reinterpret_cast<LPARAM>(slider));
}

INT_PTR selectSource(HWND dialog, int item) {
    HWND combo = GetDlgItem(dialog, 1014);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    return deliver(dialog, WM_COMMAND, MAKEWPARAM(1014, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Escape as a key press, through the dialog's own message loop.
void pressEscape(HWND dialog) {
    HWND focus = GetFocus();
    PostMessageW(focus && IsChild(dialog, focus) ? focus : dialog, WM_KEYDOWN, VK_ESCAPE, 0);
}

bool allZero(const FilterInstance& inst) {
    for (int i = 0; i < 96; ++i)
        if (inst.prevSceneHistogram[i] != 0) return false;
    return true;
}

TEST(Dialog, OpensWithTheDefaultsOnAZeroFilledInstanceAndCancelKeepsThem) {
    FilterInstanceHost host(loadedModule());
    FakePreview preview;
    const int result = runDialog(host, &preview, [&](HWND dialog) {
        const std::vector<std::pair<int, const char*>> texts = {
            {1003, "0"}, {1004, "255"}, {1006, "10"}, {1008, "20"}, {1010, "0"}, {1013, "26"}, {1021, "1.00"}, {1023, "1.00"}};
        for (const auto& [id, expected] : texts) EXPECT_EQ(text(dialog, id), expected) << "text " << id;
        const std::vector<std::pair<int, int>> positions = {{1001, 0}, {1002, 255}, {1005, 10}, {1007, 20},
                                                            {1009, 0}, {1012, 26}, {1020, 50}, {1022, 50}};
        for (const auto& [id, expected] : positions) EXPECT_EQ(position(dialog, id), expected) << "slider " << id;
        EXPECT_EQ(SendDlgItemMessageW(dialog, 1014, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(SendDlgItemMessageW(dialog, 1014, CB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(preview.initButtons, 1);
        EXPECT_EQ(preview.button, GetDlgItem(dialog, 1015));
        EXPECT_EQ(recordOf(host).preview, &preview);
        EXPECT_EQ(recordOf(host).targetCurve[13], 127) << "the opening builds the curve";
        pressEscape(dialog);
    });
    EXPECT_EQ(result, 1);
    FilterInstance& inst = recordOf(host);
    EXPECT_EQ(inst.dynamicity, 10);
    EXPECT_EQ(inst.maxBrightness, 255);
    EXPECT_EQ(inst.targetCurve[13], 0) << "the backup was taken before the curve was built";
    EXPECT_EQ(inst.preview, nullptr);
    EXPECT_EQ(inst.graphBitmap, nullptr);
}

TEST(Dialog, PartnerSlidersStayOrdered) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        struct Case {
            const char* name;
            int moved, partner, partnerAt, to;
            int partnerAfter;
            int32_t FilterInstance::*partnerSetting;
            int partnerText;
        };
        const Case cases[] = {
            {"min to 200, max at 150", 1001, 1002, 150, 200, 201, &FilterInstance::maxBrightness, 1004},
            {"min to 255, max at 254", 1001, 1002, 254, 255, 255, &FilterInstance::maxBrightness, 1004},
            {"max to 0, min at 10", 1002, 1001, 10, 0, 0, &FilterInstance::minBrightness, 1003},
            {"min to 150, max at 150", 1001, 1002, 150, 150, 150, &FilterInstance::maxBrightness, 1004},
            {"start to 40, end at 26", 1009, 1012, 26, 40, 41, &FilterInstance::curveEnd, 1013},
            {"end to 5, start at 30", 1012, 1009, 30, 5, 4, &FilterInstance::curveStart, 1010},
        };
        for (const Case& c : cases) {
            place(dialog, c.partner, c.partnerAt);
            inst.*c.partnerSetting = -7;  // shows whether the rule touched it
            const int redos = preview.redoFrames;
            EXPECT_EQ(move(dialog, c.moved, c.to), TRUE) << c.name;
            EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_MSGRESULT), 0) << c.name;
            EXPECT_EQ(position(dialog, c.partner), c.partnerAfter) << c.name;
            if (c.partnerAfter != c.partnerAt) {
                EXPECT_EQ(inst.*c.partnerSetting, c.partnerAfter) << c.name;
                EXPECT_EQ(text(dialog, c.partnerText), std::to_string(c.partnerAfter)) << c.name;
            } else {
                EXPECT_EQ(inst.*c.partnerSetting, -7) << c.name << ": equal positions are left alone";
            }
            EXPECT_EQ(preview.redoFrames, redos + 1) << c.name;
            EXPECT_TRUE(allZero(inst)) << c.name;
        }
        EXPECT_EQ(inst.minBrightness, 150);

        struct Angle {
            int pos;
            const char* shown;
        };
        for (Angle a : {Angle{1, "0.02"}, {75, "1.50"}, {250, "5.00"}}) {
            move(dialog, 1020, a.pos);
            EXPECT_EQ(text(dialog, 1021), a.shown);
            EXPECT_EQ(inst.startAngle, a.pos);
            move(dialog, 1022, a.pos);
            EXPECT_EQ(text(dialog, 1023), a.shown);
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
        const FilterInstance before = inst;
        inst.graphValid = true;
        move(dialog, 1005, 37);
        move(dialog, 1007, 64);
        EXPECT_EQ(inst.dynamicity, 37);
        EXPECT_EQ(inst.sceneChangeThreshold, 64);
        EXPECT_EQ(text(dialog, 1006), "37");
        EXPECT_EQ(text(dialog, 1008), "64");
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
        EXPECT_EQ(selectSource(dialog, 0), FALSE);
        EXPECT_EQ(inst.sourceMode, 0);
        EXPECT_TRUE(allZero(inst));
        EXPECT_EQ(preview.redoFrames, 1);
        EXPECT_EQ(std::memcmp(&inst.targetCurve, &before.targetCurve, sizeof inst.targetCurve), 0);
        // Other notifications of the combo box are ignored.
        EXPECT_EQ(deliver(dialog, WM_COMMAND, MAKEWPARAM(1014, CBN_DROPDOWN), 0), FALSE);
        EXPECT_EQ(preview.redoFrames, 1);
        click(dialog, IDOK);
    });
    EXPECT_EQ(recordOf(host).sourceMode, 0) << "OK keeps the edits";
}

TEST(Dialog, PreviewButtonTogglesAndStartsTheTimerOnlyWithAnInterface) {
    FilterInstanceHost host(loadedModule());
    host.start();
    runDialog(host, nullptr, [&](HWND dialog) {
        click(dialog, 1015);
        EXPECT_FALSE(KillTimer(dialog, 526)) << "no preview, no timer";
        click(dialog, IDOK);
    });
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        click(dialog, 1015);
        EXPECT_EQ(preview.toggles, 1);
        EXPECT_EQ(preview.toggledWith, dialog);
        EXPECT_TRUE(KillTimer(dialog, 526)) << "the refresh timer runs";
        click(dialog, IDOK);
    });
}

TEST(Dialog, CancelRestoresEveryFieldAfterChangesAndRenders) {
    FilterInstanceHost host(loadedModule());
    host.callScript("Config", {10, 240, 15, 25, 60, 70, 2, 5, 80});
    renderFrame(host, 5);
    const FilterInstance before = recordOf(host);
    FakePreview preview;
    preview.onRedoFrame = [&] { renderFrame(host, 6 + static_cast<uint32_t>(preview.redoFrames)); };
    const int result = runDialog(host, &preview, [&](HWND dialog) {
        move(dialog, 1001, 100);
        move(dialog, 1002, 50);
        move(dialog, 1005, 90);
        move(dialog, 1009, 200);
        move(dialog, 1020, 3);
        selectSource(dialog, 0);
        click(dialog, 1015);
        EXPECT_EQ(preview.redoFrames, 5);
        EXPECT_NE(recordOf(host).gain, before.gain);
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
    FilterInstance& after = recordOf(host);
    EXPECT_EQ(after.preview, nullptr);
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "every field as before the opening";
}

TEST(Dialog, OkKeepsTheEditsAndReturnsZero) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    const int result = runDialog(host, &preview, [&](HWND dialog) {
        move(dialog, 1012, 120);
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recordOf(host).curveEnd, 120);
    EXPECT_EQ(recordOf(host).preview, nullptr);
    EXPECT_EQ(host.settingsLine(), "Config(0, 255, 10, 20, 120, 50, 1, 0, 50)");
}

TEST(Dialog, MessagesWhileBusyAreDropped) {
    FilterInstanceHost host(loadedModule());
    host.start();
    FakePreview preview;
    HWND dialog = nullptr;
    INT_PTR nestedSlider = -1, nestedCommand = -1;
    preview.onRedoFrame = [&] {
        // Inside a slider notification, as when the host renders in RedoFrame.
        nestedSlider = move(dialog, 1005, 77);
        nestedCommand = selectSource(dialog, 2);
    };
    runDialog(host, &preview, [&](HWND d) {
        dialog = d;
        move(dialog, 1020, 60);
        EXPECT_EQ(nestedSlider, FALSE);
        EXPECT_EQ(nestedCommand, FALSE);
        EXPECT_EQ(recordOf(host).dynamicity, 10);
        EXPECT_EQ(recordOf(host).sourceMode, 1);
        EXPECT_EQ(preview.redoFrames, 1);
        preview.onRedoFrame = nullptr;
        click(dialog, IDOK);
    });
}

TEST(Dialog, NoGdiObjectOutlivesAnOpening) {
    FilterInstanceHost host(loadedModule());
    host.start();
    HGDIOBJ shownBitmap = nullptr;
    auto openAndPaint = [&] {
        runDialog(host, nullptr, [&](HWND dialog) {
            shownBitmap = static_cast<HGDIOBJ>(recordOf(host).graphBitmap);
            EXPECT_EQ(GetObjectType(shownBitmap), static_cast<DWORD>(OBJ_BITMAP));
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            EXPECT_TRUE(recordOf(host).graphValid);
            click(dialog, IDCANCEL);
        });
    };
    openAndPaint();  // the first opening may create lasting system objects
    EXPECT_EQ(recordOf(host).graphBitmap, nullptr);
    EXPECT_EQ(GetObjectType(shownBitmap), 0u) << "the bitmap is released when the dialog ends";
    // Where the system counts GDI objects (Windows does, Wine does not), the
    // count stays the same over further openings.
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 3; ++i) openAndPaint();
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before);
}

// The dialog template as stored in the module's resources.
struct TemplateItem {
    int32_t id;
    std::string windowClass, title;
    int x, y, cx, cy;
    uint32_t style, exStyle;
};

struct Reader {
    const uint8_t* p;
    template <typename T>
    T get() {
        T v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
    std::string string() {
        std::string s;
        for (uint16_t c; (c = get<uint16_t>()) != 0;) s.push_back(static_cast<char>(c));
        return s;
    }
    // A string or an ordinal (0xFFFF, then the number).
    std::string nameOrOrdinal() {
        uint16_t first;
        std::memcpy(&first, p, 2);
        if (first != 0xFFFF) return string();
        p += 2;
        switch (get<uint16_t>()) {
            case 0x80: return "BUTTON";
            case 0x82: return "STATIC";
            case 0x85: return "COMBOBOX";
            default: return "?";
        }
    }
    void alignTo4(const uint8_t* base) { p = base + ((p - base + 3) & ~3); }
};

TEST(Dialog, TemplateInTheModulesResources) {
    loadedModule();
    HMODULE module = GetModuleHandleW(L"Lumaglide.vdf");
    ASSERT_NE(module, nullptr);
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(5));  // RT_DIALOG
    ASSERT_NE(res, nullptr);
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
    const uint32_t label = base_ | SS_LEFT | WS_GROUP, value = base_ | SS_CENTER | SS_SUNKEN | WS_GROUP;
    const uint32_t slider = base_ | TBS_NOTICKS | TBS_TOP | WS_TABSTOP, push = base_ | BS_PUSHBUTTON | WS_TABSTOP;
    const std::vector<TemplateItem> expected = {
        {1, "BUTTON", "OK", 300, 372, 54, 18, base_ | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
        {2, "BUTTON", "Cancel", 372, 372, 56, 18, push, 0},
        {-1, "STATIC", "Minimum brightness:", 12, 12, 102, 12, label, 0},
        {1001, "msctls_trackbar32", "", 120, 12, 270, 18, base_ | TBS_NOTICKS | WS_TABSTOP, 0},
        {1003, "STATIC", "0", 396, 12, 30, 12, value, 0},
        {-1, "STATIC", "Maximum brightness:", 12, 36, 96, 12, label, 0},
        {1002, "msctls_trackbar32", "", 120, 36, 270, 18, slider, 0},
        {1004, "STATIC", "255", 396, 36, 30, 12, value, 0},
        {-1, "STATIC", "Dynamicity:", 12, 60, 90, 12, label, 0},
        {1005, "msctls_trackbar32", "", 120, 60, 270, 18, slider, 0},
        {1006, "STATIC", "10", 396, 60, 30, 12, value, 0},
        {-1, "STATIC", "Scene change threshold:", 12, 84, 96, 12, label, 0},
        {1007, "msctls_trackbar32", "", 120, 84, 270, 18, slider, 0},
        {1008, "STATIC", "20", 396, 84, 30, 12, value, 0},
        {-1, "STATIC", "Curve start:", 12, 108, 96, 12, label, 0},
        {1009, "msctls_trackbar32", "", 120, 108, 270, 18, slider, 0},
        {1010, "STATIC", "0", 396, 108, 30, 12, value, 0},
        {1011, "BUTTON", "Home page", 12, 372, 96, 18, push, 0},
        {-1, "STATIC", "Curve end:", 12, 132, 96, 12, label, 0},
        {1012, "msctls_trackbar32", "", 120, 132, 270, 18, slider, 0},
        {1013, "STATIC", "50", 396, 132, 30, 12, value, 0},
        {-1, "STATIC", "P=", 180, 368, 18, 12, base_ | SS_RIGHT | WS_GROUP, 0},
        {1014, "COMBOBOX", "", 202, 366, 78, 48, base_ | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
        {1015, "BUTTON", "Preview", 372, 342, 54, 18, push, 0},
        {-1, "STATIC", "Start angle:", 12, 156, 96, 12, label, 0},
        {1020, "msctls_trackbar32", "", 120, 156, 270, 18, slider, 0},
        {1021, "STATIC", "2.0", 396, 156, 30, 12, value, 0},
        {-1, "STATIC", "End angle:", 12, 180, 96, 12, label, 0},
        {1022, "msctls_trackbar32", "", 120, 180, 270, 18, slider, 0},
        {1023, "STATIC", "2.0", 396, 180, 30, 12, value, 0},
    };
    for (size_t i = 0; i < expected.size() && i < count; ++i) {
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
        r.p += r.get<uint16_t>();  // creation data
        const TemplateItem& e = expected[i];
        const std::string where = "control " + std::to_string(i + 1);
        EXPECT_EQ(item.id, e.id) << where;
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
    pumpMessages(500);
    RECT r;
    GetWindowRect(dialog, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + w * h);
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
    host.callScript("Config", {16, 235, 10, 20, 120, 90, 1, 20, 30});
    host.start();
    renderFrame(host, 9);
    FakePreview preview;
    runDialog(host, &preview, [&](HWND dialog) {
        FilterInstance& inst = recordOf(host);
        renderFrame(host, 10);  // a source level for the marker
        EXPECT_NE(inst.graphBitmap, nullptr);
        move(dialog, 1022, 40);
        EXPECT_FALSE(inst.graphValid) << "a curve change makes the graph out of date";
        RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(inst.graphValid) << "the paint drew the graph";

        // The graph on screen is the rendered picture.
        std::vector<uint32_t> expected(graphPixels);
        renderCurveGraph(inst, expected.data());
        HDC dc = GetDC(dialog);
        const GraphOrigin o = graphOrigin(96);
        int differing = 0;
        for (int y = 0; y < 256; y += 15)
            for (int x = 0; x < 256; x += 15) {
                const COLORREF c = GetPixel(dc, o.left + x, o.top + y);
                const uint32_t rgb = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
                differing += rgb != expected[y * 256 + x];
            }
        ReleaseDC(dialog, dc);
        EXPECT_EQ(differing, 0);

        screenshot(dialog, hostside::executableDirectory() + "../screenshots/settings_dialog.png");
        click(dialog, IDOK);
    });
    EXPECT_EQ(recordOf(host).graphBitmap, nullptr) << "the bitmap lives while the dialog is open";
}

}  // namespace
}  // namespace lumaglide
