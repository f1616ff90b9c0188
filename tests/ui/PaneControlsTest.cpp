/*
 * Checks the small controls of a pane header and the process buttons, under contrasting themes:
 * glyph sizes and colours, hover, folding of the header strip, and which buttons a process state
 * offers. Tests set a state through constructors, setters or simulated hover and clicks, then read
 * it back from accessors, from callback counters or from pixels of a rendered stage. Hover has
 * state that carries from one step to the next, both while a divider is dragged and while an
 * overlay eases, so the order of those steps matters. The saved snapshots play no part in the
 * assertions.
 */
#include "ui/GradientButton.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/ProcessControlButtons.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::anyPixelIs;
using bramblet::test::hover;
using bramblet::test::NamedTheme;
using bramblet::test::pixelIs;

namespace {

class PaneControls : public test::ThemedTest {};

TEST_P(PaneControls, GlyphSizeAndColourRules)
{
    // At a side of 28 this glyph is drawn at 12 points and the gear at 15. Other sides scale in
    // proportion, so the gear at 22 comes to 15 * 22 / 28, about 11.8.
    EXPECT_DOUBLE_EQ((PaneButtonGlyph{"play.fill", {}, false, true, 28}.pointSize()), 12);
    EXPECT_DOUBLE_EQ((PaneButtonGlyph{"gearshape", {}, false, true, 28}.pointSize()), 15);
    EXPECT_DOUBLE_EQ((PaneButtonGlyph{"gearshape", {}, false, true, 22}.pointSize()), 15.0 * 22 / 28);
    const QColor tint("#FF00AA");
    // The fourth value decides first: when it is false the glyph is faint even with a tint.
    // Otherwise a tint wins, and without one the third value picks between strong and secondary
    // text.
    EXPECT_EQ((PaneButtonGlyph{"x", tint, false, false, 28}.color(theme)), theme.textFaint());
    EXPECT_EQ((PaneButtonGlyph{"x", tint, true, true, 28}.color(theme)), tint);
    EXPECT_EQ((PaneButtonGlyph{"x", {}, true, true, 28}.color(theme)), theme.textStrong());
    EXPECT_EQ((PaneButtonGlyph{"x", {}, false, true, 28}.color(theme)), theme.textSecondary());
}

TEST_P(PaneControls, IconButtonOnHoverAndDisabled)
{
    test::Stage stage(theme.paneHeader());
    auto *on = stage.hold(new PaneIconButton(theme, "sidebar.left", std::nullopt, true, true, 28, "Sidebar"));
    auto *plain = stage.hold(new PaneIconButton(theme, "gearshape", std::nullopt, false, true, 28, "Settings"));
    auto *off = stage.hold(new PaneIconButton(theme, "trash", std::nullopt, false, false, 28, "Delete"));
    hover(plain, true);
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("PaneIconButtons"));
    EXPECT_EQ(on->size(), QSize(28, 28));
    // The three buttons stand side by side without a gap, 28 pixels each, so they start at x 0, 28
    // and 56, and x + 14 is the middle of a button.
    EXPECT_TRUE(pixelIs(image, {14, 3}, theme.selection()));
    EXPECT_TRUE(pixelIs(image, {14, 27}, theme.accent()));
    EXPECT_TRUE(pixelIs(image, {2, 24}, theme.selection())); // the bar is inset 4 pixels
    EXPECT_TRUE(pixelIs(image, {28 + 14, 3}, theme.hover()));
    // The disabled button paints no background, so the header colour shows through; its faint
    // glyph is looked for in the central 16 by 16 pixels.
    EXPECT_TRUE(pixelIs(image, {56 + 14, 3}, theme.paneHeader()));
    EXPECT_TRUE(anyPixelIs(image, QRect(56 + 6, 6, 16, 16), theme.textFaint(), 20));
    // The pointer was never moved onto this button: being switched on is enough for its glyph to
    // be drawn as hovered.
    EXPECT_TRUE(on->glyph().isHovered);
    EXPECT_EQ(on->toolTip(), "Sidebar");
    int clicks = 0;
    QObject::connect(off, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);

