// Report numbers in en_US whatever the machine's locale, and the change of a metric: its text,
// direction and tone.

#include "jobs/JobReportFormat.h"
#include "jobs/JobReportChange.h"

#include "support/TestSupport.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <unicode/uloc.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// U+2212, the typographic minus. The tests write expected texts with an ASCII hyphen and swap in
// this character where the display form is checked, so a hyphen in an expected text must stand for
// a minus sign and nothing else.
const QString kMinus(QChar(0x2212));

// One row feeds both checks in WritesEnUS. Only the ASCII form is stored, because the display form
// is derived from it.
struct ReportFormatCase {
    const char *name;
    double value;
    JobReportFormat format;
    // An absent currency and an empty one are separate inputs with the same outcome: the amount
    // keeps its two decimals and gets no symbol, as in "3.00" and "-1,234.50". A code without a
    // symbol is upper-cased and put before the amount with a no-break space, whatever its length;
    // the minus sign still comes first, as in "-DOLLARS 1,234.50".
    std::optional<QString> currency;
    QString expected; // as format() gives it, ASCII "-"
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReportFormatCase &c, std::ostream *os)
{
    *os << c.name << " -> " << c.expected.toStdString();
}

class ReportFormatTest : public testing::TestWithParam<ReportFormatCase> {};

// Runs each row through format() and displayText(), which must agree in everything but the minus
// character.
TEST_P(ReportFormatTest, WritesEnUS)
{
    const ReportFormatCase &c = GetParam();
    EXPECT_EQ(reportvalue::format(c.value, c.format, c.currency), c.expected);
    // replace() changes the string in place, so it works on a copy of the const row.
    EXPECT_EQ(reportvalue::displayText(c.value, c.format, c.currency), QString(c.expected).replace(u'-', kMinus));
}

const QString eur = QStringLiteral("EUR");

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFormatTest,
    testing::Values(
        ReportFormatCase{"whole", 3, JobReportFormat::number, {}, "3"},
        ReportFormatCase{"grouped", 1234.5, JobReportFormat::number, {}, "1,234.5"},
        ReportFormatCase{"twoDigitsAtMost", 1234.567, JobReportFormat::number, {}, "1,234.57"},
        ReportFormatCase{"negative", -1234.5, JobReportFormat::number, {}, "-1,234.5"},
        ReportFormatCase{"halfEvenDown", 0.125, JobReportFormat::number, {}, "0.12"},
        ReportFormatCase{"halfEvenUp", 0.375, JobReportFormat::number, {}, "0.38"},
        ReportFormatCase{"yearGrouped", 2024, JobReportFormat::number, {}, "2,024"},
        ReportFormatCase{"large", 1234567890.5, JobReportFormat::number, {}, "1,234,567,890.5"},
        ReportFormatCase{"percent", 80.8, JobReportFormat::percent, {}, "80.8%"},
        ReportFormatCase{"percentWhole", 12, JobReportFormat::percent, {}, "12%"},
        ReportFormatCase{"usd", 1234.5, JobReportFormat::money, QStringLiteral("USD"), "$1,234.50"},
        ReportFormatCase{"usdLowerCase", 1234.5, JobReportFormat::money, QStringLiteral("usd"), "$1,234.50"},
        ReportFormatCase{"usdNegative", -1234.5, JobReportFormat::money, QStringLiteral("USD"), "-$1,234.50"},
        ReportFormatCase{"eur", 1234.5, JobReportFormat::money, eur, "€1,234.50"},
        ReportFormatCase{"eurLowerCase", 0.5, JobReportFormat::money, QStringLiteral("eur"), "€0.50"},
        ReportFormatCase{"jpyHasNoFraction", 1234.5, JobReportFormat::money, QStringLiteral("JPY"), "¥1,234"},
        ReportFormatCase{"jpyHalfEvenUp", 1235.5, JobReportFormat::money, QStringLiteral("JPY"), "¥1,236"},
        ReportFormatCase{"gbp", 7, JobReportFormat::money, QStringLiteral("GBP"), "£7.00"},
        ReportFormatCase{"codeWithoutSymbol", 1234.5, JobReportFormat::money, QStringLiteral("xyz"),
                         "XYZ\u00a01,234.50"},
        ReportFormatCase{"longerThanACode", -1234.5, JobReportFormat::money, QStringLiteral("dollars"),
                         "-DOLLARS\u00a01,234.50"},
        ReportFormatCase{"shorterThanACode", 5, JobReportFormat::money, QStringLiteral("eu"), "EU\u00a05.00"},
        ReportFormatCase{"moneyWithoutCurrency", 3, JobReportFormat::money, {}, "3.00"},
        ReportFormatCase{"moneyWithEmptyCurrency", -1234.5, JobReportFormat::money, QString(), "-1,234.50"},
        ReportFormatCase{"durationZero", 0, JobReportFormat::duration, {}, "0 ms"},
        ReportFormatCase{"durationMs", 250, JobReportFormat::duration, {}, "250 ms"},
        ReportFormatCase{"durationUnitBeforeRounding", 999.96, JobReportFormat::duration, {}, "1,000 ms"},
        ReportFormatCase{"durationSeconds", 1500, JobReportFormat::duration, {}, "1.5 s"},
        ReportFormatCase{"durationSecondsRoundUp", 59999, JobReportFormat::duration, {}, "60 s"},
        ReportFormatCase{"durationMinutes", 90000, JobReportFormat::duration, {}, "1.5 min"},
        ReportFormatCase{"durationHour", 3600000, JobReportFormat::duration, {}, "1 h"},
        ReportFormatCase{"durationHours", 5400000, JobReportFormat::duration, {}, "1.5 h"},
        ReportFormatCase{"durationDay", 86400000, JobReportFormat::duration, {}, "24 h"},
        ReportFormatCase{"durationNegative", -2500, JobReportFormat::duration, {}, "-2.5 s"}),
    caseName);

