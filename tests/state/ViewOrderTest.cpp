// Which views count as active and in what order they became so, the view tab order built on it,
// the colour a view is drawn with, the one-time clean-up of automatic view colours, and the sort
// of views by their order.

#include "ViewOpsFixture.h"
#include "state/LayoutStore.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

struct Activity : ViewOps {
    Service web = makeService("web");
    Service db = makeService("db");
    Service noCommand = makeService("notes", QString());
    Workspace w = addWorkspace("w", {web, db, noCommand});

    void setState(const Service &service, ProcessState state) { this->state->viewModel(service.id)->setState(state); }
    bool active(const LayoutNode &root)
    {
        const Layout l = view(w.id, root);
        return state->isLayoutActive(l);
    }
    QString order(const QList<Layout> &views) const
    {
        QString text;
        for (const QUuid &id : state->layoutActivationOrder()) {
            for (const Layout &l : views) {
                if (l.id == id) {
                    text += l.name;
                }
            }
        }
        return text;
    }
};

} // namespace

TEST(ViewActivity, WhatMakesAViewActive)
{
    struct Case {
        const char *name;
        std::function<LayoutNode(Activity &)> given;
        bool active;
    };
    const auto service = [](const Service &s, int id) {
        return LayoutNode::panel(uuid(id), PanelContent::project(s.id));
    };
    const QList<Case> cases{
        {"OnlyAStoppedService", [&](Activity &a) { return service(a.web, 1); }, false},
        {"AStartingService",
         [&](Activity &a) {
             a.setState(a.web, ProcessState::starting);
             return service(a.web, 1);
         },
         true},
        {"OneRunningOneStopped",
         [&](Activity &a) {
             a.setState(a.web, ProcessState::running);
             return h(1, service(a.web, 2), service(a.db, 3));
         },
         false},
        {"OneRunningOneStoppedAndARunningAgent",
         [&](Activity &a) {
             a.setState(a.web, ProcessState::running);
             return h(1, service(a.web, 2), h(4, service(a.db, 3), agent(5, 51)));
         },
         true},
        {"ACrashedService",
         [&](Activity &a) {
             a.setState(a.web, ProcessState::crashed);
             return service(a.web, 1);
         },
         true},
        {"AStoppingService",
         [&](Activity &a) {
             a.setState(a.web, ProcessState::stopping);
             return service(a.web, 1);
         },
         false},
        {"AStoppedServiceBeingRestarted",
         [&](Activity &a) {
             a.state->setRestarting(a.web.id, true);
             return service(a.web, 1);
         },
         true},
        {"AServiceWithoutCommandIsIgnored",
         [&](Activity &a) {
             a.setState(a.web, ProcessState::running);
             return h(1, service(a.web, 2), service(a.noCommand, 3));
         },
         true},
        {"OnlyAServiceWithoutCommand", [&](Activity &a) { return service(a.noCommand, 1); }, false},
        {"NoPanesOfAnyKind", [](Activity &) { return project(1, 999); }, false},
        {"AnExitedAgent",
         [](Activity &a) {
             a.sessions->exitedAgentSessions = {uuid(51)};
             return agent(1, 51);
         },
         false},
        {"ASleepingTabAndAnAwakeOne",
         [](Activity &a) {
             a.sessions->stoppedBrowserSessions = {uuid(71)};
             return browser(1, {71, 72});
         },
         true},
        {"OnlySleepingTabs",
         [](Activity &a) {
             a.sessions->stoppedBrowserSessions = {uuid(71)};
             return browser(1, {71});
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Activity a;
        const LayoutNode root = c.given(a);
        EXPECT_EQ(a.active(root), c.active);
    }
}

TEST(ViewActivity, NewlyActiveViewsGoToTheEndAndOnlyChangesArePublished)
{
    Activity a;
    const Layout va = a.view(a.w.id, agent(1, 51), "A");
    const Layout vb = a.view(a.w.id, agent(1, 52), "B");
    const Layout vc = a.view(a.w.id, agent(1, 53), "C");
    const QList<Layout> views{va, vb, vc};
    a.sessions->exitedAgentSessions = {uuid(51), uuid(52), uuid(53)};
    a.state->updateLayoutActivationOrder();
    ASSERT_EQ(a.order(views), "");
    QSignalSpy published(&a.state->layoutStore(), &LayoutStore::layoutActivationOrderChanged);

    a.sessions->exitedAgentSessions.remove(uuid(53));
    a.state->updateLayoutActivationOrder();
    a.sessions->exitedAgentSessions.remove(uuid(51));
    a.state->updateLayoutActivationOrder();
    EXPECT_EQ(a.order(views), "CA");
    a.sessions->exitedAgentSessions.remove(uuid(52));
    a.state->updateLayoutActivationOrder();
    EXPECT_EQ(a.order(views), "CAB");
    a.sessions->exitedAgentSessions.insert(uuid(51));
    a.state->updateLayoutActivationOrder();
    EXPECT_EQ(a.order(views), "CB");
    EXPECT_EQ(published.size(), 4);
    a.state->updateLayoutActivationOrder();
    EXPECT_EQ(published.size(), 4) << "an unchanged order is not published";

    // The session store's notice brings the update on the next turn.
    a.sessions->exitedAgentSessions.remove(uuid(51));
    a.state->sessionRunStatesChanged();
    ASSERT_TRUE(waitUntil([&] { return a.order(views) == "CBA"; }));
}

TEST(ViewTabOrder, ActiveViewsFirstOnlyWhenCollapsingInactiveViews)
{
    Activity a;
    const Layout va = a.view(a.w.id, agent(1, 51), "A");
    const Layout vb = a.view(a.w.id, agent(1, 52), "B");
    const Layout vc = a.view(a.w.id, agent(1, 53), "C");
    a.sessions->exitedAgentSessions = {uuid(51), uuid(53)};
    a.state->addLayoutToFocus(vc.id);
    a.state->addLayoutToFocus(vb.id);
    a.state->addLayoutToFocus(va.id);
    a.state->updateLayoutActivationOrder();
    const auto names = [](const QList<Layout> &views) {
        QString text;
        for (const Layout &l : views) {
            text += l.name;
        }
        return text;
    };
    EXPECT_EQ(names(a.state->layoutsForTabBar(a.w.id)), "BAC");
    EXPECT_EQ(names(a.state->layoutsForTabBar(AppState::focusWorkspaceId)), "BCA");

    Configuration::Settings settings = a.state->settings();
    settings.collapseInactiveViews = false;
    a.state->updateSettings(settings);
    EXPECT_EQ(names(a.state->layoutsForTabBar(a.w.id)), "ABC");
    EXPECT_EQ(names(a.state->layoutsForTabBar(AppState::focusWorkspaceId)), "CBA");
}

// ---- Colours and order --------------------------------------------------------------------------

TEST(ViewColors, DrawnColour)
{
    ViewOps f;
    Workspace w = makeWorkspace("w");
    w.color = QStringLiteral("ff8800");
    f.state->addWorkspace(w);
    const auto coloured = [&](const QUuid &workspaceId, std::optional<QString> color) {
        Layout l = makeLayout("v", workspaceId, {});
        l.color = std::move(color);
        return f.state->colorOfLayout(l);
    };
    EXPECT_EQ(coloured(w.id, std::nullopt), "ff8800");
    EXPECT_EQ(coloured(w.id, QStringLiteral("123456")), "123456");
    EXPECT_EQ(coloured(w.id, QString()), "") << "an empty colour of its own is kept";
    EXPECT_EQ(coloured(AppState::focusWorkspaceId, std::nullopt), "7C93FF");
    EXPECT_EQ(coloured(AppState::focusWorkspaceId, QStringLiteral("00ff00")), "00ff00");
    EXPECT_EQ(coloured(QUuid::createUuid(), std::nullopt), "667eea");
}

TEST(ViewColors, TheCleanUpClearsOnlyAutomaticColoursOnce)
{
    ViewOps f;
    Workspace w = makeWorkspace("w");
    w.color = QStringLiteral("ff8800");
    f.state->addWorkspace(w);
    struct Seeded {
        const char *name;
        QUuid workspaceId;
        std::optional<QString> color;
        std::optional<QString> expected;
    };
    const QList<Seeded> seeded{
        {"fallback", w.id, QStringLiteral("667eea"), std::nullopt},
        {"fallbackOfAMissingWorkspace", QUuid::createUuid(), QStringLiteral("667eea"), std::nullopt},
        {"fallbackInOtherCase", w.id, QStringLiteral("667EEA"), QStringLiteral("667EEA")},
        {"workspaceColour", w.id, QStringLiteral("ff8800"), std::nullopt},
        {"workspaceColourInOtherCase", w.id, QStringLiteral("FF8800"), QStringLiteral("FF8800")},
        {"ownColour", w.id, QStringLiteral("00aa00"), QStringLiteral("00aa00")},
        {"none", w.id, std::nullopt, std::nullopt},
    };
    QList<QUuid> ids;
    for (const Seeded &s : seeded) {
        Layout l = makeLayout(s.name, s.workspaceId, {});
        l.color = s.color;
        f.state->addLayout(l);
        ids.append(l.id);
    }
    // The load ran it once on an empty profile; this user has not had it yet.
    f.h.defaults.remove("didClearAutoPickedViewColors");
    f.state->clearAutoPickedLayoutColors();
    for (qsizetype i = 0; i < seeded.size(); ++i) {
        SCOPED_TRACE(seeded[i].name);
        EXPECT_EQ(f.state->layoutWithId(ids[i])->color, seeded[i].expected);
        EXPECT_EQ(f.storedLayout(ids[i])->color, seeded[i].expected);
    }
    EXPECT_TRUE(f.h.defaults.value("didClearAutoPickedViewColors").toBool());

    // Never again: a colour that would qualify now stays.
    Layout later = makeLayout("later", w.id, {});
    later.color = QStringLiteral("667eea");
    f.state->addLayout(later);
    f.state->clearAutoPickedLayoutColors();
    EXPECT_EQ(f.state->layoutWithId(later.id)->color, QStringLiteral("667eea"));
}

TEST(ViewColors, NothingToClearStillSetsTheFlag)
{
    ViewOps f;
    ASSERT_TRUE(f.h.defaults.value("didClearAutoPickedViewColors").toBool()) << "the load ran it once";
    f.h.defaults.remove("didClearAutoPickedViewColors");
    f.state->clearAutoPickedLayoutColors();
    EXPECT_TRUE(f.h.defaults.value("didClearAutoPickedViewColors").toBool());
}

TEST(ViewOrder, SortIsStableBySignedOrder)
{
    QList<Layout> views;
    for (const auto &[name, order] :
         QList<std::pair<const char *, qint64>>{{"A", 2}, {"x", 0}, {"B", 2}, {"y", 1}, {"z", -3}}) {
        views.append(makeLayout(name, QUuid(), {}, order));
    }
    sortLayouts(views);
    QString text;
    for (const Layout &l : views) {
        text += l.name;
    }
    EXPECT_EQ(text, "zxyAB");
}
