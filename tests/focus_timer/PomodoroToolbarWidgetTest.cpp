// The status bar's timer and its popover in each state of the store, drawn in a dark and a light
// theme at 1x and 1.5x.

#include "focus_timer/PomodoroToolbarWidget.h"
#include "focus_timer/PomodoroStore.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A store on a hand-moved clock.
struct TimerWidgetFixture {
    // Time in milliseconds. It is declared before the store, so it already holds zero if the store
    // reads its clock while being built.
    qint64 monotonic = 0;
    // The first clock captures this and reads the member on each call, so adding to monotonic is
    // what moves the store's time. A fixture therefore has to stay where it was built. The wall
    // clock is fixed at 09:00 UTC and does not follow monotonic.
    PomodoroStore store{PomodoroSettings(),
                        PomodoroStore::Clocks{[this] { return monotonic; },
                                              [] { return QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC); }}};
    // Ends the current phase by moving the clock on by exactly the time left, then ticking so the
    // store looks at it. For a fresh 25-minute focus that is 1500 s, or 1,500,000 ms. Callers
    // start the phase first.
    void runOut()
    {
        monotonic += store.remainingSeconds() * 1000;
        store.tick();
    }
};

// The bar's widget has no fill of its own: drawn on the status bar's colour, as the bar shows it.
QImage onStatusBar(QWidget &widget, const QColor &fill, qreal scale)
{
    // Rounded up so a fractional size keeps its last column and row: 101 px at 1.5 is 151.5 and
    // becomes 152.
    QImage out(QSize(qCeil(widget.width() * scale), qCeil(widget.height() * scale)), QImage::Format_ARGB32);
    // Set before the painter is opened, so the widget is painted in its own logical size and
    // scaled up to the image's pixels.
    out.setDevicePixelRatio(scale);
    out.fill(fill);
    QPainter painter(&out);
    // Leaving out DrawWindowBackground, which render() uses by default, keeps the widget's window
    // background from covering the fill.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

} // namespace

// One store drives both views through a whole cycle, so each block starts from the state the one
// before left. No event loop runs between the steps: the views have to be up to date when the
// store's call or the click returns.
TEST(PomodoroToolbarWidget, ShowsEachStateOfTheTimer)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    TimerWidgetFixture f;
    PomodoroToolbarWidget widget(f.store, theme);
    PomodoroControlPopover popover(f.store, theme);
    EXPECT_EQ(widget.iconName(), QStringLiteral("play.fill"));
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(widget.texts(), (QStringList{QStringLiteral("25:00"), QStringLiteral("Focus")}));
    f.store.toggleRunning();
    EXPECT_EQ(widget.iconName(), QStringLiteral("pause.fill"));
    EXPECT_EQ(widget.iconColor(), theme.accent());
    EXPECT_EQ(popover.primaryButton()->text(), QStringLiteral("Pause"));
    f.runOut();
    // Focus has just ended: amber bell, the coming short break announced.
    EXPECT_EQ(widget.iconName(), QStringLiteral("bell.fill"));
    EXPECT_EQ(widget.iconColor(), theme.fixed(FixedColor::warningAmber));
    EXPECT_EQ(widget.texts(), QStringList{QStringLiteral("Ready for break")});
    // The popover already shows the length of the break to come, not the zero of the focus that
    // ended.
    EXPECT_EQ(popover.timeText(), QStringLiteral("05:00"));
    EXPECT_EQ(popover.primaryButton()->text(), QStringLiteral("Start Break"));
    EXPECT_EQ(popover.skipButton()->text(), QStringLiteral("Skip Break"));
    EXPECT_TRUE(popover.showsMessage());
    // A running short break: green.
    popover.primaryButton()->click();
    // Shows that the popover's button acts on the store itself, which the toolbar widget then
    // follows.
    EXPECT_TRUE(f.store.isRunning());
    EXPECT_EQ(widget.iconColor(), theme.fixed(FixedColor::successGreen));
    EXPECT_EQ(widget.texts(), (QStringList{QStringLiteral("05:00"), QStringLiteral("Short Break")}));
    f.runOut();
    EXPECT_EQ(widget.texts(), QStringList{QStringLiteral("Break complete")});
    // Unlike after a focus, the popover stays at zero here and announces nothing.
    EXPECT_EQ(popover.timeText(), QStringLiteral("00:00"));
    EXPECT_FALSE(popover.showsMessage());
    popover.skipButton()->click();
    EXPECT_EQ(widget.texts(), (QStringList{QStringLiteral("25:00"), QStringLiteral("Focus")}));
    // The texts are the same for an idle and a running 25:00, so the state after the skip is left
    // open; the reset has to leave the store stopped either way.
    popover.resetButton()->click();
    EXPECT_FALSE(f.store.isRunning());
}