// The machine's locale must not leak in: with German as ICU's and Qt's default, numbers still use a
// point and commas; a German C locale, where installed, would read "12,5" as a number.
TEST(ReportFormatLocale, IgnoresTheDefaultLocales)
{
    // Copied into a string because the returned pointer belongs to ICU, and the default is about
    // to be replaced.
    const std::string icuBefore = uloc_getDefault();
    // A default-constructed QLocale takes the default of this moment, so it has to be made before
    // setDefault() below.
    const QLocale qtBefore;
    // ICU functions do nothing when the status they are given already holds a failure, so it must
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("de_DE", &status);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // With a null locale argument setlocale() only reports the current one. Its result may be
    // overwritten by the next call, hence the copy.
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    // If this locale isn't installed, the call returns null and leaves the C locale as it was. The
    // result isn't checked because the expectations below hold in both situations.
    std::setlocale(LC_ALL, "de_DE.UTF-8");

    // These are EXPECT checks, not ASSERT: an ASSERT that failed would return at once and skip the
    // restoring lines at the end.
    EXPECT_EQ(reportvalue::format(1234.5, JobReportFormat::number), QStringLiteral("1,234.5"));
    EXPECT_EQ(reportvalue::format(1234.5, JobReportFormat::money, QStringLiteral("EUR")), QStringLiteral("€1,234.50"));
    EXPECT_EQ(reportvalue::parseNumber(QStringLiteral("12.5")), 12.5);
    EXPECT_EQ(reportvalue::parseNumber(QStringLiteral("12,5")), std::nullopt);

    // All three defaults are process-wide, so leaving one in German could change the outcome of
    // tests that run later in the same process.
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(qtBefore);
    uloc_setDefault(icuBefore.c_str(), &status);
}

// An expected value of nullopt means that parseNumber() must refuse the text, which is different
// from reading it as zero or NaN.
struct ReportParseCase {
    const char *name;
    QString text;
    std::optional<double> expected;
};

class ReportParseTest : public testing::TestWithParam<ReportParseCase> {};

// The checks narrow down in steps: whether a number was read at all, then whether it is NaN, then
// its exact value.
TEST_P(ReportParseTest, ReadsTheCLocaleSyntax)
{
    const ReportParseCase &c = GetParam();
    const std::optional<double> parsed = reportvalue::parseNumber(c.text);
    // This has to be an ASSERT because the lines below dereference both optionals. The input text
    // is added to the message since the row itself has no printer.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text.toStdString();
    if (!c.expected)
        return;
    // NaN is not equal to itself, so the comparison in the else branch would fail even for a
    // correct result.
    if (std::isnan(*c.expected)) {
        EXPECT_TRUE(std::isnan(*parsed));
    } else {
        // Exact comparison works here because 12.5, -1500 and 16 have exact binary forms and
        // infinity equals itself. A new row with a value such as 0.1 depends on the parser
        // rounding as the compiler does.
        EXPECT_EQ(*parsed, *c.expected);
    }
}

