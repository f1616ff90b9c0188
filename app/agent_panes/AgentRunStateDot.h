#pragma once

// The 6-pixel dot beside an agent session's name: filled green while it runs, amber when it was
// started again on its conversation and not used since, near-black or white while it waits for
// input, a green ring while it is stopped to save memory, grey when it does not run.

#include "agents/SessionStore.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace bramblet {

class Theme;

class AgentRunStateDot : public QWidget {
    Q_OBJECT

public:
    AgentRunStateDot(Theme &theme, AgentRunState state, QWidget *parent = nullptr);

    AgentRunState state() const { return m_state; }
    void setState(AgentRunState state);

    static QColor color(AgentRunState state, bool light);
    static QString tooltip(AgentRunState state);
    // Paused sessions draw a ring, every other state a filled circle.
    static bool isRing(AgentRunState state) { return state == AgentRunState::paused; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    AgentRunState m_state;
};

} // namespace bramblet
