/*
 * Draws a filled button and derives its look from the loading, disabled, hover and pressed states
 * each time it paints. The constructor and setLoading() go through updateEnabled(), which sets
 * Qt's enabled flag and runs or stops the spinner, whose ticks trigger the repaints. sizeHint()
 * and paintEvent() use the same metrics, gaps and shadow room, so a change to one has to be made
 * in the other.
 */
#include "ui/GradientButton.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/PressButtonStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/ThemeFont.h"

#include <QPainter>
#include <QVariantAnimation>

namespace bramblet {

namespace {

// sizeHint() adds this room around the body and paintEvent() takes it off again; the offset pushes
// the shadow down and so counts at the bottom only.
constexpr int shadowRadius = 4;
constexpr int shadowOffset = 2;

} // namespace

GradientButton::Metrics GradientButton::metrics(ButtonSize size)
{
    switch (size) {
    case ButtonSize::small:
        return {11, QFont::Medium, 6, 12, 12};
    case ButtonSize::medium:
        return {13, QFont::Medium, 10, 20, 16};
    case ButtonSize::large:
        return {17, QFont::DemiBold, 14, 28, 20};
    }
    // Reached only by a value outside the enum, which is treated as medium.
    return {13, QFont::Medium, 10, 20, 16};
}

GradientButton::GradientButton(const QString &title, std::optional<QString> icon, const QColor &color, ButtonSize size,
                               bool isLoading, bool isDisabled, QWidget *parent)
    : HoverButton(parent)
    , m_icon(std::move(icon))
    , m_color(color)
    , m_size(size)
    , m_loading(isLoading)
    , m_disabled(isDisabled)
    , m_press(new PressButtonStyle(this, 0.95))
    , m_spinner(new QVariantAnimation(this))
{
    setText(title);
    const Metrics m = metrics(size);
    setFont(systemFont(m.labelPixelSize, m.labelWeight));
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setDuration(1000);
    // -1 repeats the turn until stop() is called.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setHoverCursor(this);
    updateEnabled();
    // Comes last because sizeHint() measures with the title, font and loading state set above.
    setFixedSize(sizeHint());
}

void GradientButton::setLoading(bool loading)
{
    m_loading = loading;
    updateEnabled();
}

void GradientButton::updateEnabled()
{
    // A loading button is disabled for Qt too, but m_disabled stays separate so that fillColor()
    // and shadowColor() keep the full look while loading.
    setEnabled(!m_disabled && !m_loading);
    if (m_loading)
        m_spinner->start();
    else
        m_spinner->stop();
    update();
}

QColor GradientButton::fillColor() const
{
    return m_disabled ? withOpacity(m_color, 0.4) : m_color;
}

bool GradientButton::showsHoverOverlay() const
{
    return isHovered() && !m_disabled && !isDown();
}

std::optional<QColor> GradientButton::shadowColor() const
{
    if (m_disabled)
        return std::nullopt;
    return withOpacity(m_color, 0.25);
}

QSize GradientButton::sizeHint() const
{
    const Metrics m = metrics(m_size);
    const QFontMetrics fm(font());
    int content = fm.horizontalAdvance(text());
    if (m_loading || m_icon)
        content += m.iconPixelSize + 8;
    // At medium size, with a font no taller than the 16 pixel icon, the body is 16 + 20 = 36 high
    // and the widget 36 + 8 + 2 = 46.
    const int h = std::max(fm.height(), m.iconPixelSize) + 2 * m.verticalPadding;
    // Room for the shadow around the body.
    return {content + 2 * m.horizontalPadding + 2 * shadowRadius, h + 2 * shadowRadius + shadowOffset};
}

void GradientButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Applied before anything is drawn, so that it covers the shadow, body and title alike.
    m_press->apply(p);
    const QRectF body =
        QRectF(rect()).adjusted(shadowRadius, shadowRadius, -shadowRadius, -shadowRadius - shadowOffset);
    if (const auto shadow = shadowColor()) {
        // A soft shadow: a few widening, fading outlines below the body.
        for (int i = shadowRadius; i >= 1; --i)
            paintRoundedFrame(p, body.translated(0, shadowOffset).adjusted(-i, -i, i, i), 12 + i,
                              withOpacity(*shadow, 0.35 / shadowRadius));
    }
    paintRoundedFrame(p, body, 12, fillColor());
    // The overlay eases in and out with the hover; never on a disabled or pressed button.
    if (!m_disabled && !isDown() && hoverAmount() > 0)
        paintRoundedFrame(p, body, 12, QColor(255, 255, 255, qRound(31 * hoverAmount())));

    const Metrics m = metrics(m_size);
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    const bool hasGlyph = m_loading || m_icon.has_value();
    const int total = textWidth + (hasGlyph ? m.iconPixelSize + 8 : 0);
    // The glyph, its 8 pixel gap and the title are centred as one group.
    qreal x = body.center().x() - total / 2.0;
    if (m_loading) {
        // The arc takes 80% of the icon's slot: 12.8 of 16 pixels, with 1.6 left free on each
        // side.
        const qreal side = m.iconPixelSize * 0.8;
        const QRectF r(x + (m.iconPixelSize - side) / 2, body.center().y() - side / 2, side, side);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, and counter-clockwise, so the minus sign makes
        // the three-quarter arc turn clockwise.
        p.drawArc(r, int(-m_spinner->currentValue().toReal() * 16), 270 * 16);
        x += m.iconPixelSize + 8;
    } else if (m_icon) {
        SymbolIcon::paint(p, QRectF(x, body.center().y() - m.iconPixelSize / 2.0, m.iconPixelSize, m.iconPixelSize),
                          *m_icon, Qt::white);
        x += m.iconPixelSize + 8;
    }
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRectF(x, body.top(), textWidth + 1, body.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (showsFocusRing(this))
        // White on the solid fill, whatever colour the button is.
        paintFocusRing(p, body, 12, QColor(255, 255, 255, 230));
}

} // namespace bramblet
