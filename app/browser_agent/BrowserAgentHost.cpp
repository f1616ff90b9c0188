/*
 * Builds the agents' browser tools and ties them to the application state and the browser manager.
 * Tool calls enter through run and go to the controller, which works on the world, and the world
 * in turn uses the approval gate and the cookie mirror. In the other direction the browser manager
 * reaches the controller through hooks and a signal. Callbacks can outlive what they refer to, so
 * they hold guarded pointers and test them, and the parts are taken down in the reverse of the
 * order in which they depend on each other.
 */
#include "browser_agent/BrowserAgentHost.h"

#include "browser/BrowserManager.h"
#include "browser_agent/WebEngineAgentPage.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"

#include <QGuiApplication>
#include <QWebEngineProfile>

namespace bramblet {

BrowserAgentHost::BrowserAgentHost(AppState &state, BrowserManager &browsers, BrowserAgentApprovals *gate)
{
    // The callbacks below capture this guard, not the state itself, and test it before reaching a
    // store. Once the state is gone they return defaults or nothing.
    const StateGuard guarded(&state);
    BrowserAgentApprovals::Environment environment;
    environment.settings = [guarded] {
        return guarded ? settingsStoreOf(*guarded).settings().browserAgent : BrowserAgentSettings();
    };
    environment.updateSettings = [writer = AppBrowserAgentWorld::settingsWriter(state)](
                                     const BrowserAgentSettings &settings) { writer(settings); };
    environment.service = [guarded](const QUuid &id) -> std::optional<Service> {
        return guarded ? workspaceStoreOf(*guarded).serviceWithId(id) : std::nullopt;
    };
    // A session without a name, or with a name of blanks only, counts as having no title, so the
    // notification below leaves it out.
    environment.agentSessionTitle = [guarded](const QUuid &id) -> std::optional<QString> {
        if (!guarded) {
            return std::nullopt;
        }
        const auto &sessions = neighboursOf(*guarded).sessions->agentSessions;
        const auto found = sessions.constFind(id);
        if (found == sessions.cend() || !found->name || found->name->trimmed().isEmpty()) {
            return std::nullopt;
        }
        return found->name->trimmed();
    };
    environment.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    // With the window in the background the card is unseen: a desktop notification asks instead.
    environment.notify = [guarded](const BrowserAgentApprovals::Request &request) {
        if (!guarded || !neighboursOf(*guarded).desktop) {
            return;
        }
        // With the title "Fix login" the body reads "Fix login · Open Bramblet to allow or deny.";
        // without a title only the second part remains.
        QStringList body;
        if (request.agentSessionTitle) {
            body.append(*request.agentSessionTitle);
        }
        body.append(QStringLiteral("Open Bramblet to allow or deny."));
        neighboursOf(*guarded).desktop->sendNotification(request.summary(), body.join(QStringLiteral(" \u00b7 ")),
                                                         ServiceHost::inputRequired, request.projectId);
    };
    // A gate passed in stays owned by the caller and keeps its own environment; the one built
    // above is then not used. m_approvals stays empty in that case.
    if (gate == nullptr) {
        m_approvals = std::make_unique<BrowserAgentApprovals>(std::move(environment));
        gate = m_approvals.get();
    }
    m_gate = gate;
    m_world = std::make_unique<AppBrowserAgentWorld>(state, browsers, *m_gate);
    // The cookies are mirrored and pages monitored from when the profile exists: the tools do not
    // start the web engine by being there, only by opening a page.
    const auto watchProfile = [this](QWebEngineProfile *profile) {
        if (m_cookies)
            return;
        m_cookies = std::make_unique<BrowserCookieMirror>(*profile->cookieStore());
        m_world->setCookies(m_cookies.get());
        WebEngineAgentPage::installPageMonitor(*profile);
    };
    if (browsers.hasProfile())
        watchProfile(browsers.profile());
    else
        m_profileWatch = QObject::connect(&browsers, &BrowserManager::profileCreated, &browsers, watchProfile);
    m_controller = std::make_unique<BrowserAgentController>(*m_world);
    // What the browser asks of the tools while pages run. A tab whose page is destroyed takes its
    // activity, logs, dialog records and recording along.
    QPointer<BrowserAgentController> controller(m_controller.get());
    BrowserAgentHooks hooks;
    hooks.isAgentActive = [controller](const QUuid &id) { return controller && controller->isAgentActive(id); };
    hooks.noteBlockedNavigation = [controller](const QUuid &id, const QUrl &url) {
        if (controller) {
            controller->noteBlockedNavigation(id, url);
        }
    };
    hooks.autoAnswerDialog =
        [controller](const QUuid &id, const QString &kind, const QString &message,
                     const std::optional<QString> &defaultText) -> std::optional<BrowserAgentHooks::DialogAnswer> {
        if (!controller) {
            return std::nullopt;
        }
        // The controller and the hooks each have their own DialogAnswer type, so the fields are
        // copied across. An absent answer is passed on as absent, since it means something other
        // than a dismissal.
        const std::optional<BrowserAgentController::DialogAnswer> answer =
            controller->autoAnswerDialog(id, kind, message, defaultText);
        if (!answer) {
            return std::nullopt;
        }
        return BrowserAgentHooks::DialogAnswer{answer->accept, answer->text};
    };
    // Network records and the end of a page come another way: the page monitor's records are
    // taken at each tool call, and the manager's signal below ends a tab's state.
    hooks.isRecording = [controller](const QUuid &id) { return controller && controller->isRecording(id); };
    hooks.isAnyRecording = [controller] { return controller && controller->hasRecordings(); };
    browsers.setAgentHooks(std::move(hooks));
    m_browsers = &browsers;
    // The controller is the connection's context object, so Qt drops the connection when it is
    // destroyed and the raw pointer captured here is not used afterwards.
    QObject::connect(&browsers, &BrowserManager::browserDestroyed, m_controller.get(),
                     [controller = m_controller.get()](const QUuid &id) { controller->forgetBrowserSession(id); });
}

// The incoming calls are cut first: the profile signal, then the hooks, if the manager still
// exists. The controller goes before the world it refers to, and the world before the cookie
// mirror and the gate that it was given.
BrowserAgentHost::~BrowserAgentHost()
{
    QObject::disconnect(m_profileWatch);
    if (m_browsers) {
        m_browsers->setAgentHooks({});
    }
    m_controller.reset();
    m_world.reset();
    m_cookies.reset();
    m_approvals.reset();
}

// The parameters are taken by value so that they live in the coroutine's frame while handleTool is
// awaited.
QCoro::Task<ToolResult> BrowserAgentHost::run(QPointer<BrowserAgentController> controller, QString tool,
                                              QJsonObject arguments, ToolCaller caller)
{
    if (!controller) {
        co_return makeToolErrorResult(QStringLiteral("Bramblet is closing."));
    }
    co_return co_await controller->handleTool(tool, arguments, caller);
}

} // namespace bramblet
