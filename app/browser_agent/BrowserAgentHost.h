#pragma once

// The agents' browser tools of the running program: the approval gate (whose pending requests
// the approval cards show), the world over the application state and the browser manager, and
// the one controller. The shell makes one once the state and the browser manager exist and hands
// its runner to the HTTP API.

#include "browser/BrowserAgentApprovals.h"
#include "browser_agent/AppBrowserAgentWorld.h"
#include "browser_agent/BrowserAgentController.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace bramblet {

class BrowserAgentHost {
public:
    // `gate`: the program's approval gate when another part already made it (the approval cards
    // show its pending requests); else the host makes one of its own.
    BrowserAgentHost(AppState &state, BrowserManager &browsers, BrowserAgentApprovals *gate = nullptr);
    ~BrowserAgentHost();

    BrowserAgentApprovals &approvals() { return *m_gate; }
    BrowserAgentController &controller() { return *m_controller; }

    // Runs one tool call; the controller may be gone when it is awaited (the program's end).
    static QCoro::Task<ToolResult> run(QPointer<BrowserAgentController> controller, QString tool, QJsonObject arguments,
                                       ToolCaller caller);

private:
    std::unique_ptr<BrowserAgentApprovals> m_approvals; // made here when none was given
    BrowserAgentApprovals *m_gate = nullptr;
    std::unique_ptr<BrowserCookieMirror> m_cookies;
    std::unique_ptr<AppBrowserAgentWorld> m_world;
    std::unique_ptr<BrowserAgentController> m_controller;
    QPointer<BrowserManager> m_browsers;
    QMetaObject::Connection m_profileWatch; // until the profile exists
};

} // namespace bramblet
