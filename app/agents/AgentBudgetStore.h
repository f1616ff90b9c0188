#pragma once

// The GUI thread's front of the agent budget readings: one snapshot per supported program
// ("claude", then "codex"), refreshed when the agent sessions change, when the application becomes
// active and every five seconds while it is, read by agents/AgentBudgetReader.h on a worker thread
// of the store's own. A newer reading always wins: each refresh drops the result of the one before.
//
// The budget views are not shown in this version, so the store is built switched off: `refresh`
// does nothing and the two placeholders stay until something calls setEnabled(true).

#include "agents/AgentBudget.h"
#include "model/AgentSession.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>

class QThreadPool;

namespace bramblet {

class AgentBudgetReader;

class AgentBudgetStore : public QObject {
    Q_OBJECT

public:
    using ContextSource = std::function<QList<AgentBudgetSessionContext>()>;

    // `contexts` gives the live sessions (see sessionContexts); `home` empty: the user's home.
    AgentBudgetStore(ContextSource contexts, const QString &configFolder, const QString &home = QString(),
                     QObject *parent = nullptr);
    ~AgentBudgetStore() override;

    static QList<AgentType> supportedProviders();
    // The running agent sessions that are not plain shells and have not exited, in map order.
    static QList<AgentBudgetSessionContext> sessionContexts(const QMap<QUuid, AgentSession> &sessions,
                                                            const QSet<QUuid> &exited);

    const QHash<QString, AgentBudgetSnapshot> &snapshots() const { return m_snapshots; }
    // The published snapshot, or "No data" for a program without one.
    AgentBudgetSnapshot snapshot(const AgentType &provider) const;
    QList<AgentBudgetSnapshot> orderedSnapshots() const;
    bool hasAnyMetrics() const;

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    bool isApplicationActive() const { return m_isApplicationActive; }
    void setApplicationActive(bool active);

    // Starts a new reading when the store is on and there is something to read.
    void refresh();
    // The session store changed.
    void sessionsChanged() { refresh(); }
    // The repeating check, also called by the store's own five-second timer.
    void tick();

signals:
    void snapshotsChanged();

private:
    void publish(const QHash<QString, AgentBudgetSnapshot> &snapshots);
    QHash<QString, AgentBudgetSnapshot> placeholders() const;

    ContextSource m_contexts;
    std::shared_ptr<AgentBudgetReader> m_reader;
    std::unique_ptr<QThreadPool> m_pool;
    QHash<QString, AgentBudgetSnapshot> m_snapshots;
    QTimer m_timer;
    quint64 m_generation = 0;
    bool m_isApplicationActive = false;
    bool m_isEnabled = false;
};

} // namespace bramblet
