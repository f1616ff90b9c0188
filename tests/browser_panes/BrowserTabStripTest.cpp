// The tab strip of a browser pane: cell titles, the asleep moon, the context menu's entries and
// what they call, the new-tab button, and reordering by drag.

#include "browser_panes/BrowserTabStrip.h"
#include "Snapshot.h"
#include "browser_panes/BrowserSendMenus.h"
#include "model/BuiltInTheme.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using Sleep = BrowserSession::TabSleep;

namespace {

// Without a session the title and address are ignored and tabTitle gets an empty optional.
struct TitleCase {
    const char *name;
    bool hasSession;
    const char *title;
    const char *url;
    const char *expected;
};

void PrintTo(const TitleCase &c, std::ostream *out)
{
    *out << c.name;
}

class TabTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(TabTitleTest, Titles)
{
    const TitleCase &c = GetParam();
    std::optional<BrowserSession> session;
    if (c.hasSession) {
        session = BrowserSession::makeNew(QString::fromUtf8(c.url));
        session->title = QString::fromUtf8(c.title);
    }
    EXPECT_EQ(BrowserTabStrip::tabTitle(session), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    BrowserTabStrip, TabTitleTest,
    testing::Values(TitleCase{"noRecord", false, "", "", "Tab"},
                    TitleCase{"pageTitle", true, "Dashboard", "http://localhost:3000/", "Dashboard"},
                    TitleCase{"hostAndPort", true, "", "http://localhost:3000/app?x=1", "localhost:3000"},
                    TitleCase{"hostOnly", true, "", "https://example.test/docs", "example.test"},
                    TitleCase{"notAnAddress", true, "", "just some words", "just some words"},
                    TitleCase{"emptyAddress", true, "", "", "Tab"}));

// Three tabs, the first shown; the third's page is not loaded.
struct StripRig {
    // The sessions, the tab order and the loaded set are what the strip reads through its
    // services. The lists below them record what the strip asked for.
    QHash<QUuid, BrowserSession> sessions;
    BrowserTabsState tabs;
    QSet<QUuid> loaded;
    QList<QUuid> activated, closed, slept, split;
    QList<std::pair<QString, std::optional<QUuid>>> added;
    QList<std::pair<QUuid, int>> reordered;
    QList<std::pair<QUuid, Sleep>> sleepSet;

    StripRig()
    {
        // The three tabs belong to one service, so the new-tab button can be checked for passing
        // it on.
        const QUuid service = QUuid::createUuid();
        for (const char *url : {"http://localhost:5173/docs", "http://localhost:3000/", "https://example.test/"}) {
            BrowserSession session = BrowserSession::makeNew(QString::fromUtf8(url), service);
            sessions.insert(session.id, session);
            tabs.tabs.append(session.id);
        }
        tabs.activeTabId = tabs.tabs.at(0);
        // Only the second tab has a title and a loaded page. The first is unloaded but in front,
        // the third unloaded and behind, which gives the three combinations the icon test needs.
        sessions[tabs.tabs.at(1)].title = QStringLiteral("Storybook");
        loaded = {tabs.tabs.at(1)};
    }

    // The callbacks keep a pointer to the rig, so it must outlive the strip and stay where it is.
    // The tests declare the rig before the strip for that reason.
    BrowserTabStripServices services()
    {
        BrowserTabStripServices s;
        // An id without a record gives an empty optional, so a test can take a record away and see
        // how the strip copes.
        s.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        s.isLoaded = [this](const QUuid &id) { return loaded.contains(id); };
        s.activate = [this](const QUuid &id) { activated.append(id); };
        s.close = [this](const QUuid &id) { closed.append(id); };
        s.sleepNow = [this](const QUuid &id) { slept.append(id); };
        s.moveToSplit = [this](const QUuid &id) { split.append(id); };
        s.addTab = [this](const QString &url, std::optional<QUuid> service) { added.append({url, service}); };
        // The one callback that also changes the rig's state. The others only record: after a
        // close the tab is still in the list. The strip does not see the new order until a test
        // hands it back with setTabs.
        s.reorder = [this](const QUuid &id, int index) {
            reordered.append({id, index});
            tabs = tabs.movingTab(id, index);
        };
        s.setSleep = [this](const QUuid &id, Sleep sleep) { sleepSet.append({id, sleep}); };
        // The 15 given here is the one that appears in the submenu as "Default (15 min)".
        s.sleepLabel = [](Sleep sleep) { return BrowserSession::label(sleep, true, 15); };
        return s;
    }
};

// A submenu is matched by its title as well as by its action's text. Texts are compared whole, so
// "Sleep" passes over "Sleep Now", which stands before it in the menu. Without a match the result
// is null.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text || (action->menu() && action->menu()->title() == text)) {
            return action;
        }
    }
    return nullptr;
}

