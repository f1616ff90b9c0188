#pragma once

// The kit's ease-out fades of overlays (0.2 seconds): a layer that closes stays on screen as a
// picture while it fades, taking no clicks or keys, and is deleted at the end; a layer that opens
// fades in and then drops its effect, so that nothing it holds is drawn through one afterwards.
// A panel may slide in from or out to the trailing edge of its parent instead.

#include <QtGlobal>

class QWidget;

namespace bramblet {

inline constexpr int kitFadeMs = 200;

// Fades the widget out and deletes it; not shown (or under reduced motion): deleted at once.
void fadeAwayAndDelete(QWidget *widget, bool animated = true, int durationMs = kitFadeMs);
// Fades a widget that has just been shown in.
void fadeIn(QWidget *widget, bool animated = true, int durationMs = kitFadeMs);
// Slides a shown widget in from its parent's trailing edge to where it is now.
void slideInFromTrailingEdge(QWidget *widget, bool animated = true, int durationMs = kitFadeMs);
// Slides it out past its parent's trailing edge and deletes it.
void slideAwayAndDelete(QWidget *widget, bool animated = true, int durationMs = kitFadeMs);

// Grows a widget that has just been shown and laid out from `fromScale` to its size while it fades
// in, anchored at the top centre of what it holds. Widgets cannot be drawn scaled, so a picture
// of it (named after it, "…Picture", its "scale" property the scale drawn) stands in while the
// widget itself, already taking keys and clicks, is drawn at opacity 0.
void scaleFadeIn(QWidget *widget, qreal fromScale, bool animated = true, int durationMs = kitFadeMs);
// The way back: the widget is hidden at once and its picture shrinks to `toScale` while it fades
// out; then both are deleted.
void scaleFadeAwayAndDelete(QWidget *widget, qreal toScale, bool animated = true, int durationMs = kitFadeMs);

} // namespace bramblet
