// Render profiles: the profile each combination of health, visibility and output activity gets,
// and what applying one does to a real terminal view, including when a change is traced.

#include "agent_terminals/AgentTerminalRenderProfile.h"
#include "support/TestSupport.h"
#include "terminal/core/Terminal.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using HealthStatus = AgentSessionHealthStatus;

// Checks how a terminal view's refresh, resize and scrollback settings follow from the session's
// health, its visibility and its output. The table tests call the choice alone, as a function of
// three inputs. The other tests pass the same facts to an object that sets the view on an update
// and answers with a trace text when the session's profile has changed. That answer depends on the
// updates made before for the same session, so the order of calls within a test matters.
struct ProfileCase {
    const char *name;
    HealthStatus status;
    bool visible;
    bool idle;
    std::uint64_t refresh;
    double debounce;
    int scrollback;
    bool accessibility;
};

class RenderProfileChoiceTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(RenderProfileChoiceTest, Values)
{
    const ProfileCase &c = GetParam();
    const auto profile = AgentTerminalRenderProfile::choose(c.status, c.visible, c.idle);
    EXPECT_EQ(profile.displayRefreshInterval, c.refresh);
    EXPECT_EQ(profile.resizeDebounceInterval, c.debounce);
    EXPECT_EQ(profile.scrollback, c.scrollback);
    EXPECT_EQ(profile.sideEffectsPolicy.accessibilityNotificationsEnabled, c.accessibility);
    // Off in every row of the table, so it has no column of its own.
    EXPECT_FALSE(profile.sideEffectsPolicy.autoDetectURLs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderProfileChoiceTest,
    ::testing::Values(
        ProfileCase{"visibleQuietHealthy", HealthStatus::healthy, true, true, 16670000, 0.08, 500, true},
        ProfileCase{"warmingLikeHealthy", HealthStatus::warming, true, true, 16670000, 0.08, 500, true},
        ProfileCase{"visibleStreaming", HealthStatus::healthy, true, false, 33340000, 0.08, 500, false},
        ProfileCase{"hiddenQuiet", HealthStatus::healthy, false, true, 33340000, 0.12, 500, false},
        ProfileCase{"hiddenStreaming", HealthStatus::warming, false, false, 33340000, 0.12, 500, false},
        ProfileCase{"degradedVisibleQuiet", HealthStatus::degraded, true, true, 50000000, 0.12, 250, false},
        ProfileCase{"degradedHidden", HealthStatus::degraded, false, false, 50000000, 0.12, 250, false},
        ProfileCase{"criticalVisibleQuiet", HealthStatus::critical, true, true, 66680000, 0.12, 120, false},
        ProfileCase{"criticalHiddenStreaming", HealthStatus::critical, false, false, 66680000, 0.12, 120, false}),
    test::caseName);

class RenderProfileApplyTest : public ::testing::Test {
protected:
    Gossamvex::TerminalView view;
    AgentTerminalRenderProfiles profiles;
    // A new id for each test, used for all its updates, so they are compared with one another.
    QUuid session = QUuid::createUuid();
};

TEST_F(RenderProfileApplyTest, SetsTheViewAndTrimsScrollback)
{
    // Starts above the critical limit, so that the cut from 500 to 120 can be seen.
    view.getTerminal().changeScrollback(500);
    // The facts say streaming where the choice takes idle, its opposite: streaming=true is judged
    // as idle=false and printed as output=streaming.
    const auto detail =
        profiles.update(session, view, {.status = HealthStatus::critical, .visible = true, .streaming = true},
                        QStringLiteral("reducedFidelityEnabled:critical"));
    EXPECT_EQ(view.displayRefreshInterval, 66680000u);
    EXPECT_EQ(view.resizeDebounceInterval, 0.12);
    EXPECT_EQ(view.getTerminal().scrollback(), 120);
    EXPECT_FALSE(view.accessibilityNotificationsEnabled);
    ASSERT_TRUE(detail);
    // Compared as a whole, which fixes the order of the fields and the way numbers are written,
    // 0.12 among them.
    EXPECT_EQ(*detail,
              QStringLiteral("reason=reducedFidelityEnabled:critical visible=true status=critical "
                             "output=streaming refresh=66680000 resizeDebounce=0.12 scrollback=120 "
                             "accessibility=false autoDetectURLs=false"));
    // These texts take their numbers from the view, so they show what the update above has just
    // set.
    EXPECT_EQ(AgentTerminalRenderProfiles::reducedFidelityEnabledDetail(HealthStatus::critical, view),
              QStringLiteral("status=critical refresh=66680000 scrollback=120"));
    EXPECT_EQ(AgentTerminalRenderProfiles::reducedFidelityDisabledDetail(view),
              QStringLiteral("refresh=66680000 scrollback=120"));
}

TEST_F(RenderProfileApplyTest, SameFactsTwiceTraceOnceButSetTheViewTwice)
{
    // The first update for a session has nothing to be compared with, so it is traced.
    EXPECT_TRUE(profiles.update(session, view, {.status = HealthStatus::healthy, .visible = true, .streaming = true},
                                QStringLiteral("create")));
    view.displayRefreshInterval = 1; // someone else touched it; the next update sets it again
    // Only the reason differs from the first call, and a new reason alone is not a change worth
    // tracing.
    EXPECT_FALSE(profiles.update(session, view, {.status = HealthStatus::healthy, .visible = true, .streaming = true},
                                 QStringLiteral("attachVisible")));
    EXPECT_EQ(view.displayRefreshInterval, 33340000u);
}

TEST_F(RenderProfileApplyTest, OnlyAccessibilityFlippingStillTraces)
{
    // The starting point for the comparisons below: refresh 33340000, debounce 0.08, accessibility
    // off.
    ASSERT_TRUE(profiles.update(session, view, {.status = HealthStatus::healthy, .visible = true, .streaming = true},
                                QStringLiteral("outputActive")));
    // Visible and streaming to hidden: refresh stays, debounce and accessibility change.
    EXPECT_TRUE(profiles.update(session, view, {.status = HealthStatus::healthy, .visible = false, .streaming = true},
                                QStringLiteral("parkHidden")));
    // Hidden idle and hidden streaming are the same profile.
    EXPECT_FALSE(profiles.update(session, view, {.status = HealthStatus::healthy, .visible = false, .streaming = false},
                                 QStringLiteral("outputIdle")));
    // From hidden to visible and quiet: refresh goes from 33340000 to 16670000, debounce from 0.12
    // to 0.08, and accessibility comes on.
    const auto detail =
        profiles.update(session, view, {.status = HealthStatus::healthy, .visible = true, .streaming = false},
                        QStringLiteral("attachVisible"));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(view.accessibilityNotificationsEnabled);
    EXPECT_TRUE(detail->contains(QStringLiteral("output=idle refresh=16670000 resizeDebounce=0.08")));
}

TEST_F(RenderProfileApplyTest, EqualScrollbackLeavesTheBufferAlone)
{
    // The same limit the healthy profile asks for, so the update has nothing to change in the
    // buffer.
    view.getTerminal().changeScrollback(500);
    // 2000 line breaks overfill a scrollback of 500, so a buffer that was trimmed or rebuilt would
    // show up in the snapshot.
    view.getTerminal().feed(std::string(2000, '\n') + "last line");
    const auto rowsBefore = view.getTerminal().debugStateSnapshot();
    profiles.update(session, view, {.status = HealthStatus::healthy, .visible = true, .streaming = false},
                    QStringLiteral("create"));
    EXPECT_EQ(view.getTerminal().debugStateSnapshot(), rowsBefore);
}

} // namespace
} // namespace bramblet