// Spaces and tabs are trimmed at both ends, but a line break at either end makes the text invalid.
// Hexadecimal floats are accepted: 0x1p4 is 1 times 2 to the 4th, so 16. Grouping commas, currency
// and percent signs, units and non-ASCII digits are refused rather than skipped. The embedded NUL
// row guards against handing the text to a function that stops at the first NUL, which would read
// "12" and miss the rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportParseTest,
    testing::Values(ReportParseCase{"plain", QStringLiteral("12.5"), 12.5},
                    ReportParseCase{"spacesAndTabsTrimmed", QStringLiteral(" \t12.5 \t"), 12.5},
                    ReportParseCase{"signAndExponent", QStringLiteral("-1.5e3"), -1500},
                    ReportParseCase{"hexadecimal", QStringLiteral("0x1p4"), 16},
                    ReportParseCase{"infinity", QStringLiteral("inf"), std::numeric_limits<double>::infinity()},
                    ReportParseCase{"notANumber", QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()},
                    ReportParseCase{"leadingLineBreak", QStringLiteral("\n12"), std::nullopt},
                    ReportParseCase{"trailingLineBreak", QStringLiteral("12\n"), std::nullopt},
                    ReportParseCase{"empty", QString(), std::nullopt},
                    ReportParseCase{"onlySpaces", QStringLiteral("   "), std::nullopt},
                    ReportParseCase{"grouping", QStringLiteral("1,234"), std::nullopt},
                    ReportParseCase{"currencySign", QStringLiteral("$12"), std::nullopt},
                    ReportParseCase{"percentSign", QStringLiteral("12%"), std::nullopt},
                    ReportParseCase{"unit", QStringLiteral("250ms"), std::nullopt},
                    ReportParseCase{"decimalComma", QStringLiteral("12,5"), std::nullopt},
                    ReportParseCase{"nonAsciiDigits", QStringLiteral("\u0661\u0662"), std::nullopt},
                    ReportParseCase{"embeddedNul", QStringLiteral("12") + QChar(0) + QStringLiteral("5"),
                                    std::nullopt}),
    caseName);

// Value and previous are both optional. If either is absent, or the value is infinite, no change
// is expected at all, which is not the same as a flat change.
struct ReportChangeCase {
    const char *name;
    std::optional<double> value;
    std::optional<double> previous;
    // The format decides how two values are compared. A percent metric gives the difference in
    // points with one decimal, 80.8 - 75.3 = "+5.5 pts", where other formats give a relative
    // change.
    JobReportFormat format;
    // Turns a direction into a tone: a fall from 100 to 80 is bad when up is good, and good when
    // down is good. With neutral the tone stays neutral while the direction is still reported.
    JobReportGoodWhen goodWhen;
    std::optional<JobReportChange> expected;
};

