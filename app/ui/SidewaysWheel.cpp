/*
 * Turns vertical wheel movement over a scroll area's viewport into horizontal scrolling. The
 * installed filter is a child of the area, so the area owns it; events it does not convert go on
 * to their usual handling.
 */
#include "ui/SidewaysWheel.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace bramblet {

namespace {

class SidewaysWheelFilter : public QObject {
public:
    explicit SidewaysWheelFilter(QAbstractScrollArea *area)
        : QObject(area)
        , m_area(area)
    {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() : wheel->pixelDelta();
        // Mainly sideways movement, or a tie such as (5, 5), is left to the area itself.
        if (delta.y() == 0 || std::abs(delta.x()) >= std::abs(delta.y()))
            return false;
        QScrollBar *bar = m_area->horizontalScrollBar();
        // One notch of 120 moves as far as the bar's own wheel step would vertically.
        const int step =
            wheel->pixelDelta().isNull() ? delta.y() * QApplication::wheelScrollLines() * 20 / 120 : delta.y();
        // With three scroll lines, a notch of 120 gives a step of 120 * 3 * 20 / 120 = 60. A
        // positive delta lowers the value, and setValue clamps it to the bar's range.
        bar->setValue(bar->value() - step);
        return true;
    }

private:
    QAbstractScrollArea *m_area;
};

} // namespace

void scrollSidewaysOnWheel(QAbstractScrollArea *area)
{
    area->viewport()->installEventFilter(new SidewaysWheelFilter(area));
}

} // namespace bramblet
