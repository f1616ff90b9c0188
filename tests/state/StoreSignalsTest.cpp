// The signals the owned stores send and the state passes on: a listener of either hears a change
// once, whichever door the change came through, and hears nothing when nothing changed.

#include "StateHarness.h"
#include "state/LayoutStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct SignalCounts {
    int atState = 0;
    int atStore = 0;
};

struct LoadedState {
    StateHarness h;
    AppState *state = nullptr;
    LoadedState()
    {
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
};

} // namespace

TEST(StoreSignals, RestartingServicesAreHeardOnceAtTheStateAndAtTheStore)
{
    LoadedState f;
    ServiceRunStore &runs = f.state->serviceRunStore();
    SignalCounts counts;
    QObject::connect(f.state, &AppState::restartingProjectIdsChanged, [&] { ++counts.atState; });
    QObject::connect(&runs, &ServiceRunStore::restartingServiceIdsChanged, [&] { ++counts.atStore; });
    const QUuid web = QUuid::createUuid();
    const QUuid db = QUuid::createUuid();

    // Through the state, as a service's view model reports it.
    f.state->setRestarting(web, true);
    EXPECT_EQ(counts.atState, 1);
    EXPECT_EQ(counts.atStore, 1);
    EXPECT_TRUE(f.state->restartingProjectIds().contains(web));
    EXPECT_TRUE(runs.restartingServiceIds().contains(web));

    // The same value again changes nothing and is not sent.
    f.state->setRestarting(web, true);
    runs.setRestarting(db, false);
    EXPECT_EQ(counts.atState, 1);
    EXPECT_EQ(counts.atStore, 1);

    // Through the store: the state's listeners hear it too, and the state reads the store's set.
    runs.setRestarting(db, true);
    runs.setRestarting(web, false);
    EXPECT_EQ(counts.atState, 3);
    EXPECT_EQ(counts.atStore, 3);
    EXPECT_EQ(f.state->restartingProjectIds(), QSet<QUuid>{db});
}

TEST(StoreSignals, SessionRunStatesAreHeardOnceAtTheStateAndAtTheViewStore)
{
    LoadedState f;
    SignalCounts counts;
    QObject::connect(f.state, &AppState::runStatesChanged, [&] { ++counts.atState; });
    QObject::connect(&f.state->layoutStore(), &LayoutStore::runStatesChanged, [&] { ++counts.atStore; });
    f.state->sessionRunStatesChanged();
    EXPECT_EQ(counts.atState, 1);
    EXPECT_EQ(counts.atStore, 1);
    f.state->layoutStore().noteRunStatesChanged();
    EXPECT_EQ(counts.atState, 2);
    EXPECT_EQ(counts.atStore, 2);
}

TEST(StoreSignals, AThemeChangeIsHeardOnceAtTheStateAndAtTheSettingsStore)
{
    LoadedState f;
    SettingsStore &store = f.state->settingsStore();
    SignalCounts counts;
    QObject::connect(f.state, &AppState::themeChanged, [&] { ++counts.atState; });
    QObject::connect(&store, &SettingsStore::themeChanged, [&] { ++counts.atStore; });
    const ThemeColors before = f.state->theme();

    // The same theme again is not sent.
    f.state->applyTheme();
    EXPECT_EQ(counts.atState, 0);
    EXPECT_EQ(counts.atStore, 0);

    // A change of the settings' theme: both hear it once and read the same colours.
    Configuration::Settings settings = f.state->settings();
    settings.theme = settings.theme == u"paper" ? QStringLiteral("graphite") : QStringLiteral("paper");
    f.state->updateSettings(settings);
    EXPECT_EQ(counts.atState, 1);
    EXPECT_EQ(counts.atStore, 1);
    EXPECT_NE(f.state->theme(), before);
    EXPECT_EQ(f.state->theme(), store.theme());
}