// Separators become "-", so one comparison checks the entries, their order and their grouping.
QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-")
                                           : (action->menu() ? action->menu()->title() : action->text()));
    }
    return texts;
}

TEST(BrowserTabStripTest, CellsShowTitlesAndSleep)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    StripRig rig;
    BrowserTabStrip strip(theme, rig.services());
    strip.setTabs(rig.tabs);
    const QList<BrowserTabCell *> cells = strip.cells();
    ASSERT_EQ(cells.size(), 3);
    EXPECT_EQ(cells.at(0)->title(), QStringLiteral("localhost:5173"));
    EXPECT_EQ(cells.at(1)->title(), QStringLiteral("Storybook"));
    EXPECT_EQ(cells.at(2)->title(), QStringLiteral("example.test"));
    // The front tab is never asleep, even with its page unloaded; another unloaded tab is.
    EXPECT_EQ(cells.at(0)->iconName(), QStringLiteral("globe"));
    EXPECT_EQ(cells.at(1)->iconName(), QStringLiteral("globe"));
    EXPECT_EQ(cells.at(2)->iconName(), QStringLiteral("moon.zzz"));

    // A title that changes later shows once the strip reads the records again.
    rig.sessions[rig.tabs.tabs.at(2)].title = QStringLiteral("Example Domain");
    rig.loaded.insert(rig.tabs.tabs.at(2));
    // The cells fetched at the start are read again after this, so a refresh has to update the
    // existing widgets and not replace them.
    strip.refresh();
    EXPECT_EQ(cells.at(2)->title(), QStringLiteral("Example Domain"));
    EXPECT_EQ(cells.at(2)->iconName(), QStringLiteral("globe"));
}

