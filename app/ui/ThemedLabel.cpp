/*
 * Draws a QLabel whose text colour comes from a theme function and goes into the palette, applied
 * through Theme::follow() at construction and after each change. The optional background is
 * painted first, with its colours read at paint time, so it needs no palette entry. For wrapping
 * text, sizeHint() and heightForWidth() share one cache, keyed by what measureKey() returns and
 * emptied by whichever of them first sees a different key.
 */
#include "ui/ThemedLabel.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace bramblet {

ThemedLabel::ThemedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color, QWidget *parent)
    : QLabel(text, parent)
    , m_theme(theme)
    , m_color(std::move(color))
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    // Inside a button the inherited role would be the button's text colour.
    setForegroundRole(QPalette::WindowText);
    theme.follow(this, [this] { applyColor(); });
}

void ThemedLabel::setColorRole(ColorRole color)
{
    m_color = std::move(color);
    applyColor();
}

QColor ThemedLabel::textColor() const
{
    return m_color(m_theme);
}

void ThemedLabel::setWrapping(bool wraps)
{
    // Unwrapped, the hint is the upper limit for the width and the exact height; wrapped, both may
    // give way to the layout.
    QSizePolicy policy(wraps ? QSizePolicy::Preferred : QSizePolicy::Maximum,
                       wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setWordWrap(wraps);
    setSizePolicy(policy);
    setAlignment(wraps ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    updateGeometry();
}

void ThemedLabel::setBackground(ColorRole fill, qreal radius, ColorRole border)
{
    m_fill = std::move(fill);
    m_border = std::move(border);
    m_radius = radius;
    update();
}

void ThemedLabel::paintEvent(QPaintEvent *event)
{
    if (m_fill) {
        // The braces end this painter before QLabel opens its own, as a widget can have only one
        // active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedFrame(p, QRectF(rect()), m_radius, m_fill(m_theme),
                          m_border ? std::optional<QColor>(m_border(m_theme)) : std::nullopt);
    }
    QLabel::paintEvent(event);
}

ThemedLabel::MeasureKey ThemedLabel::measureKey() const
{
    return {text(), font(), contentsMargins(), margin(), indent()};
}

int ThemedLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    const MeasureKey key = measureKey();
    if (!(key == m_measured)) {
        m_measured = key;
        m_lineWidth = -1;
        m_heights.clear();
    }
    for (const auto &[w, h] : std::as_const(m_heights)) {
        if (w == width)
            return h;
    }
    const int height = QLabel::heightForWidth(width);
    // Holds at most four widths: a fifth pushes out the oldest added, even if it was asked for
    // recently.
    if (m_heights.size() >= 4)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

QSize ThemedLabel::sizeHint() const
{
    if (!wordWrap())
        return QLabel::sizeHint();
    // One unwrapped line is the ideal; a layout that has less gives less and asks heightForWidth.
    const MeasureKey key = measureKey();
    if (!(key == m_measured)) {
        m_measured = key;
        m_lineWidth = -1;
        m_heights.clear();
    }
    if (m_lineWidth < 0) {
        const QMargins m = contentsMargins();
        // Text 200 wide with a margin of 4 and no contents margins gives 200 + 8 + 1 = 209.
        m_lineWidth = QFontMetrics(font()).boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, text()).width() +
            m.left() + m.right() + 2 * margin() + 1;
    }
    // The key was just stored or matched, so this call finds it unchanged and keeps m_lineWidth.
    return {m_lineWidth, heightForWidth(m_lineWidth)};
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (!wordWrap())
        return QLabel::minimumSizeHint();
    // Narrow enough for any layout; the height comes from heightForWidth at the width given.
    const QMargins m = contentsMargins();
    return {std::min(sizeHint().width(), 40), QFontMetrics(font()).height() + m.top() + m.bottom()};
}

void ThemedLabel::applyColor()
{
    QPalette p = palette();
    const QColor c = m_color(m_theme);
    // Setting the disabled group too keeps the text from greying when the label is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::Text, c);
    }
    setPalette(p);
}

} // namespace bramblet
