/*
 * Draws a framed body around content laid out in a row. Enter and leave events keep the hover flag
 * that picks the fill, while focus is not stored but looked up during painting.
 */
#include "ui/SettingsControlChrome.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

namespace bramblet {

SettingsControlChrome::SettingsControlChrome(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(padding, 0, padding, 0);
    m_layout->setSpacing(6);
    setFixedHeight(controlHeight);
    // Fixed in both directions, the chrome takes its width from the content's size hint and does
    // not stretch with its surroundings.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

void SettingsControlChrome::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintRoundedFrame(p, QRectF(rect()), cornerRadius, m_hovered ? m_theme.hover() : m_theme.control(),
                      m_theme.hairline());
    // The ring can stand for another widget's focus, whose changes do not repaint the chrome by
    // themselves.
    if (showsFocusRing(m_focusSource ? m_focusSource : this))
        paintFocusRing(p, QRectF(rect()), cornerRadius, m_theme.accent());
}

void SettingsControlChrome::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsControlChrome::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

SettingsControlChrome *settingsControlChrome(Theme &theme, QWidget *content, QWidget *parent)
{
    auto *chrome = new SettingsControlChrome(theme, parent);
    chrome->contentLayout()->addWidget(content);
    return chrome;
}

} // namespace bramblet
