#pragma once

// Which coding agent the highlighted "Send Screenshot to …" entry of an open menu would reach, so
// that the agent's pane can say "Paste the screenshot path here" while the person moves through the
// menu. Any menu of the program starts the watch (the first one shown while none is watched); while
// it stays open its highlighted entry is read every 50 ms, and the answer goes back to none when it
// closes. The agents a screenshot can go to come from whoever knows them (the browser panes), in the
// order the menu lists them: an entry is only believed while the menu still lists as many agents.
// One object for the program; GUI thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMenu;
class QTimer;

namespace bramblet {

class AgentMenuTarget : public QObject {
    Q_OBJECT
public:
    struct Candidate {
        QUuid id;
        QString name;
    };

    static constexpr int pollIntervalMs = 50;
    // The submenu that lists the agents, and the single entry's start ("Send Screenshot to Claude").
    static constexpr const char *submenuTitle = "Send Screenshot to Agent";
    static constexpr const char *entryPrefix = "Send Screenshot to ";

    static AgentMenuTarget &shared();

    std::optional<QUuid> agentSessionId() const { return m_agentSessionId; }
    // The agents a screenshot can go to now, in menu order; unset: none.
    void setCandidates(std::function<QList<Candidate>()> candidates);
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
    std::function<QList<Candidate>()> m_candidates;
};

} // namespace bramblet