    // While a divider is dragged hover does not change either way.
    hover(plain, false);
    // Hover is cleared before the drag starts, so the true that follows has something to change
    // and its being ignored can be seen.
    plain->setSplitDragging(true);
    hover(plain, true);
    EXPECT_FALSE(plain->isHovered());
    plain->setSplitDragging(false);
    hover(plain, true);
    EXPECT_TRUE(plain->isHovered());
    // The other direction: a button hovered when the drag starts stays hovered although the
    // pointer leaves it.
    plain->setSplitDragging(true);
    hover(plain, false);
    EXPECT_TRUE(plain->isHovered());
}

// Makes a row of buttons in the size the strip asks for and returns it without a parent. Four
// regular buttons take 4 * 28 + 3 * 4 = 124 pixels; in the other size they take 4 * 22 = 88, with
// no spacing.
QWidget *buttonsOf(Theme &theme, int count, PanelHeaderControlSize size)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(size == PanelHeaderControlSize::regular ? 4 : 0);
    for (int i = 0; i < count; ++i)
        l->addWidget(new PaneIconButton(theme, "star", std::nullopt, false, true,
                                        size == PanelHeaderControlSize::regular ? 28 : 22, "Action"));
    return w;
}

TEST_P(PaneControls, HeaderStripFoldsAsItNarrows)
{
    int minimized = 0;
    int closed = 0;
    // The strip gets two groups, each as a button builder paired with a function that fills a
    // menu: two pinned buttons and four full ones. The menu entries are named after their group,
    // so the titles below show which group has moved into the menu.
    PanelHeaderControls strip(
        theme, PanelHeaderControls::MinimizeControl{"minus", "Minimize", [&] { ++minimized; }},
        PanelHeaderControls::CloseControl{"Close", [&] { ++closed; }}, {"splitPane"},
        [this](PanelHeaderControlSize s) { return buttonsOf(theme, 2, s); },
        [](QMenu *m) {
            m->addAction("Pinned A");
            m->addAction("Pinned B");
        },
        [this](PanelHeaderControlSize s) { return buttonsOf(theme, 4, s); }, [](QMenu *m) { m->addAction("Full A"); });
    std::vector<int> widths;
    for (int i = 1; i <= 5; ++i)
        widths.push_back(strip.arrangementWidget(i)->sizeHint().width());
    // Each arrangement must be strictly narrower than the one before it. With two equal widths,
    // the loop below could not tell which of them a given width should select.
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(widths[size_t(i - 1)], widths[size_t(i)]) << i;
    // Qt holds back resize events for a hidden widget, so the strip is shown before its width is
    // changed.
    strip.show();
    for (int i = 1; i <= 5; ++i) {
        // A width that fits an arrangement exactly must already select it, so this tests the
        // boundary of each step.
        strip.resize(widths[size_t(i - 1)], 28);
        EXPECT_EQ(strip.arrangement(), i);
    }
    // Narrower than the narrowest arrangement the strip stays at 5, and with room to spare it
    // returns to 1.
    strip.resize(10, 28);
    EXPECT_EQ(strip.arrangement(), 5);
    strip.resize(1000, 28);
    EXPECT_EQ(strip.arrangement(), 1);

    auto titles = [&](int arrangement) {
        // The caller owns the menu that buildMenu returns, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(strip.buildMenu(arrangement));
        QStringList t;
        for (QAction *a : menu->actions())
            t << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return t;
    };
    // The full group folds away first, then the pinned group, and at 5 the strip's own minimize
    // and close follow after a separator.
    EXPECT_EQ(titles(3), (QStringList{"Full A"}));
    EXPECT_EQ(titles(4), (QStringList{"Pinned A", "Pinned B", "Full A"}));
    EXPECT_EQ(titles(5), (QStringList{"Pinned A", "Pinned B", "Full A", "-", "Minimize", "Close"}));
    std::unique_ptr<QMenu> last(strip.buildMenu(5));
    last->actions().last()->trigger();
    // Index 4 is Minimize: the three group entries take 0 to 2 and the separator takes 3.
    last->actions()[4]->trigger();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(minimized, 1);
    auto *more = strip.arrangementWidget(5)->findChild<PaneIconButton *>();
    EXPECT_EQ(more->toolTip(), "More actions");
    EXPECT_EQ(more->property("guideTasks").toStringList(), QStringList{"splitPane"});

    strip.resize(widths[0], 28);
    test::Stage stage(theme.paneHeader());
    stage.hold(&strip);
    test::saveSnapshot(&stage, snap("PanelHeaderControls"));
    // The strip lives on the stack but became the stage's child when it was held. The stage is
    // destroyed first and would delete it, so the strip is detached before the scope ends.
    stage.layout()->removeWidget(&strip);
    strip.setParent(nullptr);
}

