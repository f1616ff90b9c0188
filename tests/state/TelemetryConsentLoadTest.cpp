// Analytics and crash reports go on at the load only by the person's choice on this computer: a
// profile value alone (synchronised, or an old default) never installs anything.

#include "state/StateHarness.h"
#include "telemetry/TelemetryConsent.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

using namespace bramblet;
using namespace bramblet::test;

namespace {

enum class ConsentRecord { none, here, otherComputer };

struct LoadConsentCase {
    const char *name;
    const char *storedSettings; // settings.json as found
    ConsentRecord analyticsRecord;
    ConsentRecord crashRecord;
    bool analyticsOn;
    bool crashReportsOn;
};

void PrintTo(const LoadConsentCase &c, std::ostream *out)
{
    *out << c.name;
}

void writeConsentRecord(QSettings &defaults, const QString &key, ConsentRecord record)
{
    if (record == ConsentRecord::here) {
        defaults.setValue(key, consent::deviceRecord());
    } else if (record == ConsentRecord::otherComputer) {
        defaults.setValue(key, QStringLiteral("0123abcd"));
    }
}

class TelemetryConsentAtLoad : public testing::TestWithParam<LoadConsentCase> {};

} // namespace

TEST_P(TelemetryConsentAtLoad, InstallsOnlyWithThisComputersChoice)
{
    const LoadConsentCase &c = GetParam();
    StateHarness h;
    h.seed();
    {
        QFile file(h.profile() + "/settings.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.storedSettings);
    }
    writeConsentRecord(h.defaults, QStringLiteral("dev.bramblet.analytics.consentDevice"), c.analyticsRecord);
    if (c.crashRecord != ConsentRecord::none) {
        h.defaults.setValue(QStringLiteral("dev.bramblet.crashReports.enabled"), true);
    }
    writeConsentRecord(h.defaults, QStringLiteral("dev.bramblet.crashReports.consentDevice"), c.crashRecord);
    h.make();
    // Nothing before the profile is read.
    EXPECT_EQ(h.telemetry->installs, 0);
    EXPECT_TRUE(h.telemetry->crashReports.isEmpty());
    h.load();
    EXPECT_EQ(h.telemetry->installs, c.analyticsOn ? 1 : 0);
    EXPECT_EQ(h.telemetry->disables, c.analyticsOn ? 0 : 1);
    EXPECT_EQ(h.telemetry->crashReports, QList<bool>{c.crashReportsOn});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelemetryConsentAtLoad,
    testing::Values(LoadConsentCase{"Unset", "{}", ConsentRecord::none, ConsentRecord::none, false, false},
                    LoadConsentCase{"SyncedTrueWithoutRecord", R"({"analyticsEnabled": true})", ConsentRecord::none,
                                    ConsentRecord::none, false, false},
                    LoadConsentCase{"TrueWithAnotherComputersRecord", R"({"analyticsEnabled": true})",
                                    ConsentRecord::otherComputer, ConsentRecord::otherComputer, false, false},
                    LoadConsentCase{"On", R"({"analyticsEnabled": true})", ConsentRecord::here, ConsentRecord::here,
                                    true, true},
                    LoadConsentCase{"OffWithAnOldRecord", R"({"analyticsEnabled": false})", ConsentRecord::here,
                                    ConsentRecord::none, false, false}),
    [](const testing::TestParamInfo<LoadConsentCase> &info) { return std::string(info.param.name); });

TEST(TelemetryConsentSettings, OnlyTheInterfaceRecordsTheChoice)
{
    StateHarness h;
    AppState &state = h.make();
    h.load();
    Configuration::Settings on = state.settings();
    on.analyticsEnabled = true;
    // A value set by an agent is stored but sends nothing.
    state.updateSettings(on, QStringLiteral("agent"));
    EXPECT_EQ(h.telemetry->installs, 0);
    EXPECT_FALSE(consent::analyticsAllowed(h.defaults, true));
    // Off and on again in the interface: this computer's choice.
    Configuration::Settings off = state.settings();
    off.analyticsEnabled = false;
    state.updateSettings(off, QStringLiteral("ui"));
    state.updateSettings(on, QStringLiteral("ui"));
    EXPECT_EQ(h.telemetry->installs, 1);
    EXPECT_TRUE(consent::analyticsAllowed(h.defaults, true));
    state.updateSettings(off, QStringLiteral("ui"));
    EXPECT_EQ(h.telemetry->disables, 2); // the load's and this one
    EXPECT_FALSE(consent::analyticsAllowed(h.defaults, true));
}
