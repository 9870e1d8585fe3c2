// Lumaglide's panel in Shotcut: the frei0r plug-in's nine settings with the
// settings dialog's names, ranges and order. Each frei0r double is the
// setting over the top of its range: a slider holds the setting itself and
// hands the plug-in setting / top. The settings line (parameter 0) is not
// used. The settings are not keyframed: a value that moved from frame to
// frame would restart the smoothing at every frame.
// Copyright (C) Quillfern Co. Ltd.; GPL-2.0-or-later.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: panel

    // The sliders, top to bottom as in the dialog: the frei0r parameter
    // (its index), the label, the dialog's range and default, and how the
    // number is shown (the angles are fiftieths, shown as slopes).
    readonly property var sliders: [
        {property: '1', label: qsTr('Minimum brightness'), minimum: 0, maximum: 255, initial: 0, ratio: 1, decimals: 0, suffix: ''},
        {property: '2', label: qsTr('Maximum brightness'), minimum: 0, maximum: 255, initial: 255, ratio: 1, decimals: 0, suffix: ''},
        {property: '3', label: qsTr('Dynamicity'), minimum: 1, maximum: 100, initial: 10, ratio: 1, decimals: 0, suffix: ' %'},
        {property: '4', label: qsTr('Scene change threshold'), minimum: 1, maximum: 100, initial: 20, ratio: 1, decimals: 0, suffix: ' %'},
        {property: '8', label: qsTr('Curve start'), minimum: 0, maximum: 255, initial: 0, ratio: 1, decimals: 0, suffix: ''},
        {property: '5', label: qsTr('Curve end'), minimum: 0, maximum: 255, initial: 26, ratio: 1, decimals: 0, suffix: ''},
        {property: '6', label: qsTr('Start angle'), minimum: 1, maximum: 250, initial: 50, ratio: 50, decimals: 2, suffix: ''},
        {property: '9', label: qsTr('End angle'), minimum: 1, maximum: 250, initial: 50, ratio: 50, decimals: 2, suffix: ''}
    ]
    // The source mode: parameter 7, its three choices at 0, 0.5 and 1.
    readonly property string sourceProperty: '7'
    readonly property int sourceInitial: 1
    property bool blockUpdate: false

    function setting(s) {
        return Math.max(s.minimum, Math.round(filter.getDouble(s.property) * s.maximum));
    }

    function store(s, value) {
        if (!blockUpdate)
            filter.set(s.property, Math.round(value) / s.maximum);
    }

    function setControls() {
        blockUpdate = true;
        for (var i = 0; i < sliders.length; i++)
            sliderRepeater.itemAt(i).value = setting(sliders[i]);
        sourceCombo.currentIndex = Math.round(filter.getDouble(sourceProperty) * 2);
        blockUpdate = false;
    }

    width: 400
    height: 330
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < sliders.length; i++)
                filter.set(sliders[i].property, sliders[i].initial / sliders[i].maximum);
            filter.set(sourceProperty, sourceInitial / 2);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 3

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: panel.sliders.map(function (s) {
                return s.property;
            }).concat([panel.sourceProperty])
            Layout.columnSpan: 2
            onPresetSelected: setControls()
        }

        Repeater {
            id: labelRepeater

            model: panel.sliders

            Label {
                text: modelData.label
                Layout.row: index + 1
                Layout.column: 0
                Layout.alignment: Qt.AlignRight
            }
        }

        Repeater {
            id: sliderRepeater

            model: panel.sliders

            Shotcut.SliderSpinner {
                minimumValue: modelData.minimum
                maximumValue: modelData.maximum
                stepSize: 1 / modelData.ratio
                ratio: modelData.ratio
                decimals: modelData.decimals
                suffix: modelData.suffix
                Layout.row: index + 1
                Layout.column: 1
                Layout.fillWidth: true
                onValueChanged: store(modelData, value)
            }
        }

        Repeater {
            model: panel.sliders

            Shotcut.UndoButton {
                Layout.row: index + 1
                Layout.column: 2
                onClicked: sliderRepeater.itemAt(index).value = modelData.initial
            }
        }

        Label {
            text: qsTr('Source')
            Layout.row: panel.sliders.length + 1
            Layout.column: 0
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: sourceCombo

            model: [qsTr('Source Max'), qsTr('Source Average'), qsTr('Source Median')]
            implicitWidth: 180
            Layout.row: panel.sliders.length + 1
            Layout.column: 1
            onActivated: filter.set(panel.sourceProperty, index / 2)
        }

        Shotcut.UndoButton {
            Layout.row: panel.sliders.length + 1
            Layout.column: 2
            onClicked: {
                sourceCombo.currentIndex = panel.sourceInitial;
                filter.set(panel.sourceProperty, panel.sourceInitial / 2);
            }
        }

        Item {
            Layout.row: panel.sliders.length + 2
            Layout.fillHeight: true
        }
    }
}
