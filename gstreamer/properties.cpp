// The element's properties (gstreamer/properties.h).
#include "gstreamer/properties.h"

#include <gst/gst.h>

#include <new>
#include <string>
#include <vector>

#include "gstreamer/controls.h"

namespace lumaglide::gst {
namespace {

// The source modes in SourceMode order, as the dialog names them and in a word.
GType sourceModeType() {
    // GLib keeps a pointer to this table instead of copying it, so it must be static. The entry of
    // nulls marks its end.
    static const GEnumValue values[] = {
        {SourceMax, sourceModeNames[SourceMax], sourceModeWords[SourceMax]},
        {SourceAverage, sourceModeNames[SourceAverage], sourceModeWords[SourceAverage]},
        {SourceMedian, sourceModeNames[SourceMedian], sourceModeWords[SourceMedian]},
        {0, nullptr, nullptr},
    };
    // A type name can be registered only once per process; the static local does it on the first
    // call, even when threads race, and later calls return the same type.
    static const GType type = g_enum_register_static("GstLumaglideSourceMode", values);
    return type;
}

// The numbers are ColourRange's own, because getProperty and setProperty cast straight between the
// enum and the GValue.
GType rangeType() {
    static const GEnumValue values[] = {
        {static_cast<gint>(ColourRange::Auto), "Limited when the caps' colorimetry has the limited range", "auto"},
        {static_cast<gint>(ColourRange::Full), "Full range", "full"},
        {static_cast<gint>(ColourRange::Limited),
         "Limited range: minimum and maximum brightness 16 and 235 unless the settings give them", "limited"},
        {0, nullptr, nullptr},
    };
    static const GType type = g_enum_register_static("GstLumaglideRange", values);
    return type;
}

// G_PARAM_STATIC_STRINGS makes GLib keep the pointers it is given, so these flags suit string
// literals only.
constexpr GParamFlags flags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
// For names and blurbs made here: GLib keeps copies.
constexpr GParamFlags composedFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING);

// Makes one property from one row of the settings table. Name and blurb are local strings that end
// with the call, hence composedFlags.
GParamSpec* settingSpec(const SettingInfo& s) {
    const std::string name = dashedName(s.name);
    const std::string blurb = std::string(s.label) + ": " + s.explanation;
    // Every Choice row gets the source mode's enum; a second setting of that kind would need a
    // type of its own here.
    if (s.kind == SettingKind::Choice)
        return g_param_spec_enum(name.c_str(), s.label, blurb.c_str(), sourceModeType(), s.defaultValue,
                                 composedFlags);
    // GLib fits a value to this minimum and maximum before it calls the setter, so setSetting does
    // no range check itself.
    return g_param_spec_int(name.c_str(), s.label, blurb.c_str(), s.minimum, s.maximum, s.defaultValue,
                            composedFlags);
}

}  // namespace

// GObject reserves id 0, so the setting at index i gets id 1 + i. The ids follow the table's
// order, which getProperty and setProperty undo with id - 1.
void installProperties(GObjectClass* klass) {
    for (int i = 0; i < settingCount; ++i)
        g_object_class_install_property(klass, 1 + i, settingSpec(settingsTable[i]));
    g_object_class_install_property(
        klass, PropertyConfig,
        g_param_spec_string("config", "Settings line",
                            "The settings as a line, as lumaglide --config takes it: Config(...) as the host saves "
                            "it, or the integers in stored order separated by commas or spaces (seven to nine "
                            "values). A line that is refused changes nothing and is reported as a warning; empty "
                            "changes nothing. Reading gives the current settings' saved line.",
                            nullptr, flags));
    // GLib does not call the setter with this default, as the property is not a construct one; it
    // must therefore match the initial range_ in Controls.
    g_object_class_install_property(
        klass, PropertyRange,
        g_param_spec_enum("range", "Colour range",
                          "The input's colour range. Limited gives minimum and maximum brightness 16 and 235 unless "
                          "a property or the settings line gives them; auto is limited when the caps' colorimetry "
                          "has the limited range",
                          rangeType(), static_cast<gint>(ColourRange::Auto), flags));
}

// Turns the id back into a table index or one of the two extra properties: id 1 reads index 0, and
// id settingCount reads the last setting. Any other id leaves the value untouched.
void getProperty(const Controls& controls, guint id, GValue* value) {
    if (id >= 1 && id < PropertySettingsEnd) {
        const int index = static_cast<int>(id - 1);
        const int32_t stored = controls.setting(index);
        // The GValue holds the type its spec was made with, so this test must choose as
        // settingSpec does; the int setter on an enum value would fail.
        if (settingsTable[index].kind == SettingKind::Choice)
            g_value_set_enum(value, stored);
        else
            g_value_set_int(value, stored);
    } else if (id == PropertyConfig) {
        // An exception must not pass through GLib's C frames, so a failed allocation ends here and
        // reads as a null string.
        try {
            // GLib copies the text, so the temporary string may end with this statement.
            g_value_set_string(value, controls.settingsLine().c_str());
        } catch (const std::bad_alloc&) {
            g_value_set_string(value, nullptr);
        }
    } else if (id == PropertyRange) {
        g_value_set_enum(value, static_cast<gint>(controls.range()));
    }
}

// Runs on the thread that sets the property. Settings and range go straight to the controls; only
// a settings line can call `report`, with reportTo handed back as its first argument.
void setProperty(Controls& controls, guint id, const GValue* value, void (*report)(gpointer, const char*),
                 gpointer reportTo) {
    if (id >= 1 && id < PropertySettingsEnd) {
        const int index = static_cast<int>(id - 1);
        controls.setSetting(index, settingsTable[index].kind == SettingKind::Choice ? g_value_get_enum(value)
                                                                                    : g_value_get_int(value));
    } else if (id == PropertyConfig) {
        // The string belongs to the GValue. Null is tested as well as empty, since a std::string
        // cannot be made from a null pointer.
        const char* line = g_value_get_string(value);
        if (!line || !*line) return;
        try {
            std::vector<std::string> warnings;
            std::string error;
            // The controls' mutex is already released when this returns, so `report` may post
            // messages without holding up a frame.
            if (!controls.applySettingsLine(line, warnings, error))
                report(reportTo, (error + "; the settings are unchanged").c_str());
            // Runs after a refusal too, so warnings gathered before the line was refused follow
            // the error.
            for (const std::string& warning : warnings) report(reportTo, warning.c_str());
        } catch (const std::bad_alloc&) {
            report(reportTo, "no memory for the settings line; the settings are unchanged");
        }
    } else if (id == PropertyRange) {
        // The cast is sound because rangeType lists exactly ColourRange's values and GLib replaces
        // a number outside the enum with the default.
        controls.setRange(static_cast<ColourRange>(g_value_get_enum(value)));
    }
}

}  // namespace lumaglide::gst
