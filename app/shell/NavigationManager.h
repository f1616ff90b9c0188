#pragma once

// Brings what a notification or another page names into view: a service, a log line, an agent
// session, a job review, a quick-command run, or a link opened in a browser pane already showing the
// same server. It owns no model data: it changes the selection through the state's selection
// setters (whose observers switch the view) and the focus through the navigation store, and waits
// for a switched view where it must (one event-loop turn, 0.3 s, or focus retries 50 ms apart).
// Pane edits the state does not offer yet (expanding, restoring a minimized pane, activating a
// tab, the file drawer's runs, the job pages) are hooks with quiet defaults. GUI thread only.

#include "config/TimerSource.h"
#include "model/Layout.h"
#include "shell/NavigationStore.h"
#include "shell/NotificationManager.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace bramblet {

class AppState;

class NavigationManager : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds notificationWakeSuppressionInterval{750};
    static constexpr std::chrono::milliseconds pendingLogEntryDelay{300};
    static constexpr int focusAttempts = 10;
    static constexpr std::chrono::milliseconds focusRetryDelay{50};

    struct Hooks {
        // Brings the application in front and the main window to the front.
        std::function<void()> bringApplicationForward;
        std::function<void(const QUuid &layoutId, const QUuid &panelId)> expandPanel;
        std::function<void(const QUuid &layoutId, const QUuid &panelId, bool minimized)> setPanelMinimized;
        std::function<void(const QUuid &layoutId, const QUuid &panelId, const QUuid &tabId)> activateBrowserTab;
        std::function<void(const QUuid &sessionId)> parkWebView;
        std::function<void()> deactivateFileDrawer;
        // The file drawer's quick-command run of a service; true when one was shown.
        std::function<bool(const QUuid &serviceId)> showQuickCommandRun;
        std::function<void(const QUuid &jobId, std::optional<QUuid> runId)> showJobInDashboard;
        std::function<void(const QUuid &jobId)> presentJobReview;
    };

    struct Options {
        std::shared_ptr<TimerSource> timers; // null: the event loop's timers
        std::function<QDateTime()> now;      // null: the wall clock
        Hooks hooks;
    };

    NavigationManager(AppState &state, NavigationStore &navigation, Options options = {}, QObject *parent = nullptr);
    ~NavigationManager() override;

    // Read by the pane portals: until then they ignore activation and key-window events.
    QDateTime suppressWakeObserversUntil() const { return m_suppressWakeObserversUntil; }
    std::optional<QUuid> pendingLogEntryId() const { return m_pendingLogEntryId; }
    std::optional<QUuid> pendingProjectId() const { return m_pendingProjectId; }

    // Services and log lines.
    void revealService(const QUuid &serviceId);
    void navigateToService(const QUuid &serviceId);
    void navigateToLogEntry(const QUuid &serviceId, const QUuid &entryId);
    void clearPendingNavigation();
    void openJobReview(const QUuid &jobId);
    void showQuickCommandRun(const QUuid &serviceId);
    void suppressWakeObservers(const QString &reason);
    void bringMainWindowToFront();
    std::optional<Layout> mostRecentLayout(const QList<Layout> &layouts) const;
    bool layoutShowingService(const Layout &layout, const QUuid &serviceId) const;
    void focusServicePane(const QUuid &serviceId, const QUuid &layoutId);

    // Agent sessions.
    void navigateToAgentSession(const QUuid &sessionId, std::optional<QUuid> serviceId);
    void revealAgentSession(const QUuid &sessionId);
    void revealAgentPanel(const QUuid &sessionId, const QUuid &layoutId);
    void focusAgentSessionFromNotification(const QUuid &sessionId, const QUuid &layoutId, int attempts = focusAttempts,
                                           std::chrono::milliseconds delay = focusRetryDelay);

    // Links in a browser pane of the same server.
    bool openInSameServerTab(const QUrl &link);
    std::optional<QUuid> browserPanelOnServer(const Layout &layout, const QString &key) const;
    bool panelShowsServerOrigin(const LayoutNode::PanelNode &panel, const QString &key) const;
    void openURLInBrowserPanel(const QUrl &link, const QUuid &panelId, const QUuid &layoutId);

signals:
    void pendingNavigationChanged();

private:
    QDateTime now() const;
    void bringForward();
    void breadcrumb(const QString &level, const QString &message, const QMap<QString, QString> &data = {});
    std::optional<QUuid> workspaceHoldingService(const QUuid &serviceId) const;
    void setPending(const QUuid &serviceId, const QUuid &entryId);
    void setPendingLater(const QUuid &serviceId, const QUuid &entryId);
    void expandAndRestore(const QUuid &layoutId, const QUuid &panelId);
    void focusAttempt(const QUuid &sessionId, const QUuid &layoutId, int attempt, int attempts,
                      std::chrono::milliseconds delay);
    void later(std::function<void()> work);

    AppState &m_state;
    NavigationStore &m_navigation;
    Options m_options;
    QDateTime m_suppressWakeObserversUntil;
    std::optional<QUuid> m_pendingLogEntryId;
    std::optional<QUuid> m_pendingProjectId;
    void startTimer(std::chrono::milliseconds delay, std::function<void()> fired);

    std::map<quint64, std::unique_ptr<PendingTimer>> m_timers;
    quint64 m_nextTimer = 0;
};

// The routes of notification clicks through a navigation manager and the job pages.
class NavigationRoutes : public NotificationRoutes {
public:
    explicit NavigationRoutes(NavigationManager &navigation, NavigationManager::Hooks hooks = {},
                              std::function<void(const QUuid &)> setJobsFocusId = {},
                              std::function<void(const QUuid &, const QUuid &, const QDateTime &)> snoozeItem = {})
        : m_navigation(&navigation)
        , m_hooks(std::move(hooks))
        , m_setJobsFocusId(std::move(setJobsFocusId))
        , m_snoozeItem(std::move(snoozeItem))
    {}
    void navigateToLogEntry(const QUuid &s, const QUuid &e) override;
    void navigateToService(const QUuid &s) override;
    void navigateToAgentSession(const QUuid &s, std::optional<QUuid> p) override;
    void showQuickCommandRun(const QUuid &s) override;
    void openJobReview(const QUuid &j) override;
    void bringApplicationForward() override;
    void showJobInDashboard(const QUuid &j, std::optional<QUuid> r) override;
    void setJobsFocusId(const QUuid &i) override;
    void snoozeItem(const QUuid &j, const QUuid &i, const QDateTime &until) override;

private:
    QPointer<NavigationManager> m_navigation;
    NavigationManager::Hooks m_hooks;
    std::function<void(const QUuid &)> m_setJobsFocusId;
    std::function<void(const QUuid &, const QUuid &, const QDateTime &)> m_snoozeItem;
};

} // namespace bramblet
