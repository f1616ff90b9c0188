/*
 * Checks choosing an icon on three levels: the filter and naming functions on plain strings, the
 * chooser popover with its cells, and the picker button that opens it. A choice travels from a
 * click on a cell, or a call to choose(), to the selected icon and the dismiss callback; in the
 * picker it also emits a change signal and closes the popover. The view tests run once per
 * contrasting theme and read colours from rendered images, so a widget is shown or laid out before
 * its pixels are checked.
 */
#include "ui/IconPicker.h"
#include "support/EventLoop.h"
#include "ui/IconPickerPopover.h"
#include "ui/SymbolCatalogue.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::anyPixelIs;
using bramblet::test::NamedTheme;
using bramblet::test::pixelIs;

namespace {

TEST(IconPickerFilter, SearchWithinTheSelectedCategory)
{
    // No category means the whole catalogue; a category narrows the search to its own symbols.
    // Each case brings its own check, since some compare whole lists and others only a count or a
    // property.
    struct Case {
        std::optional<QString> category;
        QString search;
        std::function<void(const QStringList &)> check;
    };
    // Case is ignored but spaces are not trimmed, so " heart" finds nothing. An unknown category
    // does not give an empty list: "nosuch" yields 862 symbols, where "math" yields 37.
    const Case cases[] = {
        {std::nullopt, "", [](const QStringList &r) { EXPECT_EQ(r, SymbolCatalogue::allSymbols()); }},
        {QStringLiteral("weather"), "heart", [](const QStringList &r) { EXPECT_TRUE(r.isEmpty()); }},
        {std::nullopt, "heart", [](const QStringList &r) { EXPECT_EQ(r.count("heart"), 1); }},
        {std::nullopt, "HEART",
         [](const QStringList &r) { EXPECT_EQ(r, IconPickerPopover::filteredSymbols({}, "heart")); }},
        {std::nullopt, " heart", [](const QStringList &r) { EXPECT_TRUE(r.isEmpty()); }},
        {QStringLiteral("nosuch"), "", [](const QStringList &r) { EXPECT_EQ(r.size(), 862); }},
        {QStringLiteral("math"), "", [](const QStringList &r) { EXPECT_EQ(r.size(), 37); }},
        {QStringLiteral("media"), "fill",
         [](const QStringList &r) {
             // Without this an empty result would pass, because the loop below would have nothing
             // to check.
             EXPECT_FALSE(r.isEmpty());
             for (const QString &n : r)
                 EXPECT_TRUE(n.contains("fill"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category.value_or("all").toStdString() + " / " + c.search.toStdString());
        c.check(IconPickerPopover::filteredSymbols(c.category, c.search));
    }
}

TEST(IconPickerNames, SymbolsShowReadableNames)
{
    // Dots become spaces and words get a capital. A "fill" part reads "Filled" and "slash" reads
    // "Slashed", while "2x2" stays as it is and an empty name stays empty.
    const struct {
        const char *symbol;
        const char *shown;
    } cases[] = {
        {"checkmark.circle", "Checkmark Circle"},
        {"checkmark.circle.fill", "Checkmark Circle Filled"},
        {"bell.slash", "Bell Slashed"},
        {"square.grid.2x2", "Square Grid 2x2"},
        {"terminal", "Terminal"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(readableSymbolName(QString::fromLatin1(c.symbol)), QString::fromLatin1(c.shown));
    }
    // The chooser's cells name their symbol the same way when pointed at.
    Theme theme;
    IconPickerPopover popover(theme, "star.fill", false, nullptr, [] {});
    popover.show();
    // A null cell ends the test here, before the next line dereferences it.
    ASSERT_NE(popover.cellFor("checkmark.circle.fill"), nullptr);
    EXPECT_EQ(popover.cellFor("checkmark.circle.fill")->toolTip(), QStringLiteral("Checkmark Circle Filled"));
}

class IconPickerViews : public test::ThemedTest {};

TEST_P(IconPickerViews, ChooserMarksSelectionAndChooses)
{
    // Counted apart, because choosing an icon only dismisses, while choosing no icon both clears
    // and dismisses.
    int dismissed = 0;
    int cleared = 0;
    IconPickerPopover popover(
        theme, "star.fill", true, [&] { ++cleared; }, [&] { ++dismissed; });
    EXPECT_EQ(popover.size(), QSize(380, 420));
    popover.show();
    test::runPostedEvents();
    const QImage image = test::render(&popover);
    test::saveSnapshot(&popover, snap("IconPickerPopover"));
    EXPECT_TRUE(pixelIs(image, {2, 200}, theme.popover()));
    QWidget *selected = popover.cellFor("star.fill");
    QWidget *other = popover.cellFor("star");
    ASSERT_TRUE(selected && other);
    // The cell's corner in popover coordinates, which are also the coordinates of the rendered
    // image.
    const QPoint s = selected->mapTo(&popover, QPoint(0, 0));
    // Two pixels below the middle of the cell's top edge shows the selection fill; the accent may
    // lie anywhere within the cell, so the whole cell is searched.
    EXPECT_TRUE(pixelIs(image, s + QPoint(selected->width() / 2, 2), theme.selection(), 4));
    EXPECT_TRUE(anyPixelIs(image, QRect(s, selected->size()), theme.accent(), 20));

    // A category keeps the search text; the empty result names the search.
    popover.setSearchText("heart");
    EXPECT_EQ(popover.shownSymbols().count("heart"), 1);
    popover.selectCategory(QStringLiteral("weather"));
    EXPECT_EQ(popover.searchText(), "heart");
    EXPECT_TRUE(popover.shownSymbols().isEmpty());
    ASSERT_NE(popover.emptyMessage(), nullptr);
    EXPECT_EQ(static_cast<QLabel *>(popover.emptyMessage())->text(), "No icons match \"heart\"");
    // Both filters are lifted again so that the "heart.fill" cell is there to be clicked.
    popover.selectCategory(std::nullopt);
    popover.setSearchText(QString());

    QTest::mouseClick(popover.cellFor("heart.fill"), Qt::LeftButton);
    EXPECT_EQ(popover.selectedIcon(), "heart.fill");
    EXPECT_EQ(dismissed, 1);
    ASSERT_NE(popover.noIconButton(), nullptr);
    QTest::mouseClick(popover.noIconButton(), Qt::LeftButton);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(dismissed, 2);
    // Choosing no icon reports through the callback only; the popover's own selection keeps the
    // last icon chosen.
    EXPECT_EQ(popover.selectedIcon(), "heart.fill");
}

TEST_P(IconPickerViews, NoIconRowOnlyWhenAllowed)
{
    int dismissed = 0;
    // Both popovers share the counter, but only the second is asked to choose, so one dismissal is
    // expected.
    IconPickerPopover without(theme, "", false, nullptr, [&] { ++dismissed; });
    EXPECT_EQ(without.noIconButton(), nullptr);
    // With the row allowed but no clear callback given, chooseNone() must skip the null callback
    // and still dismiss.
    IconPickerPopover noClear(theme, "", true, nullptr, [&] { ++dismissed; });
    noClear.chooseNone();
    EXPECT_EQ(dismissed, 1);
}

TEST_P(IconPickerViews, PickerOpensChooserAndTakesTheChoice)
{
    test::Stage stage(theme.pane(), 4);
    auto *picker = stage.hold(new IconPicker(theme, "terminal", false));
    stage.show();
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("IconPicker"));
    EXPECT_EQ(picker->height(), 26);
    // The stage's margin is 4; the point lies 3 pixels inside the picker at half its height of 26.
    EXPECT_TRUE(pixelIs(image, {4 + 3, 4 + 13}, theme.control()));
    EXPECT_TRUE(anyPixelIs(image, QRect(4, 4, picker->width(), 26), theme.textSecondary(), 40));
    EXPECT_FALSE(picker->isPopoverOpen());
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(picker->isPopoverOpen());
    QString changed;
    // Connected after the popover is open, so the recorded name can only come from the choice
    // below.
    QObject::connect(picker, &IconPicker::selectedIconChanged, [&](const QString &n) { changed = n; });
    picker->popover()->choose("folder");
    EXPECT_EQ(picker->selectedIcon(), "folder");
    EXPECT_EQ(changed, "folder");
    EXPECT_FALSE(picker->isPopoverOpen());
}

// Runs every view test above once for each contrasting theme.
INSTANTIATE_TEST_SUITE_P(Themes, IconPickerViews, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
