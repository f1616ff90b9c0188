// The first-run pages over a real application state: the theme groups and rows, every arrow key at
// the edges of the list and grid, Return by focus, clicks, the tiles' colours, the tour's counter,
// and snapshots in a dark and a light theme.

#include "StateHarness.h"
#include "Snapshot.h"
#include "model/AccentID.h"
#include "onboarding/TourFirstProjectView.h"
#include "onboarding/WelcomeView.h"
#include "state/AppState.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The page is built over a loaded application state, and the two callbacks only count, so a test
// can tell one activation from two. The view is declared last and therefore destroyed first,
// before the theme and the state it was built from.
struct WelcomeFixture {
    StateHarness harness;
    Theme theme;
    int tours = 0, skips = 0;
    std::unique_ptr<WelcomeView> view;

    WelcomeFixture()
    {
        // Both harness calls come before the view is built, because the construction below
        // dereferences harness.state.
        harness.make();
        harness.load();
        WelcomeView::Actions actions;
        // The callbacks capture this, so the fixture has to stay where it was constructed. Moved
        // elsewhere, it would leave them counting in the old object.
        actions.beginTour = [this] { ++tours; };
        actions.skipTour = [this] { ++skips; };
        view = std::make_unique<WelcomeView>(*harness.state, theme, actions);
        view->resize(900, 760);
    }
    AppState &state() { return *harness.state; }
    void setTheme(const QString &id)
    {
        // The change is made on a copy of the whole settings, so the fields a test set earlier
        // keep their values.
        Configuration::Settings s = state().settings();
        s.theme = id;
        state().updateSettings(s);
    }
    QString themeId() const { return harness.state->settings().theme; }
    QList<ThemeDefinition> all() const { return view->darkThemes() + view->lightThemes(); }
    // Returns null when no tile has the id. The tests dereference the result at once, so they pass
    // only ids of built-in themes.
    WelcomeThemeTile *tile(const QString &id) const
    {
        for (WelcomeThemeTile *t : view->tiles())
            if (t->definition().id == id)
                return t;
        return nullptr;
    }
};

} // namespace

TEST(WelcomeThemes, GroupsFollowLightnessInBuiltInOrderAndRowsOfSix)
{
    WelcomeFixture f;
    // The built-in order serves as the reference: both groups are later checked against positions
    // in this list.
    QStringList order;
    for (const ThemeDefinition &d : ThemeDefinition::builtIns())
        order.append(d.id);
    QStringList dark, light;
    for (const ThemeDefinition &d : f.view->darkThemes()) {
        EXPECT_FALSE(d.isLight()) << d.id.toStdString();
        dark.append(d.id);
    }
    for (const ThemeDefinition &d : f.view->lightThemes()) {
        EXPECT_TRUE(d.isLight()) << d.id.toStdString();
        light.append(d.id);
    }
    // A theme missing from both groups would make the sum fall short, which the lightness checks
    // alone would not notice.
    EXPECT_EQ(dark.size() + light.size(), order.size());
    ASSERT_FALSE(dark.isEmpty());
    ASSERT_FALSE(light.isEmpty());
    // Ids are compared by their position in the built-in list, not by their text. Gaps are fine:
    // positions 0, 3, 4 count as in order.
    const auto inOrder = [&order](const QStringList &ids) {
        return std::is_sorted(ids.cbegin(), ids.cend(),
                              [&order](const QString &a, const QString &b) { return order.indexOf(a) < order.indexOf(b); });
    };
    EXPECT_TRUE(inOrder(dark));
    EXPECT_TRUE(inOrder(light));

    const QList<QList<ThemeDefinition>> rows = f.view->themeRows();
    // This rounds up: seven dark themes give (7 + 5) / 6 = 2 rows, while six give 1. Every row
    // from this index on must be light.
    const qsizetype darkRows = (dark.size() + 5) / 6;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        EXPECT_LE(rows[r].size(), 6);
        for (const ThemeDefinition &d : rows[r])
            EXPECT_EQ(d.isLight(), r >= darkRows) << "a light row never continues a dark one";
    }
    EXPECT_EQ(f.view->tiles().size(), order.size());
}

