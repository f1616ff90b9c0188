// The guide's highlight around a control: drawn while the guide points at one of the control's tasks
// and the control may be highlighted, gone otherwise, and following the control as it moves.

#include "PaneHarness.h"

#include "layout/GuideTargetHighlight.h"
#include "state/InterfaceFlagStore.h"

#include <QPushButton>

#include <QDateTime>
#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Pixels along the highlight's outline that differ from how the parent was drawn before.
int changedPixelsAround(QWidget &parent, QWidget &target, const QImage &before)
{
    // Compares only the top and bottom rows of the control's rectangle grown by 3 on each side.
    // For a button at (60, 20) of 60 by 28 these are rows 17 and 50 from x = 57 to 122, so 132
    // pixels are looked at. Geometry is in logical pixels and pixelColor in device pixels, so the
    // two agree at a pixel ratio of 1.
    const QImage after = parent.grab().toImage();
    int found = 0;
    const QRect around = target.geometry().adjusted(-3, -3, 3, 3);
    for (int x = around.left(); x <= around.right(); ++x) {
        for (int y : {around.top(), around.bottom()}) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            // A pixel counts when its three channel differences add up to more than 30: 10 + 10 +
            // 10 does not count, 11 + 10 + 10 does.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 30) {
                ++found;
            }
        }
    }
    return found;
}

// One state of the guide and of the control: the task pointed at (or none), what the condition
// callback answers, whether the button is visible, and whether the highlight must then show.
struct GuideCase {
    const char *name;
    std::optional<GuideTask> current;
    bool condition;
    bool targetShown;
    bool expectShowing;
};

class GuideHighlight : public testing::TestWithParam<GuideCase> {};

TEST_P(GuideHighlight, ShowsOnlyForItsTaskWhenAllowedAndDrawsTheOutline)
{
    const GuideCase &c = GetParam();
    PaneHarness pane;
    QWidget parent;
    parent.resize(200, 80);
    auto *button = new QPushButton(QStringLiteral("Add"), &parent);
    button->setGeometry(60, 20, 60, 28);
    bool allowed = c.condition;
    GuideTargetHighlight *highlight =
        GuideTargetHighlight::attach(button, pane.state->interfaceFlagStore(), pane.theme,
                                     {{GuideTask::addProject, GuideTask::addService}, [&] { return allowed; }, 6, 3});
    parent.show();
    button->setVisible(c.targetShown);
    // Taken after the button is shown or hidden and before the guide points anywhere, so the
    // outline is the only thing that can differ later.
    const QImage before = parent.grab().toImage();
    pane.state->interfaceFlagStore().setGuideTarget(c.current);
    EXPECT_EQ(highlight->isShowing(), c.expectShowing);
    if (c.expectShowing) {
        // More than 20 of the 132 pixels looked at must change, enough to prove an outline without
        // fixing its exact look. When nothing is to show, not one may change.
        EXPECT_GT(changedPixelsAround(parent, *button, before), 20);
    } else {
        EXPECT_EQ(changedPixelsAround(parent, *button, before), 0);
    }
}

// The first two cases cover both tasks of the control. The other four each spoil one thing: the
// task, the guide, the permission or the visible control.
INSTANTIATE_TEST_SUITE_P(Cases, GuideHighlight,
                         testing::Values(GuideCase{"ItsTask", GuideTask::addProject, true, true, true},
                                         GuideCase{"ItsOtherTask", GuideTask::addService, true, true, true},
                                         GuideCase{"AnotherTask", GuideTask::openBrowser, true, true, false},
                                         GuideCase{"NoGuide", std::nullopt, true, true, false},
                                         GuideCase{"NotAllowed", GuideTask::addProject, false, true, false},
                                         GuideCase{"TargetHidden", GuideTask::addProject, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The pulse follows the clock: 0.5 at every even whole second since 2001-01-01 UTC, 1.0 at every
// odd one, 0.75 half-way, so every highlight on screen pulses in step.
TEST(GuideHighlightPulse, SwingsBetweenHalfAndFullEveryTwoSeconds)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        qint64 msecs;
        double opacity;
    };
    // 500 and 1500 give the same value on the way up and on the way down. -1000 lies before the
    // reference and must still count as an odd second, so the remainder may not go wrong below
    // zero. 820'000'000'000 ms are 820,000,000 seconds, an even number, which shows that the pulse
    // stays exact far from the reference.
    const Case cases[] = {{0, 0.5},
                          {500, 0.75},
                          {1000, 1.0},
                          {1500, 0.75},
                          {2000, 0.5},
                          {3000, 1.0},
                          {-1000, 1.0},
                          {820'000'000'000, 0.5},
                          {820'000'001'000, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msecs);
        EXPECT_NEAR(GuideTargetHighlight::pulseOpacity(reference.addMSecs(c.msecs)), c.opacity, 1e-9);
    }
    // Never outside the swing, and never more than 30 frames a second.
    for (qint64 ms = 0; ms < 4000; ms += 37) {
        // The step of 37 does not divide 2000, so the second swing is sampled at other points than
        // the first: 1998 is followed by 2035, which is 35 ms into it.
        const qreal a = GuideTargetHighlight::pulseOpacity(reference.addMSecs(ms));
        EXPECT_GE(a, 0.5 - 1e-9);
        EXPECT_LE(a, 1.0 + 1e-9);
    }
    // An interval of 33 ms would give 990 and fail; 34 gives 1020 and passes.
    EXPECT_GE(GuideTargetHighlight::kFrameIntervalMs * 30, 1000);
}

TEST(GuideHighlightFollows, TheControlsMovesAndTheGuidesNextStep)
{
    PaneHarness pane;
    QWidget parent;
    parent.resize(240, 100);
    auto *button = new QPushButton(QStringLiteral("Add"), &parent);
    button->setGeometry(20, 20, 60, 28);
    // A null condition means none is set, so the task alone decides.
    GuideTargetHighlight *highlight = GuideTargetHighlight::attach(button, pane.state->interfaceFlagStore(), pane.theme,
                                                                   {{GuideTask::addProject}, nullptr, 6, 3});
    parent.show();
    pane.state->interfaceFlagStore().setGuideTarget(GuideTask::addProject);
    ASSERT_TRUE(highlight->isShowing());
    button->move(140, 50);
    // No event loop runs between the move and this check, so the highlight has to follow at once.
    // Both rectangles are compared in the coordinates of a common parent.
    EXPECT_TRUE(highlight->geometry().contains(button->geometry()));
    // The guide is turned off to take a picture without the outline at the button's new place,
    // then on again to compare with it.
    pane.state->interfaceFlagStore().setGuideTarget(std::nullopt);
    const QImage before = parent.grab().toImage();
    pane.state->interfaceFlagStore().setGuideTarget(GuideTask::addProject);
    EXPECT_GT(changedPixelsAround(parent, *button, before), 20);
    // The guide moves on: the outline goes.
    pane.state->interfaceFlagStore().setGuideTarget(GuideTask::addService);
    EXPECT_FALSE(highlight->isShowing());
    // The control goes: so does its highlight.
    QPointer<GuideTargetHighlight> watched(highlight);
    delete button;
    // Runs the deletions that deleteLater() has queued, which would otherwise wait for an event
    // loop. The QPointer turns null once the highlight is really destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

} // namespace
} // namespace bramblet::test
