/*
 * Paints the cursor as a child widget of the terminal view and blinks it from one timer. A style
 * change runs through updateAnimation to applyBlink, which shows the caret and starts or stops the
 * timer; advanceBlink then flips the opacity between 0 and 1 at each timeout. paintEvent combines
 * that opacity with the focus, the style and the character last given to setText.
 */
#include "terminal/view/CaretView.h"

#include "terminal/view/TerminalView.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace Gossamvex {

static_assert(CaretView::blinkPhasesBeforeRest % 2 == 0, "the blink rests on the shown state");

CaretView::CaretView(QRect frame, CursorStyle style, TerminalView *terminal)
    : QWidget(terminal)
    , caretColor(QColor(0x0A, 0x84, 0xFF))
    , m_terminal(terminal)
    , m_style(style)
    , m_text(QStringLiteral(" "))
{
    setGeometry(frame);
    // Clicks go to the terminal view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_blink.setInterval(blinkPhaseMs);
    connect(&m_blink, &QTimer::timeout, this, &CaretView::advanceBlink);
    updateAnimation();
}

bool CaretView::isBlinkingStyle(CursorStyle style)
{
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline || style == CursorStyle::blinkBar;
}

void CaretView::setStyle(CursorStyle style)
{
    m_style = style;
    updateAnimation();
}

void CaretView::setText(int32_t code, const Attribute &attribute)
{
    // Code 0 stays a space, which paintEvent treats as no character to draw.
    QString text = QStringLiteral(" ");
    if (m_terminal && code != 0)
        text = QString::fromStdString(m_terminal->getTerminal().stringForCellCode(code));
    // The same cell may be set repeatedly; only a changed text or attribute costs a repaint.
    if (text == m_text && attribute == m_attribute)
        return;
    m_text = text;
    m_attribute = attribute;
    QWidget::update();
}

void CaretView::applyBlink(bool blink)
{
    m_blink.stop();
    m_opacity = 1;
    if (blink) {
        // An even count, so that the blink comes to rest on the shown state.
        m_phasesLeft = blinkPhasesBeforeRest;
        m_blink.start();
    }
    QWidget::update();
}

void CaretView::noteInput()
{
    if (isBlinking())
        applyBlink(true);
}

void CaretView::advanceBlink()
{
    if (!isBlinking())
        return;
    m_opacity = m_opacity > 0 ? 0 : 1;
    // Counts every flip: from 14, the first timeout hides the caret with 13 left, and the
    // fourteenth shows it with 0 left and stops the timer after 9.8 s.
    if (--m_phasesLeft <= 0 && m_opacity > 0)
        m_blink.stop();
    QWidget::update();
}

void CaretView::updateAnimation()
{
    applyBlink(isBlinkingStyle(m_style));
}

void CaretView::paintEvent(QPaintEvent *)
{
    if (!m_terminal)
        return;
    if (m_opacity <= 0)
        return;
    const bool focus = tracksFocus ? m_terminal->hasFocus() : true;
    QPainter p(this);
    const QRectF bounds = rect();
    if (!focus) {
        // A hollow box, whatever the style: the caret of a view that does not take keys.
        QPen pen(caretColor, 3);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // The stroke is centred on the widget's edge, so only its inner half shows, about 1.5 of
        // the 3 units.
        p.setClipRect(bounds);
        p.drawRect(bounds);
        return;
    }
    switch (m_style) {
    case CursorStyle::blinkBlock:
    case CursorStyle::steadyBlock:
        p.fillRect(bounds, caretColor);
        break;
    case CursorStyle::blinkUnderline:
    case CursorStyle::steadyUnderline:
        p.fillRect(QRectF(0, bounds.height() - 2, bounds.width(), 2), caretColor);
        return;
    case CursorStyle::blinkBar:
    case CursorStyle::steadyBar:
        p.fillRect(QRectF(0, 0, 2, bounds.height()), caretColor);
        return;
    }
    if (m_text.trimmed().isEmpty())
        return;
    const auto &fonts = m_terminal->fontSet();
    const bool bold = m_attribute.style.contains(CharacterStyle::bold);
    const bool italic = m_attribute.style.contains(CharacterStyle::italic);
    p.setFont(fonts.face(bold, italic));
    p.setPen(caretTextColor.value_or(m_terminal->nativeBackgroundColor()));
    const QFontMetricsF fm(fonts.normal);
    // The normal face sets the baseline for bold and italic too. Height 20, descent 4.2 and
    // leading 0.5 give 20 - ceil(4.7) = 15; a negative leading counts as 0.
    const double baseline = bounds.height() - std::ceil(fm.descent() + std::max(0.0, fm.leading()));
    p.drawText(QPointF(0, baseline), m_text);
}

} // namespace Gossamvex
