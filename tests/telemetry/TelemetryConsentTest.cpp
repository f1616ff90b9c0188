// The consent rule: analytics and crash reports count as on only with this computer's own record.

#include "telemetry/TelemetryConsent.h"

#include "support/TestSupport.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

TEST(TelemetryConsent, AStoredOnCountsOnlyWithThisComputersRecord)
{
    struct ConsentCase {
        const char *name;
        bool profile;
        std::optional<QString> record;
        bool allowed;
    };
    const ConsentCase cases[] = {
        {"unset", false, std::nullopt, false},
        {"syncedTrueWithoutRecord", true, std::nullopt, false},
        {"anotherComputersRecord", true, QStringLiteral("feedface"), false},
        {"recordButProfileOff", false, consent::deviceRecord(), false},
        {"on", true, consent::deviceRecord(), true},
    };
    for (const ConsentCase &c : cases) {
        TempDir dir;
        QSettings defaults(dir.filePath(QStringLiteral("d.ini")), QSettings::IniFormat);
        if (c.record)
            defaults.setValue(QStringLiteral("dev.bramblet.analytics.consentDevice"), *c.record);
        EXPECT_EQ(consent::analyticsAllowed(defaults, c.profile), c.allowed) << c.name;
    }
    // What crash reports name this computer by is not the record that lets them leave.
    EXPECT_EQ(consent::deviceIdHash().size(), 64);
    EXPECT_NE(consent::deviceIdHash(), consent::deviceRecord());
}

TEST(TelemetryConsent, ChoicesAreRecordedAndCrashReportsAreTheirOwn)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("d.ini"));
    {
        QSettings defaults(path, QSettings::IniFormat);
        EXPECT_FALSE(consent::crashReportsAllowed(defaults));
        // The bare switch of an older version is not a record.
        defaults.setValue(QStringLiteral("dev.bramblet.crashReports.enabled"), true);
        EXPECT_FALSE(consent::crashReportsAllowed(defaults));
        consent::recordAnalyticsChoice(defaults, true);
        EXPECT_TRUE(consent::analyticsAllowed(defaults, true));
        EXPECT_FALSE(consent::crashReportsAllowed(defaults));
        consent::recordCrashReportsChoice(defaults, true);
    }
    {
        // As a new process reads the INI file.
        QSettings defaults(path, QSettings::IniFormat);
        EXPECT_TRUE(consent::crashReportsAllowed(defaults));
        EXPECT_TRUE(consent::analyticsAllowed(defaults, true));
        consent::recordAnalyticsChoice(defaults, false);
        EXPECT_FALSE(consent::analyticsAllowed(defaults, true));
        EXPECT_TRUE(consent::crashReportsAllowed(defaults));
        consent::recordCrashReportsChoice(defaults, false);
        EXPECT_FALSE(consent::crashReportsAllowed(defaults));
    }
    EXPECT_EQ(consent::deviceRecord().size(), 64);
    EXPECT_EQ(consent::deviceRecord(), consent::deviceRecord());
}
