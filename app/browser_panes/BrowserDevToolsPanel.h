#pragma once

// The inspector panel beside a tab's page: a header row with the title "Inspector", a status text
// that shows for three seconds, the "Send to agent" menu and a close button, over the view that
// shows the tab's developer tools. A browser pane and the floating window of a browser pane show
// the same panel; the tools themselves belong to the tab and move into whichever panel is shown.
//
// "Send to agent" pastes one kind of context from the page (console errors and warnings, recent
// console output, failed requests, the selected element) into the prompt of a running agent,
// unsubmitted.

#include "browser/BrowserDevToolsSession.h"
#include "model/BrowserDevicePreset.h"
#include "ui/ThemeFill.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPropertyAnimation;

namespace bramblet {

class BrowserDevToolsHost;
class BrowserManager;
class Theme;

// What the inspector of one tab reaches beyond the browser manager.
struct BrowserInspectorServices {
    // The stored width (the open flag is the manager's: BrowserManager::isInspectorOpen); unset:
    // no inspector is offered.
    std::function<BrowserInspectorPanelState()> state;
    std::function<void(double width)> setWidth;
    // The running agents "Send to agent" offers (id, name; oldest first) and the paste into one of
    // them (false: it has no terminal).
    std::function<QList<std::pair<QUuid, QString>>()> agents;
    std::function<bool(const QUuid &agentId, const QString &text)> pasteToAgent;
    // The tab's address, named in what is pasted; unset: the page's own.
    std::function<QString()> address;
    // Calls `changed` while `receiver` lives whenever the stored state changes; unset: the owner
    // refreshes the inspector itself.
    std::function<void(QObject *receiver, std::function<void()> changed)> onChanged;
};

class BrowserDevToolsPanel : public ThemeFill {
    Q_OBJECT
public:
    static constexpr int headerHeight = 28;

    BrowserDevToolsPanel(Theme &theme, BrowserManager &manager, const QUuid &sessionId,
                         BrowserInspectorServices services, QWidget *parent = nullptr);

    QUuid sessionId() const { return m_sessionId; }
    // The view of the tab's tools; it holds them while the panel is shown.
    BrowserDevToolsHost *view() const { return m_view; }
    // Shows these tools (the tab's) in the panel, in the theme's look.
    void bind(BrowserDevToolsSession *tools);

    std::optional<QString> context(const QString &kind) const;
    // Pastes that context into the agent; the status says what happened.
    void sendContext(const QString &kind, const QUuid &agentId, const QString &agentName);
    QString status() const;
    QMenu *buildSendMenu(QWidget *parent);

    // The script that gives the engine's developer tools the theme's colours, and the look the
    // tools take from the theme.
    static QString themeScript(const Theme &theme);
    static BrowserDevToolsSession::Look look(const Theme &theme);

private:
    void showStatus(const QString &text);
    QString address() const;

    Theme &m_theme;
    QPointer<BrowserManager> m_manager;
    QUuid m_sessionId;
    BrowserInspectorServices m_services;
    // Shown for three seconds, fading in and out (ease-out, 0.2 s).
    void fadeStatus(qreal to, std::function<void()> done = {});

    QLabel *m_status = nullptr;
    QGraphicsOpacityEffect *m_statusOpacity = nullptr;
    QPointer<QPropertyAnimation> m_statusFade;
    BrowserDevToolsHost *m_view = nullptr;
    int m_statusToken = 0;
};

} // namespace bramblet
