/*
 * Checks how a stored build number and version become the values the program reports, first
 * through the plain conversions and then through the application object. The two parameterised
 * suites pass QVariant cases to buildNumberFromStored, versionFromStored and displayVersion. The
 * last test sets the version and the "buildNumber" property on the process-wide application object
 * and reads them back through the bundle functions. It needs that object to exist already, and it
 * undoes both settings for the tests that follow.
 */
#include "state/StartupValues.h"

#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace bramblet;

struct BuildNumberCase {
    const char *name;
    QVariant stored;
    qint64 expected;
};

class BuildNumber : public testing::TestWithParam<BuildNumberCase> {};

TEST_P(BuildNumber, IsAWholeDecimalTextOrZero)
{
    EXPECT_EQ(buildNumberFromStored(GetParam().stored), GetParam().expected);
}

// The accepted range is exactly that of qint64: 9223372036854775807 is kept, while one more gives
// 0 instead of wrapping round. Only text counts, so a QVariant holding the number 512 gives 0 as
// well. A result of 0 therefore doesn't tell a missing value from an unreadable one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildNumber,
    testing::Values(
        BuildNumberCase{"Plain", QStringLiteral("512"), 512}, BuildNumberCase{"Plus", QStringLiteral("+7"), 7},
        BuildNumberCase{"Minus", QStringLiteral("-3"), -3},
        BuildNumberCase{"Largest", QStringLiteral("9223372036854775807"), 9223372036854775807LL},
        BuildNumberCase{"Smallest", QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min()},
        BuildNumberCase{"JustTooLarge", QStringLiteral("9223372036854775808"), 0},
        BuildNumberCase{"TwentyDigits", QStringLiteral("12345678901234567890"), 0},
        BuildNumberCase{"Dotted", QStringLiteral("1.2"), 0}, BuildNumberCase{"LeadingSpace", QStringLiteral(" 12"), 0},
        BuildNumberCase{"Empty", QStringLiteral(""), 0}, BuildNumberCase{"LonePlus", QStringLiteral("+"), 0},
        BuildNumberCase{"TwoSigns", QStringLiteral("+-1"), 0}, BuildNumberCase{"StoredAsNumber", QVariant(512), 0},
        BuildNumberCase{"Missing", QVariant(), 0}),
    bramblet::test::caseName);

struct VersionCase {
    const char *name;
    QVariant stored;
    QString version;
    QString display;
};

class Version : public testing::TestWithParam<VersionCase> {};

TEST_P(Version, ShowsWithOneLeadingV)
{
    // The converted version feeds the display step, so a missing value runs through both: first
    // "0.0.0", then "v0.0.0".
    const QString version = versionFromStored(GetParam().stored);
    EXPECT_EQ(version, GetParam().version);
    EXPECT_EQ(displayVersion(version), GetParam().display);
}

// Text is kept as stored: " 1.0 " starts with a space, not a v, and so shows as "v 1.0 ".
INSTANTIATE_TEST_SUITE_P(Cases, Version,
                         testing::Values(VersionCase{"Plain", QStringLiteral("1.4.2"), "1.4.2", "v1.4.2"},
                                         VersionCase{"AlreadyV", QStringLiteral("v2.0"), "v2.0", "v2.0"},
                                         VersionCase{"Untrimmed", QStringLiteral(" 1.0 "), " 1.0 ", "v 1.0 "},
                                         VersionCase{"Missing", QVariant(), "0.0.0", "v0.0.0"},
                                         VersionCase{"NotText", QVariant(3), "0.0.0", "v0.0.0"}),
                         bramblet::test::caseName);

TEST(StartupValues, ReadFromTheApplicationObject)
{
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1"));
    qApp->setProperty("buildNumber", QStringLiteral("77"));
    EXPECT_EQ(bundleVersionString(), QStringLiteral("3.1"));
    EXPECT_EQ(displayVersionString(), QStringLiteral("v3.1"));
    EXPECT_EQ(bundleBuildNumber(), 77);
    QCoreApplication::setApplicationVersion(savedVersion);
    // Setting an invalid QVariant removes a dynamic property. The 0 that follows also shows that
    // the number is read again on each call, not remembered as 77.
    qApp->setProperty("buildNumber", QVariant());
    EXPECT_EQ(bundleBuildNumber(), 0);

    EXPECT_EQ(appBuildDate(), QDateTime(QDate(2026, 11, 29), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(appBuildDate(), appBuildDate());
}
