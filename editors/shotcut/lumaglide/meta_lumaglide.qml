// Lumaglide in Shotcut's filter list: the frei0r plug-in and its panel.
// Copyright (C) Quillfern Co. Ltd.; GPL-2.0-or-later.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr('Lumaglide')
    keywords: qsTr('brightness contrast levels normalize automatic', 'search keywords for the Lumaglide video filter') + ' lumaglide'
    objectName: 'lumaglide'
    mlt_service: 'frei0r.lumaglide'
    qml: 'ui.qml'
}
