/*
 * Paints one small state dot. The constructor and setState() keep the state and the tooltip in
 * step, while the colour is looked up from state and theme each time paintEvent() runs, so a theme
 * change needs nothing but a repaint.
 */
#include "agent_panes/AgentRunStateDot.h"

#include "agents/AgentRunStateText.h"

#include "ui/FixedColor.h"
#include "ui/Theme.h"

#include <QPainter>

namespace bramblet {

AgentRunStateDot::AgentRunStateDot(Theme &theme, AgentRunState state, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_state(state)
{
    setFixedSize(6, 6);
    setToolTip(tooltip(state));
    theme.repaintOnChange(this);
}

void AgentRunStateDot::setState(AgentRunState state)
{
    // An unchanged state costs neither a new tooltip nor a repaint, so callers may pass the same
    // state repeatedly.
    if (state == m_state)
        return;
    m_state = state;
    setToolTip(tooltip(state));
    update();
}

QColor AgentRunStateDot::color(AgentRunState state, bool light)
{
    switch (state) {
    case AgentRunState::running:
    case AgentRunState::paused:
        return fixedColor(FixedColor::successGreen, light);
    case AgentRunState::resumed:
        return fixedColor(FixedColor::warningAmber, light);
    case AgentRunState::waiting:
        return fixedColor(FixedColor::inkContrast, light);
    case AgentRunState::stopped:
        return fixedColor(FixedColor::neutralGrey, light);
    }
    // Reached only by a value outside the enumerators. With no default label above, compilers can
    // warn when a new state has no case.
    return fixedColor(FixedColor::neutralGrey, light);
}

QString AgentRunStateDot::tooltip(AgentRunState state)
{
    return agentRunStateText(state);
}

void AgentRunStateDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = color(m_state, m_theme.isLight());
    const QRectF square(0, 0, 6, 6);
    if (isRing(m_state)) {
        // The ring lies inside the circle: its stroke is centred half a width in.
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        // The rectangle shrinks to 4.5 by 4.5; the stroke adds 0.75 on each side, which gives 6
        // again.
        p.drawEllipse(square.adjusted(0.75, 0.75, -0.75, -0.75));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(square);
    }
}

} // namespace bramblet