TEST(WelcomeThemes, ArrowKeysMoveThroughTheListAndGridWithoutWrapping)
{
    WelcomeFixture f;
    const QList<ThemeDefinition> dark = f.view->darkThemes(), light = f.view->lightThemes();
    const QList<QList<ThemeDefinition>> rows = f.view->themeRows();
    struct Case {
        const char *name;
        QString from;
        Qt::Key key;
        QString expected;
    };
    // Where expected equals from, the key must leave the theme alone. Left and Right follow one
    // list that runs from the dark group into the light one; Up and Down follow the rows.
    QList<Case> cases{
        {"right on the last dark", dark.last().id, Qt::Key_Right, light.first().id},
        {"left on the first light", light.first().id, Qt::Key_Left, dark.last().id},
        {"right on the last light", light.last().id, Qt::Key_Right, light.last().id},
        {"left on the first dark", dark.first().id, Qt::Key_Left, dark.first().id},
        {"up from the first row", rows.first().last().id, Qt::Key_Up, rows.first().last().id},
        {"down from the last row", rows.last().first().id, Qt::Key_Down, rows.last().first().id},
        {"a custom theme: the first tile", "my-own", Qt::Key_Down, dark.first().id},
        {"a custom theme, leftwards too", "my-own", Qt::Key_Left, dark.first().id},
    };
    // Down from the last tile of a full row onto a shorter one lands on its last tile.
    for (qsizetype r = 0; r + 1 < rows.size(); ++r) {
        // With rows of six and four, nothing lies under the sixth tile, so the fourth is expected.
        // The first such pair is enough, and without one the case is simply not added.
        if (rows[r].size() == 6 && rows[r + 1].size() < 6) {
            cases.append({"down onto a shorter row", rows[r].last().id, Qt::Key_Down, rows[r + 1].last().id});
            break;
        }
    }
    f.view->show();
    for (const Case &c : cases) {
        Configuration::Settings s = f.state().settings();
        // The custom theme has to be stored in the same update that selects it. An id that names
        // no theme would show as graphite, as the end of this test checks, and the case would
        // start from the wrong place.
        if (c.from == QLatin1String("my-own")) {
            ThemeDefinition custom = ThemeDefinition::graphite();
            custom.id = c.from;
            custom.name = QStringLiteral("My Own");
            s.customThemes = {custom};
        }
        s.theme = c.from;
        f.state().updateSettings(s);
        // This stops the test if the page has not followed the settings, since the key press would
        // then start from another theme.
        ASSERT_EQ(f.view->currentThemeID(), c.from) << c.name;
        QTest::keyClick(f.view->widget(), c.key);
        EXPECT_EQ(f.themeId(), c.expected) << c.name;
    }

    // A theme id that names nothing shows graphite selected and moves from it.
    f.setTheme(QStringLiteral("no-such-theme"));
    EXPECT_EQ(f.view->currentThemeID(), ThemeDefinition::graphite().id);
    EXPECT_TRUE(f.tile(ThemeDefinition::graphite().id)->isSelected());
}

TEST(WelcomeThemes, ReturnStartsTheTourOrSkipsItFromTheSkipButton)
{
    WelcomeFixture f;
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    f.view->widget()->setFocus();
    QTest::keyClick(f.view->widget(), Qt::Key_Return);
    EXPECT_EQ(f.tours, 1);
    f.view->skipButton()->setFocus();
    // Without this check a failed focus change would send Return from the wrong place, and the
    // skip count would say nothing about the button.
    ASSERT_EQ(f.view->focus(), WelcomeView::Focus::skip);
    QTest::keyClick(f.view->skipButton(), Qt::Key_Return);
    EXPECT_EQ(f.skips, 1);
    // Arrow keys act from the skip button too.
    const QString before = f.themeId();
    // Right must change the theme, which holds as long as the starting theme is not the last light
    // one, where Right stays put.
    QTest::keyClick(f.view->skipButton(), Qt::Key_Right);
    EXPECT_NE(f.themeId(), before);

    f.view->tourButton()->click();
    // The count is two because Return has already started the tour once; the skip count below adds
    // up the same way.
    EXPECT_EQ(f.tours, 2);
    f.view->skipButton()->click();
    EXPECT_EQ(f.skips, 2);
}

