/*
 * Paints the sidebar's item rows and turns mouse, keyboard and menu events into actions. A
 * subclass hands its values to `setContent`, which stores them and schedules a repaint;
 * `paintEvent` then draws background, glyph, detail, name, overlay and focus ring, in that order.
 * Left click and the activation keys both end in the virtual `activate`, and a menu request goes
 * through the virtual `fillMenu`, so a subclass changes what a row does without touching the event
 * handlers.
 */
#include "shell/sidebar/SidebarItemRow.h"

#include "ui/ElidedName.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace bramblet {

void paintSidebarMark(QPainter &painter, const QRect &rect, const Theme &theme, bool isMarked, const QColor &markColor,
                      bool isHovered)
{
    // The mark wins over hover, so a marked row keeps its background while the pointer is over it.
    if (isMarked) {
        painter.fillRect(rect, theme.sidebarMarked());
        painter.fillRect(QRect(rect.left(), rect.top(), 2, rect.height()), markColor);
    } else if (isHovered) {
        // Outside a light theme the hover is a faint white veil: 255 * 0.035 rounds to an alpha of
        // 9.
        painter.fillRect(rect, theme.isLight() ? theme.hover() : QColor(255, 255, 255, qRound(255 * 0.035)));
    }
}

QFont sidebarFont(qreal size, QFont::Weight weight, bool monospaced)
{
    return systemFont(int(std::ceil(size)), weight, monospaced);
}

SidebarItemRow::SidebarItemRow(Theme &theme, QWidget *parent)
    : SidebarRowView(parent)
    , m_theme(theme)
{
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

void SidebarItemRow::setContent(const QString &name, const QString &detail, std::optional<QColor> detailColor,
                                bool isMarked, const QColor &markColor, const Leading &leading)
{
    m_name = name;
    m_detail = detail;
    m_detailColor = detailColor;
    m_isMarked = isMarked;
    m_markColor = markColor;
    m_leading = leading;
    update();
}

QColor SidebarItemRow::nameColor() const
{
    if (m_isMarked) {
        return m_theme.isLight() ? m_theme.textStrong() : QColor(Qt::white);
    }
    QColor color = m_theme.text();
    // Scales the theme colour's own alpha instead of replacing it, so a half transparent text
    // colour at 0.8 ends at 0.4.
    color.setAlphaF(color.alphaF() * (m_hovered ? 0.95 : 0.8));
    return color;
}

void SidebarItemRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSidebarMark(p, rect(), m_theme, m_isMarked, m_markColor, m_hovered);

    // Centres the glyph slot vertically: in a 26-pixel row it starts at (26 - 12) / 2 = 7.
    const QRectF slot(leadingInset, (height() - 12) / 2.0, 12, 12);
    switch (m_leading.kind) {
    case Leading::Kind::none:
        break;
    case Leading::Kind::dot:
        p.setPen(Qt::NoPen);
        p.setBrush(m_leading.color);
        p.drawEllipse(QRectF(slot.center().x() - 3.5, slot.center().y() - 3.5, 7, 7));
        break;
    case Leading::Kind::symbol: {
        const qreal side = SymbolIcon::sideForPointSize(m_leading.size);
        SymbolIcon::paint(p, QRectF(slot.center().x() - side / 2, slot.center().y() - side / 2, side, side),
                          m_leading.symbol, m_leading.color);
        break;
    }
    }

    const int nameLeft = leadingInset + 12 + 8;
    const int right = width() - 12;
    int detailWidth = 0;
    const QFont detailFont = sidebarFont(11);
    if (!m_detail.isEmpty()) {
        const QFontMetrics fm(detailFont);
        // The detail keeps up to half the row; the name gives way first.
        const int available = std::max(0, (right - nameLeft) / 2);
        const QString shown = elidedName(fm, m_detail, Qt::ElideRight, available);
        // Measures the elided text, not the space allowed, so a short detail leaves the rest to
        // the name.
        detailWidth = nameAdvance(fm, shown);
        p.setFont(detailFont);
        p.setPen(m_detailColor.value_or(m_theme.textMuted()));
        p.drawText(QRect(right - detailWidth, 0, detailWidth, height()), Qt::AlignVCenter | Qt::AlignRight, shown);
    }
    const QFont nameFont = sidebarFont(12.5);
    const QFontMetrics fm(nameFont);
    const int nameWidth = std::max(0, right - nameLeft - (detailWidth > 0 ? detailWidth + 4 : 0));
    p.setFont(nameFont);
    p.setPen(nameColor());
    p.drawText(QRect(nameLeft, 0, nameWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
               elidedName(fm, m_name, Qt::ElideRight, nameWidth));
    paintOverlay(p);
    if (showsFocusRing(this)) {
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, m_theme.accent());
    }
}

void SidebarItemRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    SidebarRowView::enterEvent(event);
}

void SidebarItemRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    SidebarRowView::leaveEvent(event);
}

void SidebarItemRow::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button clears the flag. Accepting the event keeps the press from going on
    // to the parent widget.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SidebarItemRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the row and released outside does not count as a click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) {
        activate();
    }
}

void SidebarItemRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activate();
        return;
    }
    SidebarRowView::keyPressEvent(event);
}

void SidebarItemRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    fillMenu(menu);
    // A row whose `fillMenu` adds nothing opens no menu.
    if (!menu.isEmpty()) {
        menu.exec(event->globalPos());
    }
}

} // namespace bramblet