TEST_P(PaneControls, HeaderStripWithoutPaneControls)
{
    PanelHeaderControls strip(theme, std::nullopt, PanelHeaderControls::CloseControl{"Close", [] {}}, {}, nullptr,
                              nullptr, nullptr, nullptr);
    // With no builders there is nothing to fold, and this arrangement isn't created.
    EXPECT_EQ(strip.arrangementWidget(3), nullptr);
    EXPECT_EQ(strip.arrangementWidget(1)->findChild<PaneHeaderSeparator *>(), nullptr);
    EXPECT_EQ(strip.arrangementWidget(1)->findChildren<PaneIconButton *>().size(), 1);
    std::unique_ptr<QMenu> menu(strip.buildMenu(5));
    // The separator is added even with no group entries above it, so Close is at index 1.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isSeparator());
    EXPECT_EQ(menu->actions()[1]->text(), "Close");
}

using State = ProcessState;
using Style = ProcessControlButtons::Style;
using Size = ProcessControlButtons::Size;

// One row of the table below: a state, style and size, and the buttons expected for them from left
// to right.
struct ProcessCase {
    State state;
    Style style;
    Size size;
    std::vector<std::tuple<QString, QString, bool, bool>> buttons; // icon, label, enabled, loading
};

TEST_P(PaneControls, ProcessControlsFollowTheState)
{
    // The full style keeps its three buttons in each state and changes what is enabled or loading,
    // while compact and minimal swap buttons. At small size the full style drops its labels but
    // minimal keeps them. A starting process can be stopped in the full style, whereas compact
    // shows that button loading.
    const ProcessCase cases[] = {
        {State::stopped,
         Style::full,
         Size::medium,
         {{"play.fill", "Start", true, false},
          {"stop.fill", "Stop", false, false},
          {"arrow.clockwise", "Restart", true, false}}},
        {State::crashed,
         Style::full,
         Size::medium,
         {{"play.fill", "Start", true, false},
          {"stop.fill", "Stop", false, false},
          {"arrow.clockwise", "Restart", true, false}}},
        {State::starting,
         Style::full,
         Size::medium,
         {{"play.fill", "Start", false, true},
          {"stop.fill", "Stop", true, false},
          {"arrow.clockwise", "Restart", false, false}}},
        {State::running,
         Style::full,
         Size::small,
         {{"play.fill", "", false, false}, {"stop.fill", "", true, false}, {"arrow.clockwise", "", true, false}}},
        {State::stopping,
         Style::full,
         Size::large,
         {{"play.fill", "Start", false, false},
          {"stop.fill", "Stop", false, true},
          {"arrow.clockwise", "Restart", false, false}}},
        {State::starting, Style::compact, Size::small, {{"stop.fill", "", false, true}}},
        {State::running,
         Style::compact,
         Size::small,
         {{"stop.fill", "", true, false}, {"arrow.clockwise", "", true, false}}},
        {State::stopping, Style::compact, Size::medium, {{"stop.fill", "", false, true}}},
        {State::crashed, Style::compact, Size::large, {{"play.fill", "", true, false}}},
        {State::stopping, Style::minimal, Size::large, {{"play.fill", "Start", false, false}}},
        {State::running, Style::minimal, Size::small, {{"stop.fill", "Stop", true, false}}},
        {State::failed, Style::minimal, Size::medium, {{"play.fill", "Start", true, false}}},
    };
    for (const ProcessCase &c : cases) {
        SCOPED_TRACE(testing::Message() << enumText(c.state).toStdString() << " style " << int(c.style) << " size "
                                        << int(c.size));
        // The three callbacks share one counter, so the test learns how many buttons reacted but
        // not which callback ran.
        int calls = 0;
        ProcessControlButtons controls(
            theme, c.state, [&] { ++calls; }, [&] { ++calls; }, [&] { ++calls; }, c.style, c.size);
        const auto infos = controls.buttons();
        ASSERT_EQ(size_t(infos.size()), c.buttons.size());
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const auto &[icon, label, enabled, loading] = c.buttons[i];
            EXPECT_EQ(infos[int(i)].icon, icon);
            EXPECT_EQ(infos[int(i)].label, label);
            EXPECT_EQ(infos[int(i)].enabled, enabled);
            EXPECT_EQ(infos[int(i)].loading, loading);
        }
        for (QAbstractButton *b : controls.buttonWidgets())
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        int enabledCount = 0;
        for (const auto &info : infos)
            enabledCount += info.enabled;
        // Each button was clicked once and a disabled one must stay silent, so calls equal enabled
        // buttons: 2 for a running process in full style, 0 for a starting one in compact.
        EXPECT_EQ(calls, enabledCount);
    }
    EXPECT_EQ(ProcessControlButtons::compactSide(Size::medium), 36);
}