TEST(BrowserTabStripTest, ClicksActivateCloseAndAdd)
{
    Theme theme{builtInThemeColors(BuiltInTheme::paper)};
    StripRig rig;
    BrowserTabStrip strip(theme, rig.services());
    strip.setTabs(rig.tabs);
    strip.resize(560, BrowserTabStrip::stripHeight);
    strip.show();
    // The strip is shown and laid out first, since the clicks below are aimed at positions inside
    // its cells.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    BrowserTabCell *second = strip.cells().at(1);
    // The click lands near the cell's left end, away from the close button, and so activates the
    // tab.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(20, second->height() / 2));
    EXPECT_EQ(rig.activated, QList<QUuid>{rig.tabs.tabs.at(1)});
    // The front tab's close button is always there; clicking it closes, not activates.
    BrowserTabCell *first = strip.cells().at(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, first->closeRect().center());
    EXPECT_EQ(rig.closed, QList<QUuid>{rig.tabs.tabs.at(0)});
    EXPECT_EQ(rig.activated.size(), 1);
    // A hidden close button takes no click: the press on a cell not hovered activates it.
    strip.hoverChanged(rig.tabs.tabs.at(1), false);
    const QPointF at = second->closeRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, second->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    // A release names the left button as the one that changed, while the set of buttons still held
    // is already empty.
    QMouseEvent release(QEvent::MouseButtonRelease, at, second->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(second, &press);
    QApplication::sendEvent(second, &release);
    EXPECT_EQ(rig.closed.size(), 1);
    // One activation comes from the first click on this cell and one from this press; the number
    // of closed tabs stays at one.
    EXPECT_EQ(rig.activated.size(), 2);

    // The new tab takes its address and its project from the front tab's record, which is why the
    // button needs that record.
    QTest::mouseClick(qobject_cast<QAbstractButton *>(strip.newTabButton()), Qt::LeftButton);
    ASSERT_EQ(rig.added.size(), 1);
    EXPECT_EQ(rig.added.at(0).first, rig.sessions.value(rig.tabs.activeTabId).url);
    EXPECT_EQ(rig.added.at(0).second, rig.sessions.value(rig.tabs.activeTabId).projectId);

    // Without a record of the front tab the button does nothing.
    rig.sessions.remove(rig.tabs.activeTabId);
    QTest::mouseClick(qobject_cast<QAbstractButton *>(strip.newTabButton()), Qt::LeftButton);
    EXPECT_EQ(rig.added.size(), 1);
}

TEST(BrowserTabStripTest, ContextMenuEntries)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    StripRig rig;
    BrowserTabStrip strip(theme, rig.services());
    strip.setTabs(rig.tabs);
    const QUuid front = rig.tabs.tabs.at(0);
    const QUuid other = rig.tabs.tabs.at(1);

    // The caller owns the menu, so it goes into a unique_ptr. It is never shown: triggering an
    // entry runs its action directly.
    std::unique_ptr<QMenu> frontMenu(strip.buildContextMenu(front, nullptr));
    EXPECT_EQ(entryTexts(frontMenu.get()),
              (QStringList{"Activate", "Move to Split", "Duplicate Tab", "-", "Sleep Now", "Sleep", "-", "Close Tab",
                           "Close Other Tabs"}));
    EXPECT_FALSE(entry(frontMenu.get(), QStringLiteral("Sleep Now"))->isEnabled());

    std::unique_ptr<QMenu> menu(strip.buildContextMenu(other, nullptr));
    QAction *sleepNow = entry(menu.get(), QStringLiteral("Sleep Now"));
    // This tab is loaded and not in front, so it can be put to sleep. The front tab's entry above
    // is there but disabled.
    ASSERT_TRUE(sleepNow->isEnabled());
    sleepNow->trigger();
    EXPECT_EQ(rig.slept, QList<QUuid>{other});
    entry(menu.get(), QStringLiteral("Move to Split"))->trigger();
    EXPECT_EQ(rig.split, QList<QUuid>{other});
    entry(menu.get(), QStringLiteral("Duplicate Tab"))->trigger();
    ASSERT_EQ(rig.added.size(), 1);
    // The copy gets the tab's address and not its title, "Storybook".
    EXPECT_EQ(rig.added.at(0).first, QStringLiteral("http://localhost:3000/"));

    QMenu *sleep = entry(menu.get(), QStringLiteral("Sleep"))->menu();
    ASSERT_NE(sleep, nullptr);
    EXPECT_EQ(entryTexts(sleep),
              (QStringList{"Default (15 min)", "After 5 Minutes", "After 15 Minutes", "After 30 Minutes",
                           "After 1 Hour", "After 2 Hours", "Never"}));
    EXPECT_TRUE(sleep->actions().at(0)->isChecked());
    // The checked entry stores nothing new; another stores its value.
    sleep->actions().at(0)->trigger();
    EXPECT_TRUE(rig.sleepSet.isEmpty());
    // Index 6 is the last of the seven entries, "Never".
    sleep->actions().at(6)->trigger();
    ASSERT_EQ(rig.sleepSet.size(), 1);
    EXPECT_EQ(rig.sleepSet.at(0).second, Sleep::never);

    entry(menu.get(), QStringLiteral("Close Other Tabs"))->trigger();
    // The tabs close in strip order, without the one whose menu it is. The rig only records this,
    // so its three tabs are still there when a fourth is added below.
    EXPECT_EQ(rig.closed, (QList<QUuid>{rig.tabs.tabs.at(0), rig.tabs.tabs.at(2)}));

    // A tab without a record keeps only what needs no record.
    const QUuid missing = QUuid::createUuid();
    rig.tabs.tabs.append(missing);
    strip.setTabs(rig.tabs);
    EXPECT_EQ(strip.cells().last()->title(), QStringLiteral("Tab"));
    std::unique_ptr<QMenu> bare(strip.buildContextMenu(missing, nullptr));
    // "Duplicate Tab" and both sleep entries are gone, and with them one separator, so no two
    // separators meet.
    EXPECT_EQ(entryTexts(bare.get()), (QStringList{"Activate", "Move to Split", "-", "Close Tab", "Close Other Tabs"}));
}

