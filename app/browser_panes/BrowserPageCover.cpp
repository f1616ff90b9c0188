/*
 * Paints a placeholder over the page area and turns a click on its button into a callback. Setting
 * a cover stores it, starts or stops the spinner's timer and asks for a repaint. Painting first
 * measures the stack to centre it, then draws from top to bottom and records where the button
 * landed. The mouse handlers test against that recorded rectangle, so a new cover's button can be
 * hit only after the next paint.
 */
#include "browser_panes/BrowserPageCover.h"

#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace bramblet {

namespace {

constexpr int coverSpacing = 10;
constexpr int coverSymbolSide = 28;
constexpr int coverSpinnerSide = 32;
constexpr int coverDetailInset = 24;

QFont coverFont(const QFont &base, qreal pointSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

} // namespace

BrowserPageCover::BrowserPageCover(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_spin(new QTimer(this))
{
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    theme.repaintOnChange(this);
    // One turn in 0.8 s, drawn in twelfths.
    m_spin->setInterval(800 / 12);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BrowserPageCover::setCover(const PageAreaCover &cover)
{
    // An equal cover leaves the timer alone: starting a running QTimer again restarts its
    // interval, so frequent calls could hold the spinner still.
    if (cover == m_cover) {
        return;
    }
    m_cover = cover;
    if (cover.spinner) {
        m_spin->start();
    } else {
        m_spin->stop();
    }
    update();
}

void BrowserPageCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_theme.pane());
    const QColor secondary = m_theme.textSecondary();
    const QFont lineFont = coverFont(font(), 11, QFont::Medium);
    const QFont detailFont = coverFont(font(), 10, QFont::Normal);
    const QFontMetrics lineMetrics(lineFont);
    const QFontMetrics detailMetrics(detailFont);
    const int detailWidth = std::max(40, width() - 2 * coverDetailInset);
    // The height of 10000 leaves room for the wrapped text to grow; only the measured height is
    // used later.
    const QRect detailBounds = m_cover.detail.isEmpty()
        ? QRect()
        : detailMetrics.boundingRect(QRect(0, 0, detailWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap,
                                     m_cover.detail);

    // A spinner takes precedence over a symbol; with neither, the stack starts at the text line.
    const int glyph = m_cover.spinner ? coverSpinnerSide : (m_cover.symbol.isEmpty() ? 0 : coverSymbolSide);
    QList<int> heights;
    if (glyph > 0) {
        heights << glyph;
    }
    heights << lineMetrics.height();
    if (!detailBounds.isEmpty()) {
        heights << detailBounds.height();
    }
    if (!m_cover.button.isEmpty()) {
        heights << lineMetrics.height();
    }
    // There is one gap fewer than there are rows. With a spinner, a line and a button at a line
    // height of 14, the total is 20 + 32 + 14 + 14 = 80, so in a pane 300 high the stack starts at
    // y = 110.
    int total = coverSpacing * (static_cast<int>(heights.size()) - 1);
    for (const int h : heights) {
        total += h;
    }
    int y = (height() - total) / 2;

    if (m_cover.spinner) {
        // The inset of 1.25 is half the pen's width and keeps the stroke inside the glyph's
        // square.
        const QRectF ring((width() - glyph) / 2.0 + 1.25, y + 1.25, glyph - 2.5, glyph - 2.5);
        QPen pen(m_theme.accent(), 2.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise; the minus sign makes the
        // ring turn clockwise.
        painter.drawArc(ring, -m_angle * 16, 270 * 16);
        y += glyph + coverSpacing;
    } else if (glyph > 0) {
        QColor faded = secondary;
        faded.setAlphaF(faded.alphaF() * 0.5);
        SymbolIcon::paint(painter, QRectF((width() - glyph) / 2.0, y, glyph, glyph), m_cover.symbol, faded);
        y += glyph + coverSpacing;
    }
    painter.setFont(lineFont);
    painter.setPen(secondary);
    painter.drawText(QRect(0, y, width(), lineMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, m_cover.text);
    y += lineMetrics.height() + coverSpacing;
    if (!detailBounds.isEmpty()) {
        painter.setFont(detailFont);
        painter.drawText(QRect((width() - detailWidth) / 2, y, detailWidth, detailBounds.height()),
                         Qt::AlignHCenter | Qt::TextWordWrap, m_cover.detail);
        y += detailBounds.height() + coverSpacing;
    }
    // Cleared first, so a cover without a button leaves no clickable area behind from the one
    // before.
    m_buttonRect = QRect();
    if (!m_cover.button.isEmpty()) {
        const int buttonWidth = lineMetrics.horizontalAdvance(m_cover.button) + 12;
        m_buttonRect = QRect((width() - buttonWidth) / 2, y - 2, buttonWidth, lineMetrics.height() + 4);
        painter.setFont(lineFont);
        painter.setPen(m_theme.accent());
        painter.drawText(m_buttonRect, Qt::AlignCenter, m_cover.button);
    }
}

void BrowserPageCover::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(m_buttonRect.contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BrowserPageCover::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_buttonRect.contains(event->position().toPoint()) && m_action) {
        m_action(m_cover.action);
    }
}

} // namespace bramblet
