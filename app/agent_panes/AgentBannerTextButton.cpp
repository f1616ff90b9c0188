/*
 * Sizes and draws a flat text button that repaints with the theme and runs a callback from the
 * caller when clicked. The size hint and the painting take the same font, so the width that is
 * measured fits the title that is drawn.
 */
#include "agent_panes/AgentBannerTextButton.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace bramblet {

namespace {

QFont titleFont()
{
    return systemFont(12, QFont::Medium);
}

} // namespace

AgentBannerTextButton::AgentBannerTextButton(Theme &theme, const QString &title, std::function<void()> action,
                                             QWidget *parent)
    : HoverButton(parent)
    , m_theme(theme)
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setHoverCursor(this);
    theme.repaintOnChange(this);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty callback makes the click do nothing.
        if (action)
            action();
    });
}

QSize AgentBannerTextButton::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    // The text width is rounded up so the title is not clipped, then gets 8 pixels on each side:
    // 50.2 gives 51 + 16 = 67.
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 16, 24);
}

void AgentBannerTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A press from the keyboard, with no pointer over the button, shows the same highlight.
    const bool hovered = isHovered() || isDown();
    p.setPen(Qt::NoPen);
    p.setBrush(hovered ? m_theme.hover() : m_theme.control());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setFont(titleFont());
    p.setPen(hovered ? m_theme.textStrong() : m_theme.textSecondary());
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), 6, m_theme.accent());
}

} // namespace bramblet