TEST_P(PaneControls, ProcessControlsRender)
{
    test::Stage stage(theme.pane(), 6);
    auto *full = stage.hold(new ProcessControlButtons(
        theme, State::running, [] {}, [] {}, [] {}, Style::full, Size::medium));
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("ProcessControlButtons-full-running"));
    // The search covers the whole image, so it proves that both colours are drawn but not on which
    // button.
    EXPECT_TRUE(anyPixelIs(image, image.rect(), theme.fixed(FixedColor::errorRed), 30));
    EXPECT_TRUE(anyPixelIs(image, image.rect(), theme.fixed(FixedColor::warningAmber), 30));
    // A state change has to reach the existing widget: Start was disabled while running and must
    // be enabled now.
    full->setState(State::stopped);
    EXPECT_TRUE(full->buttons()[0].enabled);
}

TEST_P(PaneControls, GradientButtonStates)
{
    const QColor green = theme.fixed(FixedColor::successGreen);
    // A loading button takes no clicks but keeps its full colour and shadow, unlike the disabled
    // one below, which fades to 40 percent opacity and loses its shadow.
    GradientButton loading("Start", QStringLiteral("play.fill"), green, ButtonSize::medium, true, false);
    EXPECT_FALSE(loading.isEnabled());
    EXPECT_EQ(loading.fillColor(), green);
    EXPECT_TRUE(loading.shadowColor().has_value());
    int clicks = 0;
    QObject::connect(&loading, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&loading, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);

    GradientButton disabled("Start", std::nullopt, green, ButtonSize::small, false, true);
    hover(&disabled, true);
    EXPECT_FALSE(disabled.showsHoverOverlay());
    EXPECT_FALSE(disabled.shadowColor().has_value());
    EXPECT_NEAR(disabled.fillColor().alphaF(), 0.4, 0.01);

    GradientButton enabled("Deploy", std::nullopt, green, ButtonSize::large);
    hover(&enabled, true);
    EXPECT_TRUE(enabled.showsHoverOverlay());
    // The overlay eases in over the theme's ease-out rather than jumping, and out again.
    EXPECT_TRUE(enabled.isHoverEasing());
    // Read directly after the hover, before the event loop can finish the animation; the waits
    // below let it run to its end, where the amount must be exactly 1 or 0.
    EXPECT_LT(enabled.hoverAmount(), 1.0);
    ASSERT_TRUE(test::waitUntil([&] { return !enabled.isHoverEasing(); }));
    EXPECT_EQ(enabled.hoverAmount(), 1.0);
    hover(&enabled, false);
    EXPECT_GT(enabled.hoverAmount(), 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return !enabled.isHoverEasing(); }));
    EXPECT_EQ(enabled.hoverAmount(), 0.0);
    hover(&enabled, true);
    ASSERT_TRUE(test::waitUntil([&] { return !enabled.isHoverEasing(); }));
    // Pressing hides the overlay although the pointer is still over the button and the easing has
    // finished.
    enabled.setDown(true);
    EXPECT_FALSE(enabled.showsHoverOverlay());
    enabled.setDown(false);
    EXPECT_EQ(GradientButton::metrics(ButtonSize::large).horizontalPadding, 28);
    EXPECT_EQ(GradientButton::metrics(ButtonSize::small).verticalPadding, 6);

    test::Stage stage(theme.pane(), 4);
    stage.hold(new GradientButton("Start", QStringLiteral("play.fill"), green, ButtonSize::medium));
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("GradientButton"));
    // The sample is taken 6 pixels below the button's top edge, after the stage's margin of 4,
    // with a small tolerance around the plain fill colour.
    EXPECT_TRUE(pixelIs(image, {image.width() / 2, 4 + 6}, green, 6));
    EXPECT_TRUE(anyPixelIs(image, image.rect(), Qt::white, 30));
}

INSTANTIATE_TEST_SUITE_P(Themes, PaneControls, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
