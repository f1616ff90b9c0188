#pragma once

// The session store the program runs with: the agents' own `SessionStore`, seen through the state's
// session port. The store is the one truth; the port's fields mirror its published sets and are
// replaced the moment the store changes one (the containers share their data, so this costs
// nothing), and every write through the port goes to the store. The store is made when the state
// attaches it to the configuration and the terminals; until then the port's plain defaults apply.
// Main thread only.

#include "agents/AgentSessionTitleMonitor.h"
#include "agents/SessionStore.h"
#include "state/StateNeighbours.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace bramblet {

class LiveSessionStore : public SessionStorePort {
public:
    struct Options {
        const HarnessRegistry *registry = nullptr; // null: the shared registry
        SessionStore::Clock now;
        SessionStore::EventSink track;
        SessionStore::BreadcrumbSink breadcrumb;
        std::shared_ptr<TimerSource> timers;
        // The live pages of browser tabs; null: tabs get none.
        BrowserSessionHost *browsers = nullptr;
        // Where Claude Code keeps its transcripts; empty: ~/.claude/projects.
        QString claudeProjectsFolder;
    };

    LiveSessionStore();
    explicit LiveSessionStore(Options options);
    ~LiveSessionStore() override;

    // Null until attached.
    SessionStore *store() const { return m_store.get(); }

    void attach(ConfigurationManager &config, AgentTerminalPort &terminals) override;

    void setAgentSessions(const QMap<QUuid, AgentSession> &sessions) override;
    void insertAgentSession(const AgentSession &session) override;
    void removeAgentSession(const QUuid &id) override;
    void markAgentExited(const QUuid &id) override;
    void forgetRunState(const QUuid &id) override;
    void handleAgentExit(const QUuid &id, const ProcessTermination &termination,
                         const std::optional<AgentLaunchDiagnostic> &diagnostic) override;
    void setUnreadAgentSessionIds(const QSet<QUuid> &ids) override;
    void setUnreadLayoutIds(const QSet<QUuid> &ids) override;
    void setAgentLastWorkedAt(const QMap<QUuid, QDateTime> &times) override;
    void insertBrowserSession(const BrowserSession &session) override;
    void markBrowserAwake(const QUuid &id) override;
    void markBrowserAsleep(const QUuid &id) override;
    void forgetServerReached(const QUuid &id) override;
    void restoreBrowserSessions(const QMap<QUuid, BrowserSession> &sessions) override;
    void closeAgentSession(const QUuid &id) override;
    void closeBrowserSession(const QUuid &id) override;
    void stopBrowserSession(const QUuid &id) override;
    void startBrowserSession(const QUuid &id, bool forceNewBrowser) override;
    void startServerCheck(const QUuid &id, bool reloadWhenReached) override;
    bool isServerCheckRunning(const QUuid &id) const override;
    void cancelServerCheck(const QUuid &id) override;
    void stopAgentSession(const QUuid &id) override;
    void startAgentSessionTerminal(const QUuid &id) override;
    void startAgentSessionTerminal(const QUuid &id, AgentStartOrigin origin) override;
    void markAgentsSeen(const QSet<QUuid> &ids) override;
    int runningAgentCount() const override;
    QSet<QString> runningAgentKinds() const override;
    bool updateAgentSessionId(const QUuid &id, const QString &conversationId, SessionIdSource source) override;
    void markAgentIdle(const QUuid &id) override;
    void updateAgentFolder(const QUuid &id, const QString &cwd) override;
    void refreshAgentLastWorkedAt(const QList<QUuid> &ids) override;
    void detachAgentSessionsFromService(const QUuid &serviceId) override;
    // Follows the agents' own conversation titles from now on; once, and only while attached.
    void startTitleMonitor() override;

private:
    class TerminalBridge;
    void mirror(SessionStore::Field field);
    void mirrorAll();

    Options m_options;
    std::unique_ptr<TerminalBridge> m_terminals;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<AgentSessionTitleMonitor> m_titleMonitor;
    // Ends the mirroring and the background look-ups' hand-back with this object.
    std::unique_ptr<QObject> m_context;
};

} // namespace bramblet
