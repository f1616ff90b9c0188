#pragma once

// Which coding agent the highlighted "Send Screenshot to …" entry of an open menu would reach, so
// that the agent's pane can say "Paste the screenshot path here" while the person moves through the
// menu. The menu that offers the entries tags each with its agent (`tag`); any menu of the program
// starts the watch (the first one shown while none is watched); while it stays open its highlighted
// entry, down through open submenus, is read every 50 ms, and the answer goes back to none when it
// closes. One object for the program; GUI thread.

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QAction;
class QMenu;
class QTimer;

namespace bramblet {

class AgentMenuTarget : public QObject {
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 50;
    // The submenu that lists the agents, and the single entry's start ("Send Screenshot to Claude").
    static constexpr const char *submenuTitle = "Send Screenshot to Agent";
    static constexpr const char *entryPrefix = "Send Screenshot to ";

    static AgentMenuTarget &shared();

    std::optional<QUuid> agentSessionId() const { return m_agentSessionId; }
    // Marks a menu entry as the one that sends to the agent of this session.
    static void tag(QAction *entry, const QUuid &agentSessionId);
    static std::optional<QUuid> taggedAgent(const QAction *entry);
    QMenu *trackedMenu() const { return m_trackedMenu; }
    // What the tracked menu's highlighted entry points at now.
    std::optional<QUuid> highlightedAgentSessionId() const;
    // Reads the menu again; announces only a change.
    void refresh();

signals:
    void agentSessionIdChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AgentMenuTarget(QObject *parent = nullptr);
    void beginTracking(QMenu *menu);
    void endTracking();

    std::optional<QUuid> m_agentSessionId;
    QPointer<QMenu> m_trackedMenu;
    QTimer *m_timer = nullptr;
};

} // namespace bramblet
