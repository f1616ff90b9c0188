// The tray icon's counts and mode start quiet and announce only real changes.

#include "state/TrayIconState.h"

#include <gtest/gtest.h>

using namespace bramblet;

TEST(TrayIconState, StartsQuiet)
{
    TrayIconState state;
    EXPECT_EQ(state.iconMode(), TrayIconMode::processCount);
    EXPECT_EQ(state.processCount(), 0);
    EXPECT_FALSE(state.hasErrors());
}

TEST(TrayIconState, CountsAndModeAnnounceOnlyRealChanges)
{
    TrayIconState state;
    int counts = 0, errors = 0, modes = 0;
    QObject::connect(&state, &TrayIconState::processCountChanged, [&] { ++counts; });
    QObject::connect(&state, &TrayIconState::hasErrorsChanged, [&] { ++errors; });
    QObject::connect(&state, &TrayIconState::iconModeChanged, [&] { ++modes; });
    state.setProcessCount(0);
    state.setProcessCount(3);
    state.setProcessCount(3);
    state.setHasErrors(false);
    state.setHasErrors(true);
    state.setIconMode(TrayIconMode::processCount);
    state.setIconMode(TrayIconMode::statusColor);
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(modes, 1);
    EXPECT_EQ(state.processCount(), 3);
}
