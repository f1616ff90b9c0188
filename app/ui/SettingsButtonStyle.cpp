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
    button->setAttribute(Qt::WA_Hover);
    button->installEventFilter(this);
    setHoverCursor(button);
    theme.repaintOnChange(button);
    updateSize();
}

QPushButton *SettingsButtonStyle::makeButton(Theme &theme, const QString &title, bool prominent, bool borderless,
                                             QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    new SettingsButtonStyle(button, theme, prominent, borderless);
    return button;
}

SettingsButtonStyle *SettingsButtonStyle::of(QAbstractButton *button)
{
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
    if (!m_button || !m_button->isEnabled())
        return disabledOpacity;
    return m_button->isDown() ? 0.8 : 1.0;
}

void SettingsButtonStyle::updateSize()
{
    if (!m_button)
        return;
    const int textWidth = m_button->fontMetrics().horizontalAdvance(m_button->text());
    m_button->setFixedSize(textWidth + 2 * horizontalPadding(), height);
}

void SettingsButtonStyle::paint()
{
    QPainter p(m_button);
    p.setOpacity(opacity());
    paintRoundedFrame(p, QRectF(m_button->rect()), cornerRadius, fillColor(), borderColor());
    p.setPen(labelColor());
    p.setFont(m_button->font());
    p.drawText(m_button->rect(), Qt::AlignCenter, m_button->text());
}

bool SettingsButtonStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_button)
        return false;
    switch (event->type()) {
    case QEvent::Paint: {
        paint();
        // A changed title changes the width; buttons send no event for it, so check when drawing.
        const int wanted = m_button->fontMetrics().horizontalAdvance(m_button->text()) + 2 * horizontalPadding();
        if (m_button->width() != wanted)
            QMetaObject::invokeMethod(
                this, [this] { updateSize(); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::Show:
        updateSize();
        break;
    case QEvent::HoverEnter:
    case QEvent::Enter:
        m_hovered = m_button->isEnabled();
        m_button->update();
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_hovered = false;
        m_button->update();
        break;
    case QEvent::EnabledChange:
        if (!m_button->isEnabled())
            m_hovered = false;
        m_button->update();
        break;
    case QEvent::FontChange:
    case QEvent::DynamicPropertyChange:
        updateSize();
        break;
    default:
        break;
    }
    return false;
}

} // namespace bramblet
