// The program's own approval gate, as the browser tools' host makes it over a real application
// state: a request while the window is in the background reaches the desktop as a notification.

#include "browser_agent/BrowserAgentHost.h"
#include "StateHarness.h"
#include "browser/BrowserManager.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One notification as the desktop received it. The test compares these four values with the
// pending request after the call has returned.
struct Posted {
    QString title;
    QString body;
    ServiceHost::NotificationKind kind;
    std::optional<QUuid> serviceId;
};

// Overrides only sendNotification, appending each call in order, so the size of the list is the
// number of notifications sent.
struct NotifyingDesktop : RecordingDesktop {
    QList<Posted> posted;
    void sendNotification(const QString &title, const QString &body, ServiceHost::NotificationKind kind,
                          const std::optional<QUuid> &serviceId) override
    {
        posted.append({title, body, kind, serviceId});
    }
};

} // namespace

TEST(BrowserAgentHostTest, ARequestInTheBackgroundIsPostedToTheDesktop)
{
    // A focused window would make this another case than the one under test, so the test stops
    // here instead of failing later on an empty list.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive) << "no window of the tests has the focus";
    StateHarness h;
    auto desktop = std::make_shared<NotifyingDesktop>();
    // Set before make() builds the state. The local pointer keeps the recorder's own type, through
    // which the posted list is read.
    h.desktop = desktop;
    AppState &state = h.make();
    h.load();
    StateHarness::settle();
    Service web = makeService(QStringLiteral("web"));
    state.addWorkspace(makeWorkspace(QStringLiteral("Alpha"), {web}));
    AgentSession agent;
    agent.id = QUuid::createUuid();
    // The spaces at both ends are deliberate: the body expected below holds the name without them.
    agent.name = QStringLiteral("  Fix the login form ");
    h.sessions->agentSessions.insert(agent.id, agent);
    const QList<Posted> *posted = &desktop->posted;

    BrowserManager::Hooks browserHooks;
    BrowserManager browsers(std::move(browserHooks));
    BrowserAgentHost host(state, browsers);
    BrowserAgentApprovals::Call call;
    call.groups = {BrowserAgentSettings::ActionGroup::navigate};
    call.url = QUrl(QStringLiteral("https://example.com/login"));
    call.detail = QStringLiteral("Open https://example.com/login");
    call.agentSessionId = agent.id;
    call.agentName = QStringLiteral("Claude Code");
    // The service's id goes in as the project id and is expected back as the notification's
    // serviceId.
    call.projectId = web.id;
    std::optional<BrowserAgentApprovals::Outcome> outcome;
    host.approvals().requestApproval(call, [&outcome](BrowserAgentApprovals::Outcome answer) { outcome = answer; });

    ASSERT_EQ(posted->size(), 1);
    const BrowserAgentApprovals::Request request = host.approvals().pending().value(0);
    EXPECT_EQ(posted->at(0).title, request.summary());
    EXPECT_EQ(posted->at(0).body, QStringLiteral("Fix the login form · Open Bramblet to allow or deny."));
    EXPECT_EQ(posted->at(0).kind, ServiceHost::inputRequired);
    EXPECT_EQ(posted->at(0).serviceId, std::optional<QUuid>(web.id));
    // Posting the notification does not answer the request: the callback has not run and the
    // request is still pending.
    EXPECT_FALSE(outcome.has_value());
}
