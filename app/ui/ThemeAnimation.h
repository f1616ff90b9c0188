#pragma once

#include <QEasingCurve>

namespace bramblet {

// The shared animation curves. Springs are approximated by an ease-out of the spring's response
// time, close enough at these damping values and cheap to drive from a QVariantAnimation.
struct ThemeAnimation {
    int durationMs = 0;
    QEasingCurve curve;

    static ThemeAnimation spring();       // response 0.4 s, damping 0.8
    static ThemeAnimation snappySpring(); // response 0.3 s, damping 0.7
    static ThemeAnimation easeOut();      // 0.3 s: hover changes of buttons
    static ThemeAnimation quickEaseOut(); // 0.2 s
    static ThemeAnimation hover();        // ease-in-out 0.15 s: press feedback of buttons
};

} // namespace bramblet