// The drag is played by calling the strip's own handlers in the order a real one would, so no
// mouse or drag loop is needed.
TEST(BrowserTabStripTest, DragReordersWhileMoving)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    StripRig rig;
    const QUuid a = rig.tabs.tabs.at(0);
    const QUuid b = rig.tabs.tabs.at(1);
    const QUuid c = rig.tabs.tabs.at(2);
    BrowserTabStrip strip(theme, rig.services());
    strip.setTabs(rig.tabs);
    BrowserTabCell *cellOfB = strip.cell(b);

    // A drag from elsewhere (another pane, another program) moves nothing.
    strip.dragEntered(a);
    EXPECT_TRUE(rig.reordered.isEmpty());

    // B onto A puts it first; further onto C puts it last, while the pointer moves.
    strip.dragStarted(b);
    // Entering its own cell at the start of a drag is not a move.
    strip.dragEntered(b);
    EXPECT_TRUE(rig.reordered.isEmpty());
    strip.dragEntered(a);
    EXPECT_EQ(rig.tabs.tabs, (QList<QUuid>{b, a, c}));
    // The move was applied to the rig's state, and this hands the new order back to the strip. The
    // drag and its target must survive such an update in the middle of it.
    strip.setTabs(rig.tabs);
    EXPECT_EQ(strip.dropTargetTabId(), a);
    // Leaving a cell clears only the target. The drag goes on, or entering C next would move
    // nothing.
    strip.dragLeft(a);
    EXPECT_FALSE(strip.dropTargetTabId().has_value());
    strip.dragEntered(c);
    // From B, A, C the tab B is taken out and put at the place of C, index 2, which gives A, C, B.
    EXPECT_EQ(rig.tabs.tabs, (QList<QUuid>{a, c, b}));
    strip.setTabs(rig.tabs);
    // The dragged cell is the same widget in its new place; the front tab stays.
    EXPECT_EQ(strip.cell(b), cellOfB);
    EXPECT_EQ(strip.cells().last(), cellOfB);
    EXPECT_EQ(strip.tabs().activeTabId, a);
    // The order was already changed on the way, so the drop only has to end the drag.
    strip.dropped();
    EXPECT_FALSE(strip.draggedTabId().has_value());
}

TEST(BrowserTabStripTest, Snapshots)
{
    for (const BuiltInTheme builtIn : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme{builtInThemeColors(builtIn)};
        StripRig rig;
        BrowserTabStrip strip(theme, rig.services());
        strip.setTabs(rig.tabs);
        strip.resize(560, BrowserTabStrip::stripHeight);
        // Hovering the second cell brings its hover look into the snapshot as well.
        strip.hoverChanged(rig.tabs.tabs.at(1), true);
        const QImage image = test::render(&strip);
        // The front tab carries the brand colour's bar along its bottom edge.
        BrowserTabCell *front = strip.cells().at(0);
        // The point is the middle of the cell's last pixel row, turned into the strip's
        // coordinates because the image is of the whole strip.
        const QPoint bar = front->mapTo(&strip, QPoint(front->width() / 2, front->height() - 1));
        EXPECT_EQ(image.pixelColor(bar), BrowserTabStrip::brandColor);
        test::saveSnapshot(image, QStringLiteral("BrowserTabStrip-%1").arg(builtInThemeId(builtIn)));
    }
}

} // namespace

// The screenshot's path as typed into an agent's prompt: quoted for a shell, one space after,
// never a line end (the prompt is not submitted).
TEST(BrowserSendMenusTest, ScreenshotPromptIsQuotedAndNotSubmitted)
{
    EXPECT_EQ(bramblet::screenshotPrompt(QStringLiteral("/tmp/bramblet-screenshot-1a2b3c4d/localhost-screenshot.png")),
              QStringLiteral("'/tmp/bramblet-screenshot-1a2b3c4d/localhost-screenshot.png' "));
    // A single quote cannot stand inside single quotes in a shell. The quoting is closed, an
    // escaped quote added and the quoting opened again, so "it's" becomes 'it'\''s'. The backslash
    // is doubled only for the C++ literal.
    EXPECT_EQ(bramblet::screenshotPrompt(QStringLiteral("/tmp/it's here.png")),
              QStringLiteral("'/tmp/it'\\''s here.png' "));
}
