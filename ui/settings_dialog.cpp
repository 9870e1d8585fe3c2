// The settings dialog: nine settings edited in place on the live instance,
// with the host's preview re-rendering after each change, the curve graph
// painted into the dialog, OK keeping the edits and Cancel restoring the
// whole instance from a backup taken at the opening.
//
// The graph's bitmap exists only while the dialog is open: it is created at
// every opening and released when the dialog window goes away, and the
// instance names none outside the dialog. So no GDI object outlives an
// opening, and the host's byte copies and frees of the record never share or
// leak one.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <initializer_list>

#include "engine/instance.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "ui/curve_graph.h"
#include "ui/dialog_ids.h"
#include "ui/settings_dialog.h"

#ifndef LUMAGLIDE_HOME_PAGE
#error "LUMAGLIDE_HOME_PAGE must name the product's home page"
#endif

namespace lumaglide {
namespace {

constexpr UINT_PTR refreshTimer = 526;
constexpr UINT refreshPeriodMs = 100;

// One dialog at a time: the backup of the instance and the re-entrance guard.
FilterInstance dialogBackup;
bool dialogBusy = false;
// The bitmap of the open dialog's graph.
HBITMAP dialogBitmap = nullptr;

FilterInstance* instanceOf(HWND dialog) {
    return reinterpret_cast<FilterInstance*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void redoFrame(FilterInstance& inst) {
    if (inst.preview) inst.preview->RedoFrame();
}


UINT windowDpi(HWND window) {
    // GetDpiForWindow exists from Windows 10 on; older systems count as 96 dpi.
    // Looked up at each use: the module keeps no lazily initialised state.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return getDpi ? getDpi(window) : 96;
}

RECT graphRect(HWND dialog) {
    const GraphOrigin o = graphOrigin(static_cast<int32_t>(windowDpi(dialog)));
    return {o.left, o.top, o.left + graphSize, o.top + graphSize};
}

void invalidateGraph(HWND dialog) {
    const RECT r = graphRect(dialog);
    InvalidateRect(dialog, &r, FALSE);
}

// A 32-bit top-down device-independent bitmap: the pixels are right at any
// screen depth.
HBITMAP createGraphBitmap() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = graphSize;
    info.bmiHeader.biHeight = -graphSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

void releaseGraphBitmap(FilterInstance* inst) {
    if (inst) inst->graphBitmap = nullptr;
    if (dialogBitmap) DeleteObject(dialogBitmap);
    dialogBitmap = nullptr;
}

// Renders the graph into the bitmap's pixels and marks it current.
void drawCurveGraph(FilterInstance& inst) {
    if (!inst.graphBitmap) return;
    DIBSECTION dib{};
    if (GetObjectW(static_cast<HBITMAP>(inst.graphBitmap), sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits)
        return;
    GdiFlush();
    renderCurveGraph(inst, static_cast<uint32_t*>(dib.dsBm.bmBits));
    inst.graphValid = true;
}

void setNumber(HWND dialog, int id, int32_t value) {
    SetDlgItemInt(dialog, id, static_cast<UINT>(value), FALSE);
}

// An ASCII text as a wide one, cut to 63 characters.
struct WideText {
    wchar_t text[64];
};

WideText widen(const char* ascii) {
    WideText w;
    int i = 0;
    for (; ascii[i] && i < 63; ++i) w.text[i] = static_cast<wchar_t>(ascii[i]);
    w.text[i] = L'\0';
    return w;
}

void setAngleText(HWND dialog, int id, int32_t angle) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(angle) / angleUnitsPerSlope);
    SetDlgItemTextW(dialog, id, widen(text).text);
}

// The eight sliders: the setting each edits (its range, how it is shown and
// whether a change restarts the smoothing come from the settings table) and
// its value text.
struct SliderSetting {
    int slider, text;
    const SettingInfo* setting;
};

constexpr const SettingInfo* setting(int32_t FilterSettings::*member) {
    return &settingsTable[settingIndex(member)];
}

const SliderSetting sliderSettings[] = {
    {IDC_MIN_BRIGHTNESS, IDC_MIN_BRIGHTNESS_TEXT, setting(&FilterSettings::minBrightness)},
    {IDC_MAX_BRIGHTNESS, IDC_MAX_BRIGHTNESS_TEXT, setting(&FilterSettings::maxBrightness)},
    {IDC_DYNAMICITY, IDC_DYNAMICITY_TEXT, setting(&FilterSettings::dynamicity)},
    {IDC_THRESHOLD, IDC_THRESHOLD_TEXT, setting(&FilterSettings::sceneChangeThreshold)},
    {IDC_CURVE_START, IDC_CURVE_START_TEXT, setting(&FilterSettings::curveStart)},
    {IDC_CURVE_END, IDC_CURVE_END_TEXT, setting(&FilterSettings::curveEnd)},
    {IDC_START_ANGLE, IDC_START_ANGLE_TEXT, setting(&FilterSettings::startAngle)},
    {IDC_END_ANGLE, IDC_END_ANGLE_TEXT, setting(&FilterSettings::endAngle)},
};

// The pairs of sliders kept in order: minimum below maximum, start below end.
struct OrderedPair {
    int lower, upper;
};
constexpr OrderedPair orderedPairs[] = {{IDC_MIN_BRIGHTNESS, IDC_MAX_BRIGHTNESS}, {IDC_CURVE_START, IDC_CURVE_END}};

const SliderSetting* sliderOf(int id) {
    for (const SliderSetting& s : sliderSettings)
        if (s.slider == id) return &s;
    return nullptr;
}

int32_t& valueOf(FilterInstance& inst, const SliderSetting& s) { return inst.*s.setting->member; }

void showValue(HWND dialog, const SliderSetting& s, int32_t value) {
    if (s.setting->kind == SettingKind::Angle)
        setAngleText(dialog, s.text, value);
    else
        setNumber(dialog, s.text, value);
}

void setSlider(HWND dialog, int id, int32_t position) {
    SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, position);
}

int32_t sliderPosition(HWND dialog, int id) {
    return static_cast<int32_t>(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0));
}

