// The preset picker over a real view: the popover offers the presets that fit the view's panes,
// each tile draws the tree it applies, and choosing one installs exactly that tree in the stored
// view and closes the popover. The miniature's geometry is checked against its rule.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/LayoutPresetPicker.h"
#include "model/LayoutPresets.h"
#include "model/LayoutTreeBuilder.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"

#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Asks the model for the names, in its order, so the test compares the tiles with the rule itself
// and needs no change when presets are added.
QStringList presetNames(const QList<PanelContent> &contents)
{
    QStringList names;
    for (const auto &preset : LayoutPresets::availablePresets(contents))
        names.append(preset.name);
    return names;
}

TEST(LayoutPresetPicker, ChoosingATileAppliesItsTreeToTheViewAndCloses)
{
    PaneHarness f;
    const Service a = makeService(QStringLiteral("a"));
    const Service b = makeService(QStringLiteral("b"));
    const Service c = makeService(QStringLiteral("c"));
    // Starts from three panes side by side, a beside the pair of b and c, so that the presets for
    // three panes are offered.
    const QUuid layoutId = f.showView(
        {a, b, c},
        LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, panelOf(QUuid::createUuid(), a.id),
                          LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                            panelOf(QUuid::createUuid(), b.id), panelOf(QUuid::createUuid(), c.id))));
    int applied = 0;
    // Counts the calls and passes the tree on to the stored view, so one click can be followed
    // from the tile to the state.
    LayoutPresetPicker picker(f.theme, *f.state->layoutWithId(layoutId), [&](const LayoutNode &tree) {
        ++applied;
        LayoutPresetPicker::applyToState(*f.state, layoutId, tree);
    });
    picker.show();
    QTest::mouseClick(picker.button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker.isShowingPopover(); }));
    // Kept from before the choice, to prove afterwards that no pane was lost, added or put in
    // another order.
    const QList<PanelContent> contents = f.tree(layoutId).allContents();
    const QStringList expected = presetNames(contents);
    ASSERT_FALSE(expected.isEmpty());
    const QList<QAbstractButton *> tiles = picker.tiles();
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(tiles.size(), expected.size());
    for (int i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(tiles[i]->accessibleName(), expected[i]);

    const int last = int(tiles.size()) - 1;
    // Copied before the click, since choosing closes the popover that the tiles belong to.
    const LayoutNode chosen = picker.tileTrees()[last];
    // Read before the click, so that waitForRebuild has a count from before the change to measure
    // against.
    const int builds = f.view->buildCount();
    QTest::mouseClick(tiles[last], Qt::LeftButton);
    // One click must apply one tree, and the popover is closed as soon as the click has been
    // handled, without waiting.
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(picker.isShowingPopover());
    EXPECT_EQ(f.tree(layoutId).allContents(), contents); // the same panes, rearranged
    EXPECT_EQ(tree::shape(f.tree(layoutId)), tree::shape(chosen));
    EXPECT_TRUE(f.waitForRebuild(builds));

    // The button closes an open popover again.
    QTest::mouseClick(picker.button(), Qt::LeftButton);
    // The popover closed by a choice has to open again from the same button before it can be
    // toggled shut.
    ASSERT_TRUE(waitUntil([&] { return picker.isShowingPopover(); }));
    picker.togglePopover();
    EXPECT_FALSE(picker.isShowingPopover());
}

TEST(LayoutPresetPicker, OffersBrowserPresetsOnlyWithABrowserPane)
{
    // Two panes without a browser; the second list is the same with a browser pane added, taken
    // from a node built only for its content.
    const QList<PanelContent> services{PanelContent::project(QUuid::createUuid()),
                                       PanelContent::project(QUuid::createUuid())};
    QList<PanelContent> withBrowser = services;
    withBrowser.append(tree::panelNode(tree::browser(4, {7})).content);
    for (const auto &preset : LayoutPresets::availablePresets(services))
        EXPECT_FALSE(preset.requiresBrowser) << preset.name.toStdString();
    bool offersBrowser = false;
    // One preset that needs a browser is enough; which ones and how many is left to the model.
    for (const auto &preset : LayoutPresets::availablePresets(withBrowser))
        offersBrowser = offersBrowser || preset.requiresBrowser;
    EXPECT_TRUE(offersBrowser);
}

TEST(LayoutPresetThumbnail, SplitsLeaveTheGapTheRuleGives)
{
    // The gap is 1.5 and comes off before the split: (64 - 1.5) / 2 = 31.25 for each side, and the
    // second starts at 31.25 + 1.5 = 32.75.
    const LayoutNode node = tree::h(1, tree::project(2, 20), tree::project(3, 30));
    const QList<QRectF> rects = LayoutPresetThumbnail::panelRects(node, QRectF(0, 0, 64, 44));
    ASSERT_EQ(rects.size(), 2);
    EXPECT_DOUBLE_EQ(rects[0].width(), 31.25);
    EXPECT_DOUBLE_EQ(rects[1].x(), 32.75);
    // With a ratio of 0 the first part has no height, but the gap is still taken, which leaves 44
    // - 1.5 = 42.5 for the second.
    const LayoutNode empty = tree::v(1, tree::project(2, 20), tree::project(3, 30), {.ratio = 0});
    const QList<QRectF> stacked = LayoutPresetThumbnail::panelRects(empty, QRectF(0, 0, 64, 44));
    EXPECT_DOUBLE_EQ(stacked[0].height(), 0);
    EXPECT_DOUBLE_EQ(stacked[1].height(), 42.5);
}

class PresetPickerSnapshots : public ::testing::TestWithParam<NamedTheme> {};

TEST_P(PresetPickerSnapshots, Popover)
{
    PaneHarness f(GetParam().theme);
    const Service a = makeService(QStringLiteral("a"));
    const Service b = makeService(QStringLiteral("b"));
    const QUuid layoutId =
        f.showView({a, b},
                   LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                     panelOf(QUuid::createUuid(), a.id), panelOf(QUuid::createUuid(), b.id)));
    // No tile is chosen here, so the callback can stay empty.
    LayoutPresetPicker picker(f.theme, *f.state->layoutWithId(layoutId), {});
    picker.show();
    picker.togglePopover();
    // Waits for the popover to be up before it is rendered, and stops the test if it never comes.
    ASSERT_TRUE(waitUntil([&] { return picker.isShowingPopover(); }));
    const QImage image = render(picker.popover());
    saveSnapshot(image, QStringLiteral("LayoutPresetPicker-") + QLatin1String(GetParam().name));
    // A pixel near the corner, away from the tiles, must show the theme's popover colour.
    EXPECT_TRUE(pixelIs(image, {4, 4}, f.theme.popover()));
}

INSTANTIATE_TEST_SUITE_P(Themes, PresetPickerSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
