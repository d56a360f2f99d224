#pragma once
// The window's icons, drawn at run time so the program needs no image files.

#include <QIcon>

/// Toolbar pictures, one per button of the main toolbar.
enum class TToolIcon {
    UseUdp,
    UseUart,
    Search,
    UartOpen,
    UartClose,
    EnCfg,
    Query,
    Entm,
    FwUp,
    UiDebug,
    CmdSet,
    ImpExp,
    Export,
    Import,
    SoftSet,
    Lang,
    FindNext,
};

QIcon ToolIcon(TToolIcon AKind);

/// Device list row icons (32 by 32 pixels): 0 not selected, 1 selected, 4 the device did not
/// answer the echo probe, 5 the last write failed. Other indexes give an empty icon.
QIcon DevListIcon(int AIndex);
/// The error mark of a step (a red disc with a white cross).
QIcon ErrorMarkIcon();
/// Size of the device list icons.
constexpr int DevListIconSize = 32;