// After a setting changed: the record's rule (the curve again where the
// setting shapes it, and the smoothing restarted where it restarts), and
// where it restarts the preview and the graph show the change at once.
void settingUpdate(HWND dialog, FilterInstance& inst, const SettingInfo& setting) {
    settingChanged(inst, setting);
    if (!setting.restartsSmoothing) return;
    redoFrame(inst);
    invalidateGraph(dialog);
}

INT_PTR initDialog(HWND dialog, FilterInstance& inst) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&inst));
    initialiseIfNeeded(inst);
    copyInstance(dialogBackup, inst);
    dialogBusy = true;

    // The numbers first, then the two angles: the table lists them in that order.
    for (const SliderSetting& s : sliderSettings) showValue(dialog, s, valueOf(inst, s));
    // A value outside the range puts the thumb at the nearer end; the setting stays.
    for (const SliderSetting& s : sliderSettings) {
        SendDlgItemMessageW(dialog, s.slider, TBM_SETRANGE, FALSE, MAKELPARAM(s.setting->minimum, s.setting->maximum));
        setSlider(dialog, s.slider, valueOf(inst, s));
    }

    for (const char* name : sourceModeNames)
        SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(name).text));
    SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_SETCURSEL, static_cast<WPARAM>(inst.sourceMode), 0);

    if (inst.preview)
        inst.preview->InitButton(reinterpret_cast<VDXHWND>(GetDlgItem(dialog, IDC_PREVIEW)));
    dialogBusy = false;

    // Outside an open dialog the instance names no live bitmap (a byte copy
    // may still hold the handle of a released one), so each opening makes its own.
    releaseGraphBitmap(nullptr);
    dialogBitmap = createGraphBitmap();
    inst.graphBitmap = dialogBitmap;

    startInstance(inst);
    return TRUE;
}

void endDialog(HWND dialog, FilterInstance& inst, INT_PTR result) {
    inst.preview = nullptr;
    KillTimer(dialog, refreshTimer);
    EndDialog(dialog, result);
}

