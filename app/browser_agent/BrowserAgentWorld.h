#pragma once

// What the agents' browser tools read and change outside themselves: the views and workspaces,
// the tabs and agent sessions of the session store, the settings, the tab operations of the
// application state, the live pages and the approval gate. The program fills it from the
// application state and the browser manager (AppBrowserAgentWorld); tests fill it with plain
// lists and fake pages. Every call reads the current state; nothing is cached between calls.

#include "model/AgentSession.h"
#include "model/BrowserAgentSettings.h"
#include "model/BrowserDevicePreset.h"
#include "model/BrowserSession.h"
#include "model/GuideTask.h"
#include "model/Layout.h"
#include "model/Project.h"
#include "model/Workspace.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

namespace bramblet {

class BrowserAgentApprovals;
class BrowserAgentPage;
class BrowserCookieMirror;
class BrowserRecorder;

class BrowserAgentWorld {
public:
    virtual ~BrowserAgentWorld();

    virtual BrowserAgentSettings settings() const = 0;
    virtual QList<Layout> layouts() const = 0;
    virtual QList<Workspace> workspaces() const = 0;
    virtual std::optional<QUuid> selectedLayoutId() const = 0;
    // The focused browser tab.
    virtual std::optional<QUuid> activeBrowserSessionId() const = 0;
    virtual QMap<QUuid, BrowserSession> browserSessions() const = 0;
    virtual QMap<QUuid, AgentSession> agentSessions() const = 0;
    // The name of the agent program that runs the session (its harness), for approval cards.
    virtual QString agentProgramName(const AgentSession &session) const = 0;
    // The workspace's project folder that holds the path (worktrees included).
    virtual std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const = 0;
    // The service of the workspace with a link to the address's host and port.
    virtual std::optional<QUuid> serviceWithLinkFor(const QUrl &url, const QUuid &workspaceId) const = 0;

    // The tab's live page; null when it has none.
    virtual BrowserAgentPage *page(const QUuid &sessionId) = 0;
    // Wakes a tab that has no live page, making it anew.
    virtual void startBrowserSession(const QUuid &sessionId) = 0;

    virtual void activateBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId) = 0;
    virtual void closeBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId) = 0;
    // A new tab for the address in the view: appended to the pane `panelId` (and made its front
    // tab) when that is a browser pane of the view, else in a new browser pane of the view.
    virtual QUuid openTab(const QUrl &url, const std::optional<QUuid> &serviceId, const QUuid &layoutId,
                          const std::optional<QUuid> &panelId) = 0;
    virtual void setActiveBrowserSessionId(const QUuid &sessionId) = 0;

    virtual void completeGuideTask(GuideTask::Value task) = 0;
    virtual BrowserAgentApprovals *approvals() = 0;
    // The tab's device emulation as the pane shows it; none: the desktop page at the pane's size.
    virtual std::optional<BrowserDeviceEmulationState> deviceEmulation(const QUuid &sessionId) const = 0;
    virtual void setDeviceEmulation(const QUuid &sessionId,
                                    const std::optional<BrowserDeviceEmulationState> &state) = 0;
    // The profile's cookies; null when there is no cookie store.
    virtual BrowserCookieMirror *cookies() { return nullptr; }
    // Recording the tab's view: why it cannot be recorded now (none: it can), and the start of a
    // recording, or why it did not start. Without a view on screen neither works.
    virtual std::optional<QString> checkCanRecord(const QUuid &sessionId);
    virtual std::variant<std::shared_ptr<BrowserRecorder>, QString> startRecording(const QUuid &sessionId);
    // An agent took a screenshot of the tab (the pane flashes it when the user wants that).
    virtual void screenshotTaken(const QUuid &) {}
    // The console tool's "clear": the tab's console history kept for the program (what the
    // inspector sends and the API reads) is emptied too.
    virtual void clearConsole(const QUuid &) {}
};

} // namespace bramblet
