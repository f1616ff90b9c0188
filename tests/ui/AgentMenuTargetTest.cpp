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
    QUuid claude = QUuid::createUuid();
    QUuid codex = QUuid::createUuid();
    int announcements = 0;
    QMetaObject::Connection counting;
    MenuTargetRig()
    {
        counting = QObject::connect(&AgentMenuTarget::shared(), &AgentMenuTarget::agentSessionIdChanged,
                                    [this] { ++announcements; });
    }
    ~MenuTargetRig() { QObject::disconnect(counting); }
};

QAction *addAgentEntry(QMenu &menu, const QString &text, const QUuid &agent)
{
    QAction *entry = menu.addAction(text);
    AgentMenuTarget::tag(entry, agent);
    return entry;
}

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

// The submenu of several agents: the highlighted entry's agent, whatever its text or place; other
// entries and a closed menu point at nobody.
TEST(AgentMenuTarget, SubmenuEntryPointsAtItsAgentWhileTheMenuIsOpen)
{
    MenuTargetRig rig;
    auto menu = std::make_unique<QMenu>();
    QAction *reload = menu->addAction(QStringLiteral("Reload"));
    QMenu *agents = menu->addMenu(QString::fromLatin1(AgentMenuTarget::submenuTitle));
    addAgentEntry(*agents, QStringLiteral("Claude"), rig.claude);
    agents->addSeparator();
    QAction *untagged = agents->addAction(QStringLiteral("Claude"));
    QAction *second = addAgentEntry(*agents, QStringLiteral("Claude"), rig.codex);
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
    // Two entries of the same name reach their own agents.
    pointAt(*agents, second);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.codex; }));
    pointAt(*agents, untagged);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == std::nullopt; }));
    pointAt(*agents, second);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.codex; }));

    const int before = rig.announcements;
    menu->close();
    EXPECT_EQ(pointedAgent(), std::nullopt);
    EXPECT_EQ(AgentMenuTarget::shared().trackedMenu(), nullptr);
    EXPECT_EQ(rig.announcements, before + 1);
}

// A single entry in the menu itself points at its agent; a menu deleted while open ends the watch,
// and the next menu is watched again.
TEST(AgentMenuTarget, SingleEntryNamesTheOneAgent)
{
    MenuTargetRig rig;
    auto menu = std::make_unique<QMenu>();
    QAction *entry =
        addAgentEntry(*menu, QString::fromLatin1(AgentMenuTarget::entryPrefix) + QStringLiteral("Claude"), rig.claude);
    QAction *other = menu->addAction(QStringLiteral("Send Tab to View"));
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    pointAt(*menu, entry);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.claude; }));
    pointAt(*menu, other);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == std::nullopt; }));
    pointAt(*menu, entry);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.claude; }));

    menu.reset();
    ASSERT_TRUE(waitUntil([&] { return !AgentMenuTarget::shared().trackedMenu() && pointedAgent() == std::nullopt; }));

    QMenu next;
    QAction *again =
        addAgentEntry(next, QString::fromLatin1(AgentMenuTarget::entryPrefix) + QStringLiteral("Claude"), rig.claude);
    next.popup(QPoint(120, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    pointAt(next, again);
    ASSERT_TRUE(waitUntil([&] { return pointedAgent() == rig.claude; }));
    next.close();
    EXPECT_EQ(pointedAgent(), std::nullopt);
}
