/*
 * Hangs a helper object on a push button that remembers whether the pointer is over it and answers
 * for colours, padding and opacity. The button's events pass through an event filter, which
 * updates the hover flag and requests a repaint; the colour methods then combine that flag with
 * the prominent and borderless flags at paint time. The helper is a child of the button, so it can
 * be found again from the button alone and is destroyed with it.
 */
#include "ui/SettingsButtonStyle.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QEvent>
#include <QPainter>
#include <QPushButton>

namespace bramblet {

SettingsButtonStyle::SettingsButtonStyle(QAbstractButton *button, Theme &theme, bool prominent, bool borderless)
    : QObject(button)
    , m_button(button)
    , m_theme(theme)
    , m_prominent(prominent)
    , m_borderless(borderless)
{
    button->setFont(systemFont(12, QFont::Medium));
    // Without this attribute Qt sends no HoverEnter or HoverLeave, two of the events the filter
    // follows.
    button->setAttribute(Qt::WA_Hover);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->installEventFilter(this);
    setHoverCursor(button);
    theme.repaintOnChange(button);
    // The size hint comes from the style and depends on the padding set just now.
    button->updateGeometry();
}

QPushButton *SettingsButtonStyle::makeButton(Theme &theme, const QString &title, bool prominent, bool borderless,
                                             QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    // The constructor makes the button the QObject parent, so nothing has to keep or delete this
    // pointer.
    new SettingsButtonStyle(button, theme, prominent, borderless);
    return button;
}

SettingsButtonStyle *SettingsButtonStyle::of(const QAbstractButton *button)
{
    // Only direct children are searched, so a style belonging to a button nested deeper is not
    // returned; a null button gives null.
    return button ? button->findChild<SettingsButtonStyle *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void SettingsButtonStyle::setLabelColor(std::optional<QColor> color)
{
    m_labelColor = color;
    if (m_button)
        m_button->update();
}

QColor SettingsButtonStyle::labelColor() const
{
    // The caller's colour wins over the prominent, borderless and hover rules alike.
    if (m_labelColor)
        return *m_labelColor;
    if (m_prominent)
        return m_theme.onAccent();
    if (m_borderless && !m_hovered)
        return m_theme.textSecondary();
    return m_theme.text();
}

QColor SettingsButtonStyle::fillColor() const
{
    if (m_prominent)
        return m_hovered ? withOpacity(m_theme.accent(), 0.85) : m_theme.accent();
    if (m_hovered)
        return m_theme.hover();
    return m_borderless ? QColor(Qt::transparent) : m_theme.control();
}

std::optional<QColor> SettingsButtonStyle::borderColor() const
{
    if (m_prominent || m_borderless)
        return std::nullopt;
    return m_theme.hairline();
}

qreal SettingsButtonStyle::opacity() const
{
    // The QPointer reads null once the button is gone.
    if (!m_button)
        return disabledOpacity;
    // Disabled is tested before pressed, so a disabled button does not take the 0.8 of a pressed
    // one.
    if (!m_button->isEnabled())
        return contentOpacity(m_button);
    return m_button->isDown() ? 0.8 : 1.0;
}

void SettingsButtonStyle::paint(QPainter &painter) const
{
    if (!m_button)
        return;
    const QRectF body(m_button->rect());
    // The painter belongs to the caller: save and restore keep the opacity, pen and font set here
    // from leaking into its later drawing.
    painter.save();
    painter.setOpacity(opacity());
    paintRoundedFrame(painter, body, cornerRadius, fillColor(), borderColor());
    painter.setPen(labelColor());
    painter.setFont(m_button->font());
    painter.drawText(m_button->rect(), Qt::AlignCenter, m_button->text());
    if (showsFocusRing(m_button))
        paintFocusRing(painter, body, cornerRadius, m_theme.accent(),
                       m_prominent ? std::optional<QColor>(m_theme.onAccent()) : std::nullopt);
    painter.restore();
}

bool SettingsButtonStyle::eventFilter(QObject *watched, QEvent *event)
{
    // The button sends its last events (the pointer leaving it) from ~QWidget, when it is no longer a
    // button: only the plain object is compared, and the cast answers null once its own part is gone.
    if (watched != parent())
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    if (button == nullptr)
        return false;
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::Enter:
        // An enter event on a disabled button leaves the flag false, which is why the colour
        // methods need not test for enabled.
        m_hovered = button->isEnabled();
        button->update();
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hovered = false;
        button->update();
        break;
    case QEvent::EnabledChange:
        // Disabling under a resting pointer drops the hover look at once; enabling does not bring
        // it back until the next enter event.
        if (!button->isEnabled())
            m_hovered = false;
        button->update();
        break;
    default:
        break;
    }
    // False lets the button go on to handle the event itself.
    return false;
}

} // namespace bramblet