void PrintTo(const ReportChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReportChangeTest : public testing::TestWithParam<ReportChangeCase> {};

TEST_P(ReportChangeTest, TextDirectionAndTone)
{
    const ReportChangeCase &c = GetParam();
    // The currency is passed for each row but shows only where the format is money: from zero to 5
    // as a number reads "+5", while 1500 as money reads "+$1,500.00".
    const std::optional<JobReportChange> change =
        JobReportChange::of(c.value, c.previous, c.format, QStringLiteral("USD"), c.goodWhen);
    // Both optionals must agree before going on, because the block below dereferences c.expected
    // after testing change alone.
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    if (change) {
        EXPECT_EQ(change->text, c.expected->text);
        EXPECT_EQ(change->direction, c.expected->direction);
        EXPECT_EQ(change->tone, c.expected->tone);
    }
}

using Dir = JobReportChange::Direction;
using Tone = JobReportTone;
const double kInfinity = std::numeric_limits<double>::infinity();

// Lets the table use ASCII hyphens while the comparison is made with the typographic minus that
// the change text carries.
JobReportChange expectedChange(const QString &text, Dir direction, Tone tone)
{
    return {QString(text).replace(u'-', kMinus), direction, tone};
}

// The relative change is divided by the size of the previous value, so -100 to 90 is 190 / 100 =
// "+190%", not a fall. 201 against 200 keeps a decimal, "+0.5%", while 12.5% becomes "+13%":
// halves go away from zero here, unlike in format(). 100.05 against 100 is 0.05%, written "<0.1%"
// without a sign, yet direction and tone are still set. From a previous value of zero no ratio
// exists, so the text is the signed value in the metric's own format; zero to zero is flat and
// neutral.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportChangeTest,
    testing::Values(ReportChangeCase{"noPrevious", 5, {}, JobReportFormat::number, JobReportGoodWhen::up, {}},
                    ReportChangeCase{"noValue", {}, 5, JobReportFormat::number, JobReportGoodWhen::up, {}},
                    ReportChangeCase{"notFinite", kInfinity, 5, JobReportFormat::number, JobReportGoodWhen::up, {}},
                    ReportChangeCase{"up20", 120, 100, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("+20%", Dir::up, Tone::good)},
                    ReportChangeCase{"down20", 80, 100, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("-20%", Dir::down, Tone::bad)},
                    ReportChangeCase{"downIsGood", 80, 100, JobReportFormat::money, JobReportGoodWhen::down,
                                     expectedChange("-20%", Dir::down, Tone::good)},
                    ReportChangeCase{"halfPercent", 201, 200, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("+0.5%", Dir::up, Tone::good)},
                    ReportChangeCase{"halfAwayFromZero", 112.5, 100, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("+13%", Dir::up, Tone::good)},
                    ReportChangeCase{"grouped", 2000, 10, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("+19,900%", Dir::up, Tone::good)},
                    ReportChangeCase{"tinyStillBad", 100.05, 100, JobReportFormat::number, JobReportGoodWhen::down,
                                     expectedChange("<0.1%", Dir::up, Tone::bad)},
                    ReportChangeCase{"bothZero", 0, 0, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("0%", Dir::flat, Tone::neutral)},
                    ReportChangeCase{"fromZero", 5, 0, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("+5", Dir::up, Tone::good)},
                    ReportChangeCase{"fromZeroMoney", 1500, 0, JobReportFormat::money, JobReportGoodWhen::up,
                                     expectedChange("+$1,500.00", Dir::up, Tone::good)},
                    ReportChangeCase{"fromZeroDown", -2500, 0, JobReportFormat::duration, JobReportGoodWhen::up,
                                     expectedChange("-2.5 s", Dir::down, Tone::bad)},
                    ReportChangeCase{"negativePrevious", 90, -100, JobReportFormat::number, JobReportGoodWhen::up,
                                     expectedChange("+190%", Dir::up, Tone::good)},
                    ReportChangeCase{"neutralMetric", 50, 100, JobReportFormat::number, JobReportGoodWhen::neutral,
                                     expectedChange("-50%", Dir::down, Tone::neutral)},
                    ReportChangeCase{"points", 80.8, 75.3, JobReportFormat::percent, JobReportGoodWhen::up,
                                     expectedChange("+5.5 pts", Dir::up, Tone::good)},
                    ReportChangeCase{"pointsDown", 48, 50, JobReportFormat::percent, JobReportGoodWhen::up,
                                     expectedChange("-2.0 pts", Dir::down, Tone::bad)},
                    ReportChangeCase{"pointsTiny", 50.02, 50, JobReportFormat::percent, JobReportGoodWhen::up,
                                     expectedChange("<0.1 pts", Dir::up, Tone::good)},
                    ReportChangeCase{"pointsNone", 50, 50, JobReportFormat::percent, JobReportGoodWhen::up,
                                     expectedChange("0 pts", Dir::flat, Tone::neutral)},
                    ReportChangeCase{"pointsFromZero", 12, 0, JobReportFormat::percent, JobReportGoodWhen::up,
                                     expectedChange("+12.0 pts", Dir::up, Tone::good)}),
    caseName);

// Enum names are matched by exact case and without trimming, so "Bar" and " money" are refused
// just like the unknown "pie".
TEST(ReportValueTypes, MadeOnlyFromTheirExactNames)
{
    EXPECT_EQ(enumFromText<JobReportChartType>(u"bar"), JobReportChartType::bar);
    EXPECT_EQ(enumFromText<JobReportChartType>(u"Bar"), std::nullopt);
    EXPECT_EQ(enumFromText<JobReportChartType>(u"pie"), std::nullopt);
    EXPECT_EQ(enumFromText<JobReportColumnType>(u"link"), JobReportColumnType::link);
    EXPECT_EQ(enumFromText<JobReportFormat>(u" money"), std::nullopt);
    // The order counts, since lists are compared element by element. The extra parentheses around
    // the expected list keep the preprocessor from splitting the macro argument at its commas.
    EXPECT_EQ(enumCases<JobReportGoodWhen>(),
              (QList<JobReportGoodWhen>{JobReportGoodWhen::up, JobReportGoodWhen::down, JobReportGoodWhen::neutral}));
}

} // namespace
