#pragma once

// Where the keyboard focus of the main window is, told by what the focused pane shows (a service,
// a browser tab or an agent session) and two one-shot requests to a freshly made empty pane (the
// views and panes closed lately are the application state's). Nothing here is saved: a relaunch starts empty. The
// focus fields announce every assignment, also of an unchanged value, because views re-focus on it. GUI thread.

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class NavigationStore : public QObject {
    Q_OBJECT

public:
    explicit NavigationStore(QObject *parent = nullptr);

    std::optional<QUuid> activeProjectId() const { return m_activeProjectId; }
    std::optional<QUuid> activeBrowserSessionId() const { return m_activeBrowserSessionId; }
    std::optional<QUuid> activeAgentSessionId() const { return m_activeAgentSessionId; }
    void setActiveProjectId(std::optional<QUuid> id);
    void setActiveBrowserSessionId(std::optional<QUuid> id);
    // Only through the application's own setter, which also withdraws the idle notice.
    void setActiveAgentSessionId(std::optional<QUuid> id);

    // One-shot requests; the pane whose id matches consumes them.
    std::optional<QUuid> panelAwaitingFocus() const { return m_panelAwaitingFocus; }
    void setPanelAwaitingFocus(std::optional<QUuid> id) { m_panelAwaitingFocus = id; }
    std::optional<QUuid> panelOpeningBrowser() const { return m_panelOpeningBrowser; }
    void setPanelOpeningBrowser(std::optional<QUuid> id) { m_panelOpeningBrowser = id; }
    // True (and the request cleared) when the request names this pane; another pane leaves it.
    bool consumeFocusRequest(const QUuid &panelId);
    bool consumeBrowserRequest(const QUuid &panelId);

signals:
    void activeProjectIdChanged();
    void activeBrowserSessionIdChanged();
    void activeAgentSessionIdChanged();

private:
    std::optional<QUuid> m_activeProjectId;
    std::optional<QUuid> m_activeBrowserSessionId;
    std::optional<QUuid> m_activeAgentSessionId;
    std::optional<QUuid> m_panelAwaitingFocus;
    std::optional<QUuid> m_panelOpeningBrowser;
};

} // namespace bramblet
