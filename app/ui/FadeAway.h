#pragma once

// The kit's ease-out fades of overlays (0.2 seconds): a layer that closes stays on screen as a
// picture while it fades, taking no clicks or keys, and is deleted at the end; a layer that opens
// fades in and then drops its effect, so that nothing it holds is drawn through one afterwards.
// A panel may slide in from or out to the trailing edge of its parent instead.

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

} // namespace bramblet
