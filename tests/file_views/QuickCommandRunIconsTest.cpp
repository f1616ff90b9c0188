// A run's icons: the travelling segment's strokes (tail layers, the head split at the outline's
// start), the status marks in each appearance's colours, the still outline under reduced motion,
// and frames drawn only while a running icon is shown; drawn in two themes.

#include "Snapshot.h"

#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/QuickCommandRunIcons.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Opaque pixels within a small distance of a colour, drawn at four times the size.
int pixelsNear(QWidget &widget, const QColor &want)
{
    const QImage image = renderAt(&widget, 4);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (qAlpha(image.pixel(x, y)) > 200 && std::abs(c.red() - want.red()) < 12 &&
                std::abs(c.green() - want.green()) < 12 && std::abs(c.blue() - want.blue()) < 12)
                ++count;
        }
    return count;
}

using Stroke = QuickCommandTerminalIcon::Stroke;
using Status = QuickCommandRunStatusIcon::Status;

TEST(QuickCommandTerminalIcon, SegmentStrokes)
{
    QuickCommandTerminalIcon::Geometry one;
    one.tailSteps = 1;
    // Only the head, from 0.02 behind the phase, with round caps.
    EXPECT_EQ(QuickCommandTerminalIcon::segmentStrokes(0.5, one), (QList<Stroke>{{0.48, 0.5, 1, true}}));
    // Near the start the head is drawn as the outline's end and its start.
    const QList<Stroke> split = QuickCommandTerminalIcon::segmentStrokes(0.01, one);
    ASSERT_EQ(split.size(), 2);
    EXPECT_NEAR(split[0].from, 0.99, 1e-9);
    EXPECT_EQ(split[0].to, 1);
    EXPECT_EQ(split[1].from, 0);
    EXPECT_NEAR(split[1].to, 0.01, 1e-9);

    // Eight steps give seven tail layers under the head, the longest reaching 7 x 0.05625 back.
    const QList<Stroke> strokes = QuickCommandTerminalIcon::segmentStrokes(0.8, {});
    ASSERT_EQ(strokes.size(), 8);
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(strokes[i].from, 0.8 - (i + 1) * 0.05625, 1e-9);
        EXPECT_EQ(strokes[i].to, 0.8);
        EXPECT_EQ(strokes[i].opacity, 0.3);
        EXPECT_FALSE(strokes[i].roundCaps);
    }
    EXPECT_TRUE(strokes.last().roundCaps);
}

TEST(QuickCommandTerminalIcon, PhaseFollowsTheClock)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(QuickCommandTerminalIcon::phaseAt(reference, 1), 0);
    EXPECT_NEAR(QuickCommandTerminalIcon::phaseAt(reference.addMSecs(2250), 1), 0.25, 1e-9);
    EXPECT_NEAR(QuickCommandTerminalIcon::phaseAt(reference.addMSecs(3000), 2), 0.5, 1e-9);
    // Before the reference date the phase still lies in [0, 1).
    EXPECT_NEAR(QuickCommandTerminalIcon::phaseAt(reference.addMSecs(-250), 1), 0.75, 1e-9);
}

TEST(QuickCommandRunStatusIcon, MarksInEachAppearance)
{
    struct Case {
        Status status;
        const char *symbol;
        QColor light, dark;
    };
    const Case cases[] = {
        {Status::succeeded, "checkmark", QColor(0x02, 0x68, 0x4A), QColor(0x10, 0xB9, 0x81)},
        {Status::failed, "exclamationmark.triangle.fill", QColor(0xB9, 0x1C, 0x1C), QColor(0xEF, 0x44, 0x44)},
        {Status::stopped, "stop.fill", QColor(0x54, 0x5A, 0x66), QColor(0x6B, 0x72, 0x80)},
    };
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme{builtInThemeColors(which)};
        for (const Case &c : cases) {
            QuickCommandRunStatusIcon icon(theme, c.status);
            EXPECT_EQ(icon.symbolName(), c.symbol);
            EXPECT_EQ(icon.symbolColor(), theme.isLight() ? c.light : c.dark) << c.symbol;
            EXPECT_TRUE(icon.terminal()->isHidden());
            // The mark is drawn in its colour.
            EXPECT_GT(pixelsNear(icon, icon.symbolColor()), 10) << c.symbol;
        }
    }
}

TEST(QuickCommandRunStatusIcon, RunningAnimatesOnlyWhileShownAndMotionIsOn)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    bool reduce = false;
    QuickCommandRunStatusIcon icon(theme, Status::running);
    icon.setReduceMotion([&reduce] { return reduce; });
    EXPECT_FALSE(icon.terminal()->isAnimating()); // not shown yet
    icon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));
    EXPECT_TRUE(icon.terminal()->isAnimating());
    icon.hide();
    EXPECT_FALSE(icon.terminal()->isAnimating());
    icon.show();
    icon.setStatus(Status::succeeded);
    EXPECT_FALSE(icon.terminal()->isAnimating());
    reduce = true;
    icon.setStatus(Status::running);
    EXPECT_FALSE(icon.terminal()->isAnimating());
}

// Under reduced motion the whole outline is stroked in the accent; with motion the frame at a
// fixed moment lights the head's stretch and leaves the far side of the outline dim.
TEST(QuickCommandTerminalIcon, OutlineDrawnStillOrAsASegment)
{
    Theme theme{builtInThemeColors(BuiltInTheme::paper)};
    const auto tint = [](const Theme &t) { return t.textSecondary(); };
    const auto accent = [](const Theme &t) { return t.accent(); };
    QuickCommandTerminalIcon still(theme, tint, accent);
    still.setRunning(true);
    still.setReduceMotion([] { return true; });
    QuickCommandTerminalIcon moving(theme, tint, accent);
    moving.setRunning(true);
    moving.setClock([] { return QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), Qt::UTC); });
    const int whole = pixelsNear(still, theme.accent());
    const int segment = pixelsNear(moving, theme.accent());
    EXPECT_GT(whole, 100);
    EXPECT_GT(segment, 0);
    EXPECT_LT(segment, whole * 0.8);
    saveSnapshot(&still, QStringLiteral("QuickCommandTerminalIcon-paper-still"));
}

TEST(QuickCommandRunStatusIcon, Snapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme{builtInThemeColors(which)};
        ThemeFill strip(theme, [](const Theme &t) { return t.viewRow(); });
        auto *row = new QHBoxLayout(&strip);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        for (Status status : {Status::running, Status::succeeded, Status::failed, Status::stopped}) {
            auto *icon = new QuickCommandRunStatusIcon(theme, status);
            icon->terminal()->setClock([] { return QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 300), Qt::UTC); });
            row->addWidget(icon);
        }
        auto *plain = new QuickCommandTerminalIcon(
            theme, [](const Theme &t) { return t.textSecondary(); }, [](const Theme &t) { return t.accent(); });
        row->addWidget(plain);
        strip.adjustSize();
        saveSnapshot(&strip,
                     QStringLiteral("QuickCommandRunStatusIcon-%1").arg(theme.isLight() ? "paper" : "graphite"));
    }
}

} // namespace
