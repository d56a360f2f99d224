#pragma once
// Captions come from translation files and plug-ins: a very long one must not make the window
// wider than the screen. A caption wider than cMaxCaptionWidth shows cut with "…"; its whole
// text is the control's hint (before the control's own hint, when it has one).

class QWidget;

/// Most pixels a caption takes on screen.
inline constexpr int cMaxCaptionWidth = 320;

/// Cuts every over-long caption under ARoot and its actions (buttons, actions, labels that do
/// not wrap, group box titles, list column titles) and gives a caption that fits again its
/// own hint back. Run after every change of captions; a caption already cut stays as it is.
void FitCaptions(QWidget *ARoot);