TEST(WelcomeThemes, AClickAppliesAThemeAndTheSelectedOneAgainChangesNothing)
{
    WelcomeFixture f;
    f.view->show();
    f.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    // The target is light and the tile checked for losing its selection is dark, so the two can
    // never be the same tile.
    const ThemeDefinition target = f.view->lightThemes().first();
    f.tile(target.id)->click();
    EXPECT_EQ(f.themeId(), target.id);
    EXPECT_TRUE(f.tile(target.id)->isSelected());
    EXPECT_FALSE(f.tile(f.view->darkThemes().first().id)->isSelected());

    int changes = 0;
    // The counter is connected after the first click, so only the second click on the same tile
    // can raise it.
    QObject::connect(f.harness.state.get(), &AppState::settingsChanged, [&changes] { ++changes; });
    // Focus is moved away first; otherwise the last check would pass even if the click left the
    // focus alone.
    f.view->skipButton()->setFocus();
    f.tile(target.id)->click();
    EXPECT_EQ(changes, 0) << "nothing saved";
    EXPECT_EQ(f.view->focus(), WelcomeView::Focus::themes) << "the arrow keys act next";
}

TEST(WelcomeThemes, TilesShowTheUsersAccentAndTheTerminalGreen)
{
    WelcomeFixture f;
    Configuration::Settings s = f.state().settings();
    s.accent = AccentID::coral;
    f.state().updateSettings(s);
    for (WelcomeThemeTile *tile : f.view->tiles()) {
        // The accent depends on the lightness of the tile's own theme, not of the theme in use, so
        // each expected colour is worked out per tile.
        const std::optional<HexColor> expected = accentColor(AccentID::coral, tile->definition().isLight());
        ASSERT_TRUE(expected);
        EXPECT_EQ(tile->tileColors().color(ThemeColorSlot::accent), *expected) << tile->definition().id.toStdString();
    }
    ThemeDefinition shortPalette = ThemeDefinition::graphite();
    // Two entries leave index 2 empty, so the fixed green 98C379 is expected. With a full palette
    // the third entry is used.
    shortPalette.terminal.ansi = {QStringLiteral("000000"), QStringLiteral("FF0000")};
    EXPECT_EQ(WelcomeThemeTile::greenOf(shortPalette), QColor(0x98, 0xC3, 0x79));
    ThemeDefinition full = ThemeDefinition::graphite();
    ASSERT_GE(full.terminal.ansi.size(), 3);
    EXPECT_EQ(WelcomeThemeTile::greenOf(full), Theme::colorFromHex(full.terminal.ansi[2]));
}

TEST(TourFirstProject, TheCounterFollowsTheTourTasks)
{
    struct Case {
        int done;
        const char *text;
    };
    // The step shown is one more than the tasks done, kept within 1 and 17: 16 gives step 17, 17
    // would give 18 but stays at 17, and -1 would give 0 but shows 1.
    for (const Case &c : {Case{0, "Step 1 of 17"}, Case{1, "Step 2 of 17"}, Case{16, "Step 17 of 17"},
                          Case{17, "Step 17 of 17"}, Case{-1, "Step 1 of 17"}})
        EXPECT_EQ(TourFirstProjectView::counterText(c.done), QString::fromLatin1(c.text)) << c.done;
}

TEST(WelcomeSnapshots, WelcomeAndTourInADarkAndALightTheme)
{
    WelcomeFixture f;
    TourFirstProjectView tour(f.state(), f.theme);
    tour.resize(900, 600);
    for (const ThemeDefinition &definition : {f.view->darkThemes().first(), f.view->lightThemes().first()}) {
        f.setTheme(definition.id);
        // setTheme changes only the saved id. The colours of the Theme object given to both pages
        // are set here by hand.
        f.theme.setColors(definition.makeTheme());
        f.view->show();
        tour.show();
        // Every tile is laid out and drawn whole: its miniature is as wide as its column allows.
        for (WelcomeThemeTile *tile : f.view->tiles())
            EXPECT_GT(tile->width(), 60) << tile->definition().id.toStdString();
        // The theme id in the name keeps the snapshots of the two passes apart.
        saveSnapshot(renderAt(f.view.get(), 1.0), QStringLiteral("Welcome-%1@1x").arg(definition.id));
        saveSnapshot(renderAt(f.view.get(), 2.0), QStringLiteral("Welcome-%1@2x").arg(definition.id));
        saveSnapshot(renderAt(&tour, 1.0), QStringLiteral("Tour-%1@1x").arg(definition.id));
    }
}