INT_PTR onCommand(HWND dialog, FilterInstance& inst, WPARAM wParam) {
    if (dialogBusy) return FALSE;
    switch (LOWORD(wParam)) {
        case IDOK:
            endDialog(dialog, inst, 1);
            return TRUE;
        case IDCANCEL:
            copyInstance(inst, dialogBackup);
            endDialog(dialog, inst, 0);
            return TRUE;
        case IDC_HOME_PAGE:
            // A fixed address from the build; nothing from the instance goes into it.
            ShellExecuteW(nullptr, nullptr, LUMAGLIDE_HOME_PAGE, nullptr, nullptr, SW_SHOW);
            return FALSE;
        case IDC_SOURCE_MODE:
            if (HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
            inst.sourceMode = static_cast<int32_t>(SendDlgItemMessageW(dialog, IDC_SOURCE_MODE, CB_GETCURSEL, 0, 0));
            settingUpdate(dialog, inst, settingsTable[settingIndex(&FilterSettings::sourceMode)]);
            return FALSE;
        case IDC_PREVIEW:
            if (!inst.preview) return FALSE;
            inst.preview->Toggle(reinterpret_cast<VDXHWND>(dialog));
            SetTimer(dialog, refreshTimer, refreshPeriodMs, nullptr);
            return FALSE;
        default:
            return FALSE;
    }
}

// Moves the partner of a paired slider one step beyond the moved one when
// they cross, so that the pair stays ordered, strictly except at the ends of
// the range. The partner's position counts, not its stored setting.
void pushPartner(HWND dialog, FilterInstance& inst, int moved, int32_t v) {
    for (const OrderedPair& pair : orderedPairs) {
        const bool isLower = moved == pair.lower;
        if (!isLower && moved != pair.upper) continue;
        const SliderSetting& partner = *sliderOf(isLower ? pair.upper : pair.lower);
        const int32_t at = sliderPosition(dialog, partner.slider);
        int32_t w;
        if (isLower && at < v)
            w = v >= 255 ? 255 : v + 1;
        else if (!isLower && at > v)
            w = v <= 0 ? 0 : v - 1;
        else
            return;
        setSlider(dialog, partner.slider, w);
        setNumber(dialog, partner.text, w);
        valueOf(inst, partner) = w;
        return;
    }
}

INT_PTR onSlider(HWND dialog, FilterInstance& inst, HWND slider) {
    if (dialogBusy) return FALSE;
    dialogBusy = true;
    // Every notification re-reads the position, whatever its scroll code.
    const int id = static_cast<int>(GetWindowLongPtrW(slider, GWL_ID));
    const int32_t v = static_cast<int32_t>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    if (const SliderSetting* s = sliderOf(id)) {
        valueOf(inst, *s) = v;
        showValue(dialog, *s, v);
        pushPartner(dialog, inst, id, v);
        settingUpdate(dialog, inst, *s->setting);
    }
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    dialogBusy = false;
    return TRUE;
}

void onPaint(HWND dialog, FilterInstance& inst) {
    if (!inst.graphBitmap) return;
    if (!inst.graphValid) drawCurveGraph(inst);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dialog, &ps);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, static_cast<HBITMAP>(inst.graphBitmap));
    const RECT r = graphRect(dialog);
    BitBlt(dc, r.left, r.top, graphSize, graphSize, memory, 0, 0, SRCCOPY);
    EndPaint(dialog, &ps);
    SelectObject(memory, previous);
    DeleteDC(memory);
}

INT_PTR CALLBACK settingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return initDialog(dialog, *reinterpret_cast<FilterInstance*>(lParam));
    FilterInstance* inst = instanceOf(dialog);
    if (!inst) return FALSE;
    switch (message) {
        case WM_COMMAND:
            return onCommand(dialog, *inst, wParam);
        case WM_HSCROLL:
            return onSlider(dialog, *inst, reinterpret_cast<HWND>(lParam));
        case WM_PAINT:
            onPaint(dialog, *inst);
            return FALSE;
        case WM_TIMER:
            invalidateGraph(dialog);
            return FALSE;
        case WM_DESTROY:
            releaseGraphBitmap(inst);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

intptr_t runSettingsDialog(FilterInstance& inst, VDXHWND owner, void* module) {
    return DialogBoxParamW(static_cast<HINSTANCE>(module), MAKEINTRESOURCEW(IDD_SETTINGS),
                           reinterpret_cast<HWND>(owner), settingsDialogProc, reinterpret_cast<LPARAM>(&inst));
}

}  // namespace lumaglide
