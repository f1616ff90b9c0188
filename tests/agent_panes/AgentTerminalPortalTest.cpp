// The portal that lends a session's terminal view to a pane: it attaches once its container is in
// a shown window and has a size (retrying until then), hides the view in place while its view is
// inactive, pins it during a divider drag, parks it when it goes unless the selected view still
// shows the session, and has the manager make a missing terminal of a session that should run.

#include "AgentPaneTestSupport.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class AgentPanePortalTest : public AgentPaneFixture {
protected:
    // The sink is set before the agent starts, so no line is missed. Waiting for a process id
    // means that each test begins with a terminal whose program is running.
    void SetUp() override
    {
        AgentPaneFixture::SetUp();
        terminals().traceSink = [this](const QString &line) { trace.append(line); };
        session = startAgent();
        ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
    }

    // The usual state, with the session in the selected view. Tests change single fields of it to
    // bring about one transition at a time.
    AgentTerminalPortal::Inputs inputs(bool active = true) const
    {
        AgentTerminalPortal::Inputs in;
        in.sessionId = session.id;
        in.isLayoutActive = active;
        in.selectedLayoutAgentSessionIds = {session.id};
        return in;
    }

    // A portal in its own shown window.
    AgentTerminalPortal *shownPortal(QWidget &window)
    {
        window.resize(640, 400);
        // The window owns the portal. Tests keep the window as a local variable, so the portal is
        // gone before the fixture is torn down.
        auto *portal = new AgentTerminalPortal(&terminals(), &sessions(), &window);
        portal->setGeometry(0, 0, 640, 400);
        window.show();
        return portal;
    }

    // Splits the wanted line at its first space: an entry must start with the first word and
    // contain the rest anywhere, so other fields may stand between. The match is by substring, so
    // "reason=prepare" also finds "reason=prepareForce", but not "reason=retry:prepare".
    bool traced(const QString &line) const
    {
        for (const QString &entry : trace) {
            if (entry.startsWith(line.section(u' ', 0, 0)) && entry.contains(line.section(u' ', 1)))
                return true;
        }
        return false;
    }

    // Asked afresh each time, because the answer changes: it's null while nothing shows the
    // session, so check that a portal is attached before using it.
    ManagedTerminalView *view() const { return terminals().terminalView(session.id); }

    AgentSession session;
    QStringList trace;
};

TEST_F(AgentPanePortalTest, APortalOutsideAWindowRetriesUntilItIsShown)
{
    QWidget window;
    window.resize(640, 400);
    // Made without a parent and never shown, so it has a size but no window, and the window is the
    // one thing that holds the attach back.
    auto *portal = new AgentTerminalPortal(&terminals(), &sessions());
    portal->resize(640, 400);
    portal->apply(inputs());
    EXPECT_TRUE(traced(QStringLiteral("panelAttachBlocked reason=prepare")));
    EXPECT_TRUE(traced(QStringLiteral("panelRetryScheduled reason=prepare")));
    EXPECT_TRUE(portal->isRetryPending());
    // The retry: prefix tells a later attempt from the first one, which apply() made directly.
    ASSERT_TRUE(waitUntil([&] { return traced(QStringLiteral("panelAttachBlocked reason=retry:prepare")); }))
        << "the retry runs again while the container has no window";
    EXPECT_EQ(view(), nullptr) << "nothing shows the session while the portal has no window";

    // There is no second apply() here, so the pending retry has to finish the attach. The parent
    // is set before show(), since a child added to a window already shown stays hidden.
    portal->setParent(&window);
    portal->setGeometry(0, 0, 640, 400);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return portal->isAttached(); }));
    EXPECT_EQ(view()->parentWidget(), portal);
    EXPECT_TRUE(traced(QStringLiteral("panelAttachConfirmed")));
    EXPECT_TRUE(waitUntil([&] { return !portal->isRetryPending(); }));
    // The view starts 4 pixels in from the left and fills what remains: 640 - 4 = 636 wide, at the
    // full height of 400.
    EXPECT_EQ(view()->geometry(), QRect(4, 0, 636, 400)) << "the leading inset and the rest of the container";
}

TEST_F(AgentPanePortalTest, AZeroWidthContainerAttachesOnceItHasASize)
{
    QWidget window;
    AgentTerminalPortal *portal = shownPortal(window);
    // The window is already shown, so the zero width alone blocks the attach. Giving the portal a
    // width later must be enough, without another apply().
    portal->setGeometry(0, 0, 0, 400);
    portal->apply(inputs());
    EXPECT_FALSE(portal->isAttached());
    EXPECT_TRUE(portal->isRetryPending());
    portal->setGeometry(0, 0, 300, 400);
    ASSERT_TRUE(waitUntil([&] { return portal->isAttached(); }));
    EXPECT_EQ(view()->parentWidget(), portal);
}

TEST_F(AgentPanePortalTest, AnInactiveViewHidesTheTerminalInPlaceAndActivationAttachesAgain)
{
    QWidget window;
    AgentTerminalPortal *portal = shownPortal(window);
    portal->apply(inputs());
    ASSERT_TRUE(waitUntil([&] { return portal->isAttached(); }));
    ASSERT_TRUE(terminals().visibleSessions().contains(session.id));

    // Inactive means hidden but not handed back: the view stays the portal's child, and no retry
    // may be left that would show it again.
    portal->apply(inputs(false));
    EXPECT_FALSE(terminals().visibleSessions().contains(session.id)) << "hidden where it is";
    EXPECT_EQ(view()->parentWidget(), portal);
    EXPECT_FALSE(portal->isRetryPending());
    EXPECT_FALSE(portal->isVisible());

    // Emptied so that the line looked for next can only come from this activation. It's read
    // without waiting, as apply() makes the attempt itself.
    trace.clear();
    portal->apply(inputs(true));
    EXPECT_TRUE(traced(QStringLiteral("panelAttachAttempt reason=layoutActivated")));
    EXPECT_TRUE(waitUntil([&] { return portal->isAttached(); }));
    EXPECT_TRUE(terminals().visibleSessions().contains(session.id));
}

