/*
 * Measures and paints a toggle chip: swatch, title, then an optional widget at the right edge.
 * sizeHint adds up the same insets, swatch and gaps that paintEvent steps through from left to
 * right, so a change in one belongs in the other. The on and hover flags choose the fill, the
 * title colour and the border, and being on wins over the pointer. Clicks come from
 * QAbstractButton and leave the on flag alone; setOn is what changes it.
 */
#include "tasks/KanbanChip.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QPainter>

#include <cmath>

namespace bramblet {

KanbanChip::KanbanChip(Theme &theme, const QString &title, std::optional<QColor> color, bool on, bool bordered,
                       QWidget *trailing, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_color(color)
    , m_on(on)
    , m_bordered(bordered)
    , m_trailing(trailing)
{
    setText(title);
    setFont(systemFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(chipHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // setParent hides a widget, so show() has to follow it. Mouse events pass through the trailing
    // widget, which lets a click on it count as a click on the chip.
    if (m_trailing) {
        m_trailing->setParent(this);
        m_trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_trailing->show();
    }
    theme.repaintOnChange(this);
}

void KanbanChip::setOn(bool on)
{
    if (on != m_on) {
        m_on = on;
        update();
    }
}

QColor KanbanChip::background() const
{
    if (m_on) {
        return m_theme.selection();
    }
    return m_hovered ? m_theme.hover() : QColor(Qt::transparent);
}

QColor KanbanChip::titleColor() const
{
    return m_on || m_hovered ? m_theme.textStrong() : m_theme.textSecondary();
}

std::optional<QColor> KanbanChip::border() const
{
    if (m_bordered && !m_on) {
        return m_theme.hairline();
    }
    return std::nullopt;
}

// Rounded up: a width of 40.3 cut to 40 would leave the title short of room.
int KanbanChip::titleWidth() const
{
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
}

int KanbanChip::trailingWidth() const
{
    return m_trailing ? m_trailing->sizeHint().width() : 0;
}

// With a swatch, a 40-pixel title and nothing trailing the width is 20 + 40 + 14 = 74.
QSize KanbanChip::sizeHint() const
{
    int width = inset * 2 + titleWidth();
    if (m_color) {
        width += swatchSide + gap;
    }
    if (m_trailing) {
        width += gap + trailingWidth();
    }
    return {width, chipHeight};
}

QSize KanbanChip::minimumSizeHint() const
{
    return sizeHint();
}

void KanbanChip::placeTrailing()
{
    if (!m_trailing) {
        return;
    }
    const QSize hint = m_trailing->sizeHint();
    m_trailing->setGeometry(width() - inset - hint.width(), (height() - hint.height()) / 2, hint.width(),
                            hint.height());
}

void KanbanChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeTrailing();
}

void KanbanChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const QColor fill = background();
    if (fill.alpha() > 0 || border()) {
        paintRoundedFrame(p, frame, cornerRadius, fill, border());
    }
    qreal x = inset;
    if (m_color) {
        p.fillRect(snapToDevice(p, QRectF(x, (height() - swatchSide) / 2.0, swatchSide, swatchSide)), *m_color);
        x += swatchSide + gap;
    }
    // The title's share of the real width: at 74 pixels with a swatch, x is 24 and room is 74 - 24
    // - 10 = 40. The extra pixel below is slack for rounding, and a chip squeezed too narrow gives
    // 0 instead of a negative width.
    const int room = width() - static_cast<int>(x) - inset - (m_trailing ? gap + trailingWidth() : 0);
    p.setFont(font());
    p.setPen(titleColor());
    const QString title = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, std::max(0, room) + 1);
    p.drawText(QRectF(x, 0, std::max(0, room) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (showsFocusRing(this) && hasFocus()) {
        paintFocusRing(p, frame, cornerRadius, m_theme.accent());
    }
}

void KanbanChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KanbanChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace bramblet
