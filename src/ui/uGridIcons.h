#pragma once
// The parameter grid's icons, drawn in code so the program needs no image plug-in:
// 0 device, 1 selected devices, 4 not selected for export, 5 selected for export,
// 6 clicked editor, 7 set-all button, 8-11 the status monitor's buffer normal, buffer
// overflow, connected and not connected. Any other index gives a null icon.

#include <QIcon>
#include <QPixmap>

enum TGridIconIndex {
    giDevice = 0,
    giSelectedDevs = 1,
    giExportOff = 4,
    giExportOn = 5,
    giClickedEditor = 6,
    giSetAll = 7,
    giBufferNormal = 8,
    giBufferOverflow = 9,
    giConnected = 10,
    giNotConnected = 11
};

/// The icon at an index (24 by 24 pixels); drawn once and kept.
QIcon GridIcon(int AIndex);
/// The same image at ASize by ASize pixels; a null pixmap for an unknown index.
QPixmap GridPixmap(int AIndex, int ASize = 24);
