/*
 * Supplies ready-made pairs of a duration in milliseconds and an easing curve, returned by value
 * so that callers can adjust their copy.
 */
#include "ui/ThemeAnimation.h"

namespace bramblet {

ThemeAnimation ThemeAnimation::spring()
{
    return {400, QEasingCurve(QEasingCurve::OutCubic)};
}

ThemeAnimation ThemeAnimation::snappySpring()
{
    // A less damped spring settles with a touch of overshoot.
    QEasingCurve curve(QEasingCurve::OutBack);
    // Qt's default for this curve is about 1.7, which would swing much further past the end value.
    curve.setOvershoot(0.6);
    return {300, curve};
}

ThemeAnimation ThemeAnimation::easeOut()
{
    return {300, QEasingCurve(QEasingCurve::OutQuad)};
}

ThemeAnimation ThemeAnimation::quickEaseOut()
{
    return {200, QEasingCurve(QEasingCurve::OutQuad)};
}

ThemeAnimation ThemeAnimation::hover()
{
    return {150, QEasingCurve(QEasingCurve::InOutQuad)};
}

} // namespace bramblet