// The break screen asked for while the popover is open closes the popover, which would otherwise
// stay above the screen and take its first click.
TEST(PomodoroToolbarWidget, ThePopoverClosesWhenTheBreakScreenComes)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    TimerWidgetFixture f;
    // Settings are handed over as a whole, so the edit starts from the current ones and keeps the
    // other values.
    PomodoroSettings settings = f.store.settings();
    settings.showBreakTakeover = true;
    f.store.updateSettings(settings);
    PomodoroToolbarWidget widget(f.store, theme);
    widget.resize(widget.sizeHint());
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center());
    ASSERT_NE(widget.popover(), nullptr);
    EXPECT_TRUE(widget.popover()->isVisible());
    f.store.toggleRunning();
    // One minute of 25 leaves 24, so this tick must not end the round; runOut() then adds the
    // remaining 1,440,000 ms.
    f.monotonic += 60'000;
    f.store.tick();
    EXPECT_TRUE(widget.popover() && widget.popover()->isVisible()) << "a running round leaves it open";
    f.runOut();
    // Asserted first, since without the break screen the wait below would just run to its
    // deadline.
    ASSERT_TRUE(f.store.isBreakTakeoverVisible());
    // The popover may be hidden or already deleted, so the pointer is asked for afresh on each
    // poll and null counts as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.popover() == nullptr || !widget.popover()->isVisible(); },
                                bramblet::test::kProgramDeadlineMs));
}

// Two themes, four states and two scales give 16 combinations, each saving one image of the bar
// and one of the popover.
TEST(PomodoroToolbarWidget, Snapshots)
{
    for (const BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme(builtInThemeColors(which));
        const QString themeName = builtInThemeId(which);
        struct SnapshotStep {
            const char *name;
            std::function<void(TimerWidgetFixture &)> setUp;
        };
        const SnapshotStep steps[] = {
            {"ready", [](TimerWidgetFixture &) {}},
            {"running",
             [](TimerWidgetFixture &f) {
                 f.store.toggleRunning();
                 // 400 s into a 25-minute focus leaves 18:20.
                 f.monotonic += 400'000;
                 f.store.tick();
             }},
            {"focusDone",
             [](TimerWidgetFixture &f) {
                 f.store.toggleRunning();
                 f.runOut();
             }},
            {"break",
             [](TimerWidgetFixture &f) {
                 f.store.toggleRunning();
                 f.runOut();
                 f.store.continueToNextPhase();
                 // With the five-minute break running, 100 s leave 3:20.
                 f.monotonic += 100'000;
                 f.store.tick();
             }},
        };
        for (const SnapshotStep &step : steps) {
            // A new fixture per step keeps states from building on each other. Declared before the
            // widgets, it is destroyed after them, so the store outlives both.
            TimerWidgetFixture f;
            step.setUp(f);
            PomodoroToolbarWidget widget(f.store, theme);
            widget.resize(widget.sizeHint());
            PomodoroControlPopover popover(f.store, theme);
            popover.adjustSize();
            for (const qreal scale : {1.0, 1.5}) {
                const QString suffix = QStringLiteral("%1-%2-%3x").arg(themeName, QLatin1String(step.name)).arg(scale);
                const QImage bar = onStatusBar(widget, theme.chrome(), scale);
                EXPECT_FALSE(bar.isNull());
                saveSnapshot(bar, QStringLiteral("PomodoroToolbarWidget-") + suffix);
                saveSnapshot(renderAt(&popover, scale), QStringLiteral("PomodoroControlPopover-") + suffix);
            }
        }
    }
}
