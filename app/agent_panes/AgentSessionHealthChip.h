#pragma once

// The header's capsule for a session whose output is being throttled: "Optimizing" (amber) while
// degraded, "Stabilizing" (red) while critical, with the snapshot's explanation as tooltip. A
// click opens the process manager.

#include "agent_terminals/AgentSessionHealth.h"

#include <QAbstractButton>
#include <QColor>

namespace bramblet {

class Theme;

class AgentSessionHealthChip : public QAbstractButton {
    Q_OBJECT

public:
    AgentSessionHealthChip(Theme &theme, AgentSessionHealthSnapshot snapshot, std::function<void()> onOpenDiagnostics,
                           QWidget *parent = nullptr);

    void setSnapshot(const AgentSessionHealthSnapshot &snapshot);
    const AgentSessionHealthSnapshot &snapshot() const { return m_snapshot; }

    // Amber while degraded, red while critical, the secondary text colour otherwise; shared with
    // the performance banner.
    static QColor healthColor(AgentSessionHealthStatus status, const Theme &theme);
    static QString symbol(AgentSessionHealthStatus status);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    AgentSessionHealthSnapshot m_snapshot;
};

} // namespace bramblet
