/*
 * Shows a list of values as adjoining segments and lets the user pick one by mouse or keyboard.
 * segmentRects is the single source of geometry: the widget's size, the painting and the hit test
 * all use it, so they agree. User input ends in choose, which stores the value through
 * setSelection and then emits selectionChanged. Calling setSelection directly emits nothing.
 */
#include "ui/SettingsSegmentedPicker.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace bramblet {

SettingsSegmentedPicker::SettingsSegmentedPicker(Theme &theme, QList<QVariant> options, QVariant selection, Title title,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_options(std::move(options))
    , m_selection(std::move(selection))
    , m_title(std::move(title))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

// A value that matches no option is accepted: no segment is filled, and the next arrow key picks
// the first option.
void SettingsSegmentedPicker::setSelection(const QVariant &selection)
{
    m_selection = selection;
    setFixedSize(sizeHint());
    update();
}

QFont SettingsSegmentedPicker::fontFor(bool selected) const
{
    return systemFont(12, selected ? QFont::DemiBold : QFont::Normal);
}

QList<QRect> SettingsSegmentedPicker::segmentRects() const
{
    QList<QRect> rects;
    int x = outerPadding;
    for (const QVariant &option : m_options) {
        // Widths follow the semibold face so a segment keeps its width when selected.
        const int w = QFontMetrics(fontFor(true)).horizontalAdvance(m_title(option)) + 2 * segmentPadding;
        rects << QRect(x, outerPadding, w, segmentHeight);
        x += w + segmentSpacing;
    }
    return rects;
}

QSize SettingsSegmentedPicker::sizeHint() const
{
    const QList<QRect> rects = segmentRects();
    // QRect::right() is the last pixel inside, hence the + 1. Segments 54 and 64 wide start at 2
    // and 58 and end at 122, so the widget is 124 wide. With no options it is 4 wide.
    const int right = rects.isEmpty() ? outerPadding : rects.last().right() + 1;
    return {right + outerPadding, segmentHeight + 2 * outerPadding};
}

void SettingsSegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(contentOpacity(this));
    paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control(), m_theme.hairline());
    const QList<QRect> rects = segmentRects();
    for (int i = 0; i < m_options.size(); ++i) {
        const bool selected = m_options[i] == m_selection;
        // The fill goes down before the title, which would otherwise be covered.
        if (selected)
            paintRoundedFrame(p, QRectF(rects[i]), 4, m_theme.selection());
        p.setFont(fontFor(selected));
        p.setPen(selected ? m_theme.textStrong() : m_theme.textSecondary());
        p.drawText(rects[i], Qt::AlignCenter, m_title(m_options[i]));
    }
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
}

void SettingsSegmentedPicker::choose(qsizetype index)
{
    // The range check lets callers pass a neighbour's index blindly: Left on the first option asks
    // for -1 and nothing happens. Choosing the current option again emits nothing.
    if (index < 0 || index >= m_options.size() || m_options[index] == m_selection)
        return;
    // The selection is stored before the signal, so a slot that reads selection() gets the new
    // value.
    setSelection(m_options[index]);
    emit selectionChanged(m_options[index]);
}

void SettingsSegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    const qsizetype current = m_options.indexOf(m_selection);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        choose(current < 0 ? 0 : current - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        choose(current < 0 ? 0 : current + 1);
        break;
    case Qt::Key_Home:
        choose(0);
        break;
    case Qt::Key_End:
        // An empty list gives -1 here, which choose rejects.
        choose(m_options.size() - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Handled keys are accepted even at the ends of the list, so an arrow that moves nothing does
    // not travel on to the parent.
    event->accept();
}

void SettingsSegmentedPicker::focusInEvent(QFocusEvent *event)
{
    // The focus ring is part of paintEvent, so it appears and goes only with a repaint.
    update();
    QWidget::focusInEvent(event);
}

void SettingsSegmentedPicker::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SettingsSegmentedPicker::mouseReleaseEvent(QMouseEvent *event)
{
    const QList<QRect> rects = segmentRects();
    for (int i = 0; i < rects.size(); ++i) {
        // Points in the outer padding or in the gaps between segments match no rectangle and
        // change nothing.
        if (rects[i].contains(event->position().toPoint())) {
            choose(i);
            return;
        }
    }
}

} // namespace bramblet
