/*
 * Paints the tab's background by hand: the fill, the hairlines, the stripe, the corner mark and
 * the focus ring, in that order, so later parts lie over earlier ones. The colour and state
 * setters store a value and schedule a repaint, and paintEvent() works everything out again from
 * those values. Padding goes straight to the layout, which holds the tab's content.
 */
#include "ui/BlockTab.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace bramblet {

QPainterPath cornerMarkPath(const QRectF &rect)
{
    QPainterPath path;
    path.moveTo(rect.left(), rect.top());
    path.lineTo(rect.right(), rect.top());
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

BlockTab::BlockTab(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    theme.repaintOnChange(this);
}

void BlockTab::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void BlockTab::setStripe(std::optional<QColor> stripe)
{
    m_stripe = stripe;
    update();
}

void BlockTab::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void BlockTab::setSelectedFill(const QColor &fill)
{
    m_selectedFill = fill;
    update();
}

void BlockTab::setHorizontalPadding(int padding)
{
    m_layout->setContentsMargins(padding, 0, padding, 0);
}

void BlockTab::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

void BlockTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_selected ? m_selectedFill : m_fill);
    if (!m_selected)
        paintHairline(p, QRectF(r.left(), r.bottom(), r.width(), 1), m_theme.hairline());

    const bool rtl = isRightToLeft();
    // QRect::right() is the last pixel column inside the rectangle, so a tab 100 wide has its
    // divider at x = 99.
    const int trailingX = rtl ? r.left() : r.right();
    paintHairline(p, QRectF(trailingX, r.top(), 1, r.height()), m_theme.tabDivider());

    if (m_selected && m_stripe)
        p.fillRect(QRect(r.left(), r.top(), r.width(), stripeHeight), *m_stripe);

    if (m_marked) {
        // Flush with the top, one pixel in from the trailing edge so the divider stays visible.
        const int x = rtl ? r.left() + 1 : r.right() - cornerMarkSize;
        QRectF markRect(x, r.top(), cornerMarkSize, cornerMarkSize);
        QPainterPath mark = cornerMarkPath(markRect);
        // The scale acts first, so x becomes 2 * centre - x: for a mark from 1 to 8 the centre is
        // 4.5 and 9 - x swaps the two edges.
        if (rtl) // mirror so the right angle sits in the trailing corner
            mark = QTransform::fromTranslate(2 * markRect.center().x(), 0).scale(-1, 1).map(mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(mark, m_theme.fixed(FixedColor::inkContrast));
    }
    if (showsFocusRing(this)) {
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p, QRectF(r).adjusted(1, 1, -1, -1), 4, m_theme.accent());
    }
}

} // namespace bramblet
