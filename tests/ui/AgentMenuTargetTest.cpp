// Which agent an open menu's highlighted screenshot entry points at: real menus on screen, the
// pointer moved over their entries, the answer read as an agent pane reads it.

#include "ui/AgentMenuTarget.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct MenuTargetRig {
    QList<AgentMenuTarget::Candidate> agents{{QUuid::createUuid(), QStringLiteral("Claude")},
                                             {QUuid::createUuid(), QStringLiteral("Codex")}};
    int announcements = 0;
    QMetaObject::Connection counting;
    MenuTargetRig()
    {
        AgentMenuTarget::shared().setCandidates([this] { return agents; });
        counting = QObject::connect(&AgentMenuTarget::shared(), &AgentMenuTarget::agentSessionIdChanged,
                                    [this] { ++announcements; });
    }
    ~MenuTargetRig()
    {
        QObject::disconnect(counting);
        AgentMenuTarget::shared().setCandidates({});
    }
};

// Moves the pointer onto the entry, as a person does; the menu highlights it.
void pointAt(QMenu &menu, QAction *entry)
{
    const QPoint centre = menu.actionGeometry(entry).center();
    QTest::mouseMove(&menu, centre);
    ASSERT_TRUE(waitUntil([&] { return menu.activeAction() == entry; })) << entry->text().toStdString();
}

std::optional<QUuid> pointedAgent()
{
    return AgentMenuTarget::shared().agentSessionId();
}

} // namespace

// The submenu of several agents: the highlighted name is the agent, counted without separators and
// hidden entries; other entries and a closed menu point at nobody.
TEST(AgentMenuTarget, SubmenuEntryPointsAtItsAgentWhileTheMenuIsOpen)
{
    MenuTargetRig rig;
    auto menu = std::make_unique<QMenu>();
    QAction *reload = menu->addAction(QStringLiteral("Reload"));
    QMenu *agents = menu->addMenu(QString::fromLatin1(AgentMenuTarget::submenuTitle));
    agents->addAction(QStringLiteral("Claude"));
    agents->addSeparator();
    agents->addAction(QStringLiteral("Hidden"))->setVisible(false);
    QAction *second = agents->addAction(QStringLiteral("Codex"));
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_EQ(AgentMenuTarget::shared().trackedMenu(), menu.get());

    pointAt(*menu, reload);
    runPostedEvents();
    EXPECT_EQ(pointedAgent(), std::nullopt);
    pointAt(*menu, agents->menuAction());
    ASSERT_TRUE(waitUntil([&] { return agents->isVisible(); }));
    // The submenu's own showing does not take over the watch.
    EXPECT_EQ(AgentMenuTarget::shared().trackedMenu(), menu.get());
    pointAt(*agents, second);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.agents.at(1).id; }));

    // The agents changed while the menu was open: the positions no longer say who is meant.
    rig.agents.removeLast();
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == std::nullopt; }));
    rig.agents.append({QUuid::createUuid(), QStringLiteral("Codex")});
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.agents.at(1).id; }));

    const int before = rig.announcements;
    menu->close();
    EXPECT_EQ(pointedAgent(), std::nullopt);
    EXPECT_EQ(AgentMenuTarget::shared().trackedMenu(), nullptr);
    EXPECT_EQ(rig.announcements, before + 1);
}

// One agent: the single "Send Screenshot to <name>" entry points at it, and only while that name
// is the one agent's; a menu deleted while open ends the watch.
TEST(AgentMenuTarget, SingleEntryNamesTheOneAgent)
{
    MenuTargetRig rig;
    rig.agents.removeLast();
    auto menu = std::make_unique<QMenu>();
    QAction *entry = menu->addAction(QString::fromLatin1(AgentMenuTarget::entryPrefix) + QStringLiteral("Claude"));
    QAction *other = menu->addAction(QString::fromLatin1(AgentMenuTarget::entryPrefix) + QStringLiteral("Codex"));
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    pointAt(*menu, entry);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.agents.first().id; }));
    pointAt(*menu, other);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == std::nullopt; }));
    pointAt(*menu, entry);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.agents.first().id; }));
    // With two agents a plain entry names nobody: they are reached through the submenu.
    rig.agents.append({QUuid::createUuid(), QStringLiteral("Codex")});
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == std::nullopt; }));
    rig.agents.removeLast();
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.agents.first().id; }));

    menu.reset();
    ASSERT_TRUE(waitUntil([&] { return !AgentMenuTarget::shared().trackedMenu() && pointedAgent() == std::nullopt; }));

    // The next menu is watched again.
    QMenu next;
    QAction *again = next.addAction(QString::fromLatin1(AgentMenuTarget::entryPrefix) + QStringLiteral("Claude"));
    next.popup(QPoint(120, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    pointAt(next, again);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.agents.first().id; }));
    next.close();
    EXPECT_EQ(pointedAgent(), std::nullopt);
}