TEST_F(AgentPanePortalTest, ADividerDragPinsAndFreezesTheTerminalUntilItEnds)
{
    QWidget window;
    AgentTerminalPortal *portal = shownPortal(window);
    portal->apply(inputs());
    ASSERT_TRUE(waitUntil([&] { return portal->isAttached(); }));
    const QSize before = view()->size();

    AgentTerminalPortal::Inputs dragging = inputs();
    dragging.isSplitDragging = true;
    portal->apply(dragging);
    EXPECT_TRUE(view()->freezeSizeUpdates());
    portal->setGeometry(0, 0, 400, 300);
    // Lets queued work run first, so that a late re-fit would be caught. The container is now 400
    // by 300 while the view must keep its earlier size.
    StateHarness::settle();
    EXPECT_EQ(view()->size(), before) << "no re-fit during the drag";
    EXPECT_EQ(view()->parentWidget(), portal);

    // A live resize that ends during the drag leaves it pinned.
    portal->liveResizeChanged(true);
    portal->liveResizeChanged(false);
    StateHarness::settle();
    EXPECT_EQ(view()->size(), before);

    trace.clear();
    portal->apply(inputs());
    EXPECT_FALSE(view()->freezeSizeUpdates());
    // The end of a drag may either attach again or find the view still in place and skip that;
    // both count, as long as the pass was a forced one.
    EXPECT_TRUE(traced(QStringLiteral("panelAttachAttempt reason=prepareForce")) ||
                traced(QStringLiteral("panelPrepareSkippedAlreadyAttached force=true")))
        << trace.join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return portal->isAttached(); }));
    // The width is the container's 400 less the 4 pixel inset, so 396.
    EXPECT_EQ(view()->size(), QSize(396, 300)) << "follows the container again";
}

TEST_F(AgentPanePortalTest, APortalThatGoesParksTheTerminalUnlessTheSelectedViewStillShowsIt)
{
    QWidget window;
    window.resize(900, 400);
    auto *first = new AgentTerminalPortal(&terminals(), &sessions(), &window);
    first->setGeometry(0, 0, 440, 400);
    auto *second = new AgentTerminalPortal(&terminals(), &sessions(), &window);
    second->setGeometry(460, 0, 440, 400);
    window.show();
    first->apply(inputs());
    ASSERT_TRUE(waitUntil([&] { return first->isAttached(); }));

    // The pane moved: a new portal takes the view, the old one goes without parking it.
    second->apply(inputs());
    ASSERT_TRUE(waitUntil([&] { return second->isAttached(); }));
    // The first portal no longer holds the view, so its end must neither take the view from the
    // second nor hide the session.
    delete first;
    StateHarness::settle();
    EXPECT_EQ(view()->parentWidget(), second);
    EXPECT_TRUE(terminals().visibleSessions().contains(session.id));

    // Not in the selected view any more: the portal parks it; the shell runs on.
    AgentTerminalPortal::Inputs elsewhere = inputs();
    // Only the selection changes and the layout stays active, so the empty set is what makes the
    // portal park the terminal when it's deleted.
    elsewhere.selectedLayoutAgentSessionIds.clear();
    second->apply(elsewhere);
    // Taken before the portal goes, so that the last check can tell the same process from a
    // restarted one.
    const qint32 pid = *terminals().processId(session.id);
    delete second;
    EXPECT_EQ(view(), nullptr);
    EXPECT_TRUE(terminals().hasTerminal(session.id));
    EXPECT_FALSE(terminals().visibleSessions().contains(session.id));
    EXPECT_EQ(terminals().processId(session.id), std::optional(pid));
}

TEST_F(AgentPanePortalTest, AMissingTerminalOfARunningSessionIsMadeOnceByTheManager)
{
    ASSERT_TRUE(sessions().session(session.id)->wasRunning);
    terminals().destroyTerminal(session.id);
    ASSERT_FALSE(terminals().hasTerminal(session.id));
    int made = 0;
    // Connected before any portal exists, so that the first creation is counted too. Other
    // sessions' terminals add nothing.
    QObject::connect(&terminals(), &AgentTerminalManager::terminalCreated, &terminals(),
                     [&](const QUuid &id) { made += id == session.id; });
    QWidget window;
    AgentTerminalPortal *portal = shownPortal(window);
    portal->apply(inputs());
    // Follows at once, before the event loop is run here, so a request from the first update may
    // still be open.
    portal->apply(inputs());
    ASSERT_TRUE(waitUntil([&] { return terminals().hasTerminal(session.id); }));
    // The wait above ends at the first terminal; this gives a second one time to appear before the
    // count is checked.
    StateHarness::settle();
    EXPECT_EQ(made, 1) << "two updates, one terminal";
    portal->resize(620, 400);
    EXPECT_TRUE(waitUntil([&] { return portal->isAttached(); }));

    // A suspended session stays without a terminal.
    terminals().destroyTerminal(session.id);
    QSet<QUuid> suspended{session.id};
    sessions().setSuspendedAgentSessionIds(suspended);
    portal->apply(inputs());
    // That something doesn't happen can't be waited for, so pending work is run first and the
    // absence checked afterwards.
    StateHarness::settle();
    EXPECT_FALSE(terminals().hasTerminal(session.id));
}

} // namespace
} // namespace bramblet::test
