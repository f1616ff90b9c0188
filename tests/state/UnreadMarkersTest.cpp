// The unread marks of view tabs, workspace tabs and the Focus tab, from the session store's sets
// and the views that show the agents.

#include "ViewOpsFixture.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

struct Marks : ViewOps {
    Service api = makeService("api");
    Workspace w = addWorkspace("w", {api});
    Workspace other = addWorkspace("other");
    Layout plain = view(w.id, project(1, 900), "plain");
    Layout withAgent = view(w.id, tree::h(1, agent(2, 51), project(3, 900)), "agent");
    Layout elsewhere = view(other.id, agent(4, 52), "elsewhere");

    void setIdleBadges(bool on)
    {
        Configuration::Settings settings = state->settings();
        settings.agentIdleBadgesEnabled = on;
        state->updateSettings(settings);
    }
    // view tabs plain, agent, elsewhere; workspace tabs w, other; then Focus: "10110" and so on.
    std::string marks() const
    {
        std::string text;
        for (const Layout &l : {plain, withAgent, elsewhere}) {
            text += state->layoutHasUnread(*state->layoutWithId(l.id)) ? '1' : '0';
        }
        text += ' ';
        text += state->workspaceHasUnread(w.id) ? '1' : '0';
        text += state->workspaceHasUnread(other.id) ? '1' : '0';
        text += ' ';
        text += state->focusHasUnread() ? '1' : '0';
        return text;
    }
};

} // namespace

TEST(UnreadMarks, FollowTheSetsAndTheViewsShowingTheAgents)
{
    struct Case {
        const char *name;
        std::function<void(Marks &)> given;
        const char *expected;
    };
    const QList<Case> cases{
        {"NothingUnread", [](Marks &) {}, "000 00 0"},
        {"AnUnreadView", [](Marks &m) { m.sessions->unreadLayoutIds = {m.plain.id}; }, "100 10 0"},
        {"AnUnreadViewOnFocus",
         [](Marks &m) {
             m.sessions->unreadLayoutIds = {m.plain.id};
             m.state->addLayoutToFocus(m.plain.id);
         },
         "100 10 1"},
        {"AnAgentWithUnreadOutput", [](Marks &m) { m.sessions->unreadAgentSessionIds = {uuid(51)}; }, "010 10 0"},
        {"AnIdleUnseenAgentWithBadgesOn", [](Marks &m) { m.sessions->agentIdleUnseenSessionIds = {uuid(52)}; },
         "001 01 0"},
        {"AnIdleUnseenAgentWithBadgesOff",
         [](Marks &m) {
             m.setIdleBadges(false);
             m.sessions->agentIdleUnseenSessionIds = {uuid(52)};
         },
         "000 00 0"},
        // Shown in no view, started for a service of w: only w's tab.
        {"AnUnshownAgentOfAService",
         [](Marks &m) {
             m.addAgent(60, std::nullopt, m.api.id);
             m.sessions->unreadAgentSessionIds = {uuid(60)};
             m.state->addLayoutToFocus(m.plain.id);
         },
         "000 10 0"},
        // The same agent shown in a view of the other workspace counts there only.
        {"AnAgentOfAServiceShownElsewhere",
         [](Marks &m) {
             m.addAgent(52, std::nullopt, m.api.id);
             m.sessions->unreadAgentSessionIds = {uuid(52)};
         },
         "001 01 0"},
        {"AFocusViewWithAnUnreadAgent",
         [](Marks &m) {
             m.sessions->unreadAgentSessionIds = {uuid(52)};
             m.state->addLayoutToFocus(m.elsewhere.id);
         },
         "001 01 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Marks m;
        c.given(m);
        EXPECT_EQ(m.marks(), c.expected);
    }
}

TEST(UnreadMarks, TheIdleBadgeSettingIsReadFromTheStoredSettings)
{
    Marks m;
    m.sessions->agentIdleUnseenSessionIds = {uuid(51)};
    EXPECT_TRUE(m.state->attentionAgentSessionIds().contains(uuid(51)));
    m.setIdleBadges(false);
    EXPECT_FALSE(m.state->configManager().configuration().settings.agentIdleBadgesEnabled);
    EXPECT_TRUE(m.state->attentionAgentSessionIds().isEmpty());
}

TEST(UnreadMarks, AWorkspaceIdOfNoWorkspaceStillCountsItsViews)
{
    Marks m;
    const QUuid gone = QUuid::createUuid();
    const Layout orphan = m.view(gone, agent(1, 53));
    m.sessions->unreadLayoutIds = {orphan.id};
    EXPECT_TRUE(m.state->workspaceHasUnread(gone));
    m.sessions->unreadLayoutIds.clear();
    m.sessions->unreadAgentSessionIds = {uuid(53)};
    EXPECT_TRUE(m.state->workspaceHasUnread(gone));
    EXPECT_EQ(m.state->agentSessionIdsOfWorkspace(gone), QSet<QUuid>{uuid(53)});
}
