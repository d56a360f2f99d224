#pragma once
// Captions come from translation files and plug-ins: a very long one must not make the window
// wider than the screen. A caption wider than cMaxCaptionWidth (a group box title:
// cMaxTitleWidth) shows cut with "…"; its whole text is the control's hint (before the control's
// own hint, when it has one). Several such captions side by side still leave the window within
// an 800-pixel screen.

class QWidget;

/// Most pixels a caption takes on screen.
inline constexpr int cMaxCaptionWidth = 200;
/// Most pixels a group box title takes: one per column, so it may take more, though not so much
/// that the device list's title alone sets the window's width.
inline constexpr int cMaxTitleWidth = 300;

/// Cuts every over-long caption under ARoot and its actions (buttons, actions, labels that do
/// not wrap, group box titles, list column titles) and gives a caption that fits again its
/// own hint back. Run after every change of captions; a caption already cut stays as it is.
void FitCaptions(QWidget *ARoot);
