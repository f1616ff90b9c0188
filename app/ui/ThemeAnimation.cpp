#include "ui/ThemeAnimation.h"

namespace bramblet {

ThemeAnimation ThemeAnimation::spring()
{
    return {400, QEasingCurve(QEasingCurve::OutCubic)};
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
