/*
 * Edits a bounded integer with two painted buttons and matching keys. Clicks and keys lead to
 * decrement, increment or a jump to a bound, and each of these passes through setValue, which
 * resizes the widget, repaints it and emits valueChanged. The bounds are applied by those callers
 * and not by setValue, so code that sets a value directly can place it outside the range.
 */
#include "ui/SettingsStepper.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <limits>

namespace bramblet {

namespace {

QFont valueFont()
{
    QFont f = systemFont(12);
    return f;
}

} // namespace

SettingsStepper::SettingsStepper(Theme &theme, qint64 value, qint64 lower, qint64 upper, qint64 step,
                                 std::optional<QString> unit, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_value(value)
    , m_lower(lower)
    , m_upper(std::max(lower, upper))
    , m_step(step)
    , m_unit(std::move(unit))
{
    setHoverCursor(this);
    setFocusPolicy(Qt::StrongFocus);
    theme.repaintOnChange(this);
    updateWidth();
}

void SettingsStepper::setValue(qint64 value)
{
    // Setting the current value again emits nothing, which ends the loop when a slot writes the
    // value back.
    if (value == m_value)
        return;
    m_value = value;
    updateWidth();
    // Short values share the minimum width, so the size may not change; the repaint has to be
    // requested separately.
    update();
    emit valueChanged(value);
}

QString SettingsStepper::valueText() const
{
    QString text = QString::number(m_value);
    if (m_unit)
        text += u' ' + *m_unit;
    return text;
}

void SettingsStepper::decrement()
{
    if (!canDecrement())
        return;
    // With value 3, step 5 and lower bound 0, the result -2 is raised to 0. On overflow the
    // builtin stores a wrapped number, so it is replaced by the extreme in the direction of travel
    // before the bound is applied.
    qint64 next;
    // value - step, kept at the lower bound without overflowing either way.
    if (__builtin_sub_overflow(m_value, m_step, &next))
        next = m_step > 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    setValue(std::max(next, m_lower));
}

void SettingsStepper::increment()
{
    if (!canIncrement())
        return;
    qint64 next;
    // One below the qint64 maximum, a step of 5 overflows; next becomes the maximum and is then
    // cut to m_upper.
    if (__builtin_add_overflow(m_value, m_step, &next))
        next = m_step > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    setValue(std::min(next, m_upper));
}

void SettingsStepper::updateWidth()
{
    // Measured with the font and text that paintEvent draws. A 30-pixel text gives 52 + 44 = 96, a
    // 60-pixel text 52 + 60 = 112. The plus button follows, since plusRect is taken from width().
    const int textWidth = QFontMetrics(valueFont()).horizontalAdvance(valueText());
    setFixedSize(2 * buttonSide + std::max(minimumValueWidth, textWidth), buttonSide);
}

void SettingsStepper::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(contentOpacity(this));
    paintRoundedFrame(p, QRectF(rect()), 6, m_theme.control(), m_theme.hairline());
    const int glyph = SymbolIcon::sideForPointSize(10);
    auto drawButton = [&](const QRect &r, const QString &name, bool active) {
        const QRectF g(r.center().x() - glyph / 2.0 + 0.5, r.center().y() - glyph / 2.0 + 0.5, glyph, glyph);
        SymbolIcon::paint(p, g, name, active ? m_theme.textSecondary() : m_theme.textFaint());
    };
    drawButton(minusRect(), QStringLiteral("minus"), canDecrement());
    drawButton(plusRect(), QStringLiteral("plus"), canIncrement());
    p.setFont(valueFont());
    p.setPen(m_theme.text());
    p.drawText(QRect(buttonSide, 0, width() - 2 * buttonSide, height()), Qt::AlignCenter, valueText());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
}

void SettingsStepper::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Minus:
        decrement();
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Plus:
        increment();
        break;
    case Qt::Key_Home:
        // The check keeps Home from raising a value that lies below the range; End has the
        // mirrored check.
        if (canDecrement())
            setValue(m_lower);
        break;
    case Qt::Key_End:
        if (canIncrement())
            setValue(m_upper);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SettingsStepper::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void SettingsStepper::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SettingsStepper::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // The two button areas leave the value between them inert. Clicks on a faint button are
    // dropped inside decrement and increment.
    if (minusRect().contains(at))
        decrement();
    else if (plusRect().contains(at))
        increment();
}

} // namespace bramblet
