/*
 * Paints a light tint, a dashed outline and a centred card with a symbol and a message over the
 * widget's area. cardRect works out the card's box from the message font and the symbol size;
 * painting then places the symbol and the text inside that box with the same padding constants. A
 * change to the card's layout therefore has to be made in both places.
 */
#include "agent_panes/AgentFileDropOverlay.h"

#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace bramblet {

namespace {

constexpr qreal kOuterPadding = 8;
constexpr qreal kFrameRadius = 12;
constexpr qreal kCardRadius = 10;
constexpr qreal kCardPaddingX = 14;
constexpr qreal kCardPaddingY = 12;
constexpr qreal kCardSpacing = 8;
// A point size, not pixels: SymbolIcon::sideForPointSize turns it into the side of the square that
// is drawn.
constexpr int kSymbolSize = 18;
constexpr int kMessageSize = 12;

QFont messageFont()
{
    return systemFont(kMessageSize, QFont::DemiBold);
}

} // namespace

AgentFileDropOverlay::AgentFileDropOverlay(Theme &theme, const QColor &color, const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_color(color)
    , m_message(message)
{
    setObjectName(QStringLiteral("agentFileDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Keeps Qt from filling a background first, so what lies under the overlay stays visible
    // through the tint.
    setAttribute(Qt::WA_NoSystemBackground);
    setAcceptDrops(false);
}

QRectF AgentFileDropOverlay::cardRect() const
{
    const QFontMetricsF metrics(messageFont());
    const qreal side = SymbolIcon::sideForPointSize(kSymbolSize);
    const qreal width = std::max(metrics.horizontalAdvance(m_message), side) + 2 * kCardPaddingX;
    // Symbol, gap and one text line between the paddings: with a side of 24 and a line height of
    // 15 this is 24 + 8 + 15 + 24 = 71.
    const qreal height = side + kCardSpacing + metrics.height() + 2 * kCardPaddingY;
    return QRectF((this->width() - width) / 2.0, (this->height() - height) / 2.0, width, height);
}

void AgentFileDropOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(kOuterPadding, kOuterPadding, -kOuterPadding, -kOuterPadding);
    // An overlay of 16 pixels or less in either direction has no room inside the padding, so
    // nothing is drawn, the card included.
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    QPainterPath outline;
    outline.addRoundedRect(frame, kFrameRadius, kFrameRadius);
    p.fillPath(outline, withOpacity(m_color, 0.1));
    QPen dashed(withOpacity(m_color, 0.9), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // The pattern is in units of the pen's width: 6 on, 4 off.
    dashed.setDashPattern({6 / 1.5, 4 / 1.5});
    dashed.setMiterLimit(10);
    p.strokePath(outline, dashed);

    const QRectF card = cardRect();
    paintRoundedFrame(p, card, kCardRadius, m_theme.popover(), m_theme.popoverBorder());
    const qreal side = SymbolIcon::sideForPointSize(kSymbolSize);
    SymbolIcon::paint(p, QRectF(card.center().x() - side / 2, card.top() + kCardPaddingY, side, side),
                      QStringLiteral("square.and.arrow.down.on.square"), withOpacity(m_color, 0.95));
    p.setFont(messageFont());
    p.setPen(withOpacity(m_theme.text(), 0.9));
    // What is left of the card's height is exactly one line of the message font.
    const QRectF text(card.left(), card.top() + kCardPaddingY + side + kCardSpacing, card.width(),
                      card.height() - 2 * kCardPaddingY - side - kCardSpacing);
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, m_message);
}

} // namespace bramblet
