// The voice statistics pane: its tiles, details and projects from empty and from real records, the
// month chart's metrics (cost offered once something cost, hours recorded, the hovered month), the
// hour chart's ticks and read-outs, the wide and narrow arrangements of the pane and of the history
// screen around it, and both drawn in a dark and a light theme.

#include "voice_views/VoiceAnalytics.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "VoiceViewsTestSupport.h"
#include "model/Json.h"
#include "support/EventLoop.h"
#include "ui/ThemedLabel.h"
#include "ui/UsageSmallViews.h"
#include "voice_views/TranscriptionHistoryView.h"
#include "voice_views/VoiceBarChart.h"
#include "voice_views/VoiceHourSection.h"
#include "voice_views/VoiceMonthSection.h"
#include "voice_views/VoiceTranscriptList.h"

#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A fixed moment in UTC, so the twelve months on the chart always run from April to March, with
// March as index 11, whatever the machine's date or zone.
const QDateTime kAnalyticsNow(QDate(2025, 3, 14), QTime(10, 0), QTimeZone::utc());

// Reads title, value and detail from the cells the pane holds at this moment. The result is a
// copy, so call it again after a change.
QMap<QString, std::pair<QString, QString>> tilesOf(const QWidget &pane)
{
    QMap<QString, std::pair<QString, QString>> tiles;
    for (UsageSummaryCell *cell : pane.findChildren<UsageSummaryCell *>())
        tiles.insert(cell->title(), {cell->value(), cell->detail()});
    return tiles;
}

// Keeps the order of the rows, so a comparison also checks how they are sorted.
QStringList detailLabels(const VoiceSummary &summary)
{
    QStringList labels;
    for (const auto &[label, value] : VoiceAnalytics::detailRows(summary))
        labels.append(label);
    return labels;
}

// A missing row gives a text that no expectation uses, so the check fails with a readable message.
QString detailValue(const VoiceSummary &summary, const QString &label)
{
    for (const auto &[l, value] : VoiceAnalytics::detailRows(summary)) {
        if (l == label)
            return value;
    }
    return QStringLiteral("(none)");
}

TranscriptionRecord analyticsRecord(const QDateTime &at, bool success, qint64 words = 0, double seconds = 0,
                                    std::optional<double> cost = {}, std::optional<QUuid> project = {})
{
    TranscriptionRecord r;
    r.id = QUuid::createUuid();
    r.timestamp = at.toUTC();
    r.success = success;
    r.transcription = success ? QStringLiteral("Dictated words") : QString();
    r.wordCount = words;
    r.recordingDuration = seconds;
    r.processingDuration = 1.5;
    r.estimatedCost = cost;
    if (project) {
        r.projectId = project;
        r.projectName = QStringLiteral("web");
    }
    return r;
}

// Sends a mouse move straight to the chart, with x counted from the left edge of the plot area, so
// no real pointer is needed. The event is handled before the call returns. The chart needs its
// final size first, because the plot area depends on it.
void hoverChartAt(VoiceBarChart *chart, double x)
{
    const QPointF at(chart->plotArea().left() + x, chart->plotArea().center().y());
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
}

// With no records, every division by a count or a duration would be by zero, so this pins the text
// that stands in for each average and rate.
TEST(VoiceAnalytics, EmptyHistoryShowsZerosDashesAndNoCost)
{
    EnglishLocale english;
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceAnalytics pane(theme, *harness.manager, {}, [] { return kAnalyticsNow; });
    pane.show();
    const auto tiles = tilesOf(pane);
    EXPECT_EQ(tiles.value(QStringLiteral("Transcriptions")),
              std::pair(QStringLiteral("0"), QStringLiteral("None yet")));
    EXPECT_EQ(tiles.value(QStringLiteral("Words")),
              std::pair(QStringLiteral("0"), QStringLiteral("0 per transcription")));
    EXPECT_EQ(tiles.value(QStringLiteral("Recorded")),
              std::pair(QStringLiteral("0m"), QStringLiteral("No recordings yet")));
    EXPECT_EQ(tiles.value(QStringLiteral("This month")), std::pair(QStringLiteral("0"), QStringLiteral("0 words")));

    VoiceMonthSection *month = pane.monthSection();
    EXPECT_EQ(month->readoutText(), QStringLiteral("0 transcriptions in 12 months"));
    // Twelve zeros and not an empty list: months without dictation keep their place on the chart.
    EXPECT_EQ(month->chart()->data().values, QList<double>(12, 0));
    // The axis keeps whole steps up to 4 even when the largest value is 0.
    EXPECT_EQ(month->chart()->data().ticks, (QList<double>{0, 1, 2, 3, 4}));
    // Transcriptions, words and recorded time; cost is held back until something has cost money.
    EXPECT_EQ(month->offeredMetrics().size(), 3);
    EXPECT_EQ(pane.hourSection()->readoutText(), QStringLiteral("No transcriptions saved"));

    auto *projects = pane.findChild<UsageRankedList *>(QStringLiteral("voiceProjects"));
    ASSERT_NE(projects, nullptr);
    EXPECT_TRUE(projects->rows().isEmpty());
    auto *empty = projects->findChild<ThemedLabel *>(QStringLiteral("usageRankedEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), QStringLiteral("No transcriptions in a project yet."));

    // The two cost rows are missing here for the same reason; the next test has them.
    EXPECT_EQ(detailLabels(pane.summary()),
              (QStringList{"Today", "Days used, last 30", "Average recording", "Average transcribing time",
                           "Failed, all time", "Waiting for a retry"}));
    // A dash and not a zero, since there is nothing to average.
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Average recording")), QStringLiteral("\u2014"));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Average transcribing time")), QStringLiteral("\u2014"));
}

// Two successes and one failure waiting for a retry, with numbers chosen so that the figures come
// out differently depending on whether the failure is counted.
TEST(VoiceAnalytics, RecordsFillTheTilesDetailsAndProjectsAndNewOnesShowAtOnce)
{
    EnglishLocale english;
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    // Noon today, so the minutes before it are today in any zone.
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    const QUuid web = QUuid::createUuid();
    VoiceHistoryStore &history = harness.manager->history();
    // The only record with a cost and a project, so the cost rows and the project list rest on it
    // alone.
    history.add(analyticsRecord(now.addSecs(-60), true, 1500, 300, 0.013, web));
    history.add(analyticsRecord(now.addSecs(-120), true, 500, 100));
    // A failed recording of 20 seconds that still waits for its retry, with its audio file on disk
    // under the name the record gives.
    TranscriptionRecord pending = analyticsRecord(now.addSecs(-180), false, 0, 20);
    pending.isPending = true;
    pending.audioFilePath = json::uuidText(pending.id) + QStringLiteral(".m4a");
    harness.dir.write(QStringLiteral("audio/") + *pending.audioFilePath, "audio");
    history.add(pending);

    VoiceAnalytics pane(
        theme, *harness.manager,
        [&](const QString &key) -> std::optional<QString> {
            // Projects are looked up by the text form of their id, the same key the summary uses.
            if (key == json::uuidText(web))
                return QStringLiteral("Web app");
            return std::nullopt;
        },
        [&] { return now; });
    pane.show();
    auto tiles = tilesOf(pane);
    // Two of three succeeded, 66.7 percent, shown rounded.
    EXPECT_EQ(tiles.value(QStringLiteral("Transcriptions")),
              std::pair(QStringLiteral("3"), QStringLiteral("67% succeeded")));
    // 1,500 and 500 words over the two successes make 1,000; divided by all three records it would
    // be 667.
    EXPECT_EQ(tiles.value(QStringLiteral("Words")),
              std::pair(QStringLiteral("2,000"), QStringLiteral("1,000 per transcription")));
    // 2,000 words over the 400 seconds of the two successes are 300 a minute. With the failed 20
    // seconds included it would be about 286.
    EXPECT_EQ(tiles.value(QStringLiteral("Recorded")),
              std::pair(QStringLiteral("7m"), QStringLiteral("300 words a minute")));
    // The month counts successes, 2, while the Today row below counts all three records.
    EXPECT_EQ(tiles.value(QStringLiteral("This month")), std::pair(QStringLiteral("2"), QStringLiteral("2,000 words")));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Today")), QStringLiteral("3"));
    // Averaged over three records, which gives a little over two minutes. Over the two successes
    // it would be 200 seconds, shown as 3m.
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Average recording")), QStringLiteral("2m"));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Average transcribing time")), QStringLiteral("1.5s"));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Failed, all time")), QStringLiteral("1"));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Waiting for a retry")), QStringLiteral("1"));
    // 0.013 dollars, shown to the cent.
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Cost this month")), QStringLiteral("$0.01"));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Total cost")), QStringLiteral("$0.01"));
    // The name comes from the lookup, not from the "web" stored in the record. The last field is
    // false because this is a single project and not a row of folded ones.
    EXPECT_EQ(pane.findChild<UsageRankedList *>(QStringLiteral("voiceProjects"))->rows(),
              (QList<UsageRankedList::Row>{{json::uuidText(web), QStringLiteral("Web app"), 1, false}}));
    EXPECT_TRUE(pane.monthSection()->offeredMetrics().contains(VoiceMonthMetric::cost));

    // A new dictation shows without anything else happening; deleting one takes it from the
    // saved counts, while the running statistics keep it.
    history.add(analyticsRecord(now, true, 10, 5));
    // No event loop turn in between: a visible pane has its new figures by the time add() returns.
    EXPECT_EQ(tilesOf(pane).value(QStringLiteral("Transcriptions")).first, QStringLiteral("4"));
    history.deleteTranscription(history.history().first().id);
    // The tile reads the running statistics and stays at 4, while Today is counted from the saved
    // records and drops from 4 to 3.
    EXPECT_EQ(tilesOf(pane).value(QStringLiteral("Transcriptions")).first, QStringLiteral("4"));
    EXPECT_EQ(detailValue(pane.summary(), QStringLiteral("Today")), QStringLiteral("3"));
}

// Follows one pane through hiding and showing, to pin when its figures are worked out: at the
// first show, at a show after new records, and at a show on a later day.
TEST(VoiceAnalytics, AHiddenPaneWorksNothingOutUntilShown)
{
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    // Not const, because the pane's clock reads this variable by reference and the test later
    // moves it a day on.
    QDateTime now(QDate::currentDate(), QTime(12, 0));
    VoiceHistoryStore &history = harness.manager->history();
    history.add(analyticsRecord(now.addSecs(-60), true, 100, 30));
    VoiceAnalytics pane(theme, *harness.manager, {}, [&] { return now; });
    EXPECT_EQ(pane.summary().stats.totalRecords, 0) << "nothing built before the pane shows";
    EXPECT_TRUE(pane.findChildren<UsageSummaryCell *>().isEmpty());
    pane.show();
    EXPECT_EQ(pane.summary().stats.totalRecords, 1);

    // Hidden: a new dictation is only noted, and shows once the pane does.
    pane.hide();
    history.add(analyticsRecord(now.addSecs(-30), true, 100, 30));
    // Still the old count: the hidden pane has not taken the second record in.
    EXPECT_EQ(pane.summary().stats.totalRecords, 1);
    pane.show();
    EXPECT_EQ(pane.summary().stats.totalRecords, 2);
    EXPECT_EQ(tilesOf(pane).value(QStringLiteral("Transcriptions")).first, QStringLiteral("2"));

    // Shown again the same day with nothing new: the figures stand, not built again; the next
    // day they are, and "Today" is 0.
    EXPECT_EQ(pane.summary().todayCount, 2);
    // The pointer turns null when the widget is destroyed, which is how the test tells a rebuilt
    // pane from one that was merely shown again.
    const QPointer<QWidget> content = pane.findChild<QWidget *>(QStringLiteral("voiceAnalyticsContent"));
    ASSERT_FALSE(content.isNull());
    pane.hide();
    pane.show();
    EXPECT_FALSE(content.isNull());
    pane.hide();
    now = now.addDays(1);
    pane.show();
    // Already null right after show(), so the old content is gone without waiting for the event
    // loop.
    EXPECT_TRUE(content.isNull());
    // Only the day count starts over; the total of 2 stays.
    EXPECT_EQ(pane.summary().todayCount, 0);
    EXPECT_EQ(pane.summary().stats.totalRecords, 2);
}

// Twelve projects go in and ten rows come out: the eight largest with a name, one row for the
// smaller ones, and one for those whose name is unknown.
TEST(VoiceAnalytics, ProjectsKeepTheEightLargestAndFoldTheRestAndTheUnnamed)
{
    VoiceSummary summary;
    // Projects P11 down to P1, each with its own number as its count, in falling order.
    for (int count = 11; count >= 1; --count) {
        const QString key = QStringLiteral("P%1").arg(count);
        summary.projects.append({key, count});
        summary.projectNames.insert(key, QStringLiteral("stored %1").arg(count));
    }
    summary.projects.append({QStringLiteral("gone"), 5}); // no name anywhere
    // Knows a current name for P11 only, so the others have to fall back on the name stored with
    // the records.
    const auto rows = VoiceAnalytics::projectRows(summary, [](const QString &key) -> std::optional<QString> {
        return key == QStringLiteral("P11") ? std::optional(QStringLiteral("Current name")) : std::nullopt;
    });
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0], (UsageRankedList::Row{"P11", "Current name", 11, false}));
    EXPECT_EQ(rows[1], (UsageRankedList::Row{"P10", "stored 10", 10, false}));
    // The eighth and last single row is P4. The nameless project has 5, more than P4, and still
    // gets no place among the eight.
    EXPECT_EQ(rows[7].value, 4);
    // P3, P2 and P1 folded together: 3 + 2 + 1 = 6.
    EXPECT_EQ(rows[8], (UsageRankedList::Row{"other", "Other", 6, true}));
    // Shown with the same title as the row above, but under its own key and with its own count.
    EXPECT_EQ(rows[9], (UsageRankedList::Row{"removed", "Other", 5, true}));
}

// Goes from statistics without a cost to ones with a cost, and checks what is offered, how the
// axis is scaled and that the choice outlives new figures.
TEST(VoiceMonthSection, CostIsOfferedOnceSomethingCostAndPlotsInCents)
{
    EnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceMonthSection section(theme);
    VoiceStats stats;
    section.setSummary(VoiceSummary::build(stats, {}, 0, kAnalyticsNow, QTimeZone::utc()));
    EXPECT_FALSE(section.offeredMetrics().contains(VoiceMonthMetric::cost));
    section.setMetric(VoiceMonthMetric::cost); // not offered: ignored
    EXPECT_EQ(section.metric(), VoiceMonthMetric::transcriptions);

    stats.totalCostUSD = 0.013;
    // The fields are count, cost in dollars, words and seconds recorded.
    stats.monthlyStats.insert(QStringLiteral("2025-03"), {2, 0.013, 40, 30});
    section.setSummary(VoiceSummary::build(stats, {}, 0, kAnalyticsNow, QTimeZone::utc()));
    ASSERT_TRUE(section.offeredMetrics().contains(VoiceMonthMetric::cost));
    section.setMetric(VoiceMonthMetric::cost);
    const VoiceBarChart::Data &data = section.chart()->data();
    ASSERT_EQ(data.ticks.size(), 5);
    // The largest month is 1.3 cents, so the axis goes up in steps of one cent to 4. Compared with
    // a tolerance, since hundredths have no exact binary form.
    EXPECT_NEAR(data.ticks[1], 0.01, 1e-9);
    EXPECT_NEAR(data.ticks[4], 0.04, 1e-9);
    QStringList axis;
    // The axis texts come from the chart data's own formatter, so this checks what is really drawn
    // beside the ticks.
    for (double tick : data.ticks)
        axis.append(data.axisValue(tick));
    EXPECT_EQ(axis, (QStringList{"$0.00", "$0.01", "$0.02", "$0.03", "$0.04"}));
    EXPECT_EQ(data.accessibilityName, QStringLiteral("Cost per month"));
    // 0.013 dollars for the whole year, rounded to the cent.
    EXPECT_EQ(section.readoutText(), QStringLiteral("$0.01 in 12 months"));
    // New figures keep the chosen metric.
    section.setSummary(VoiceSummary::build(stats, {}, 0, kAnalyticsNow, QTimeZone::utc()));
    EXPECT_EQ(section.metric(), VoiceMonthMetric::cost);
}

// Switches the metric with and without a hovered month, to show that the read-out follows both the
// metric and the pointer.
TEST(VoiceMonthSection, RecordedPlotsHoursAndTheHoveredMonthNamesItself)
{
    EnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceMonthSection section(theme);
    VoiceStats stats;
    // 5,400 seconds recorded, which the hours metric turns into 1.5.
    stats.monthlyStats.insert(QStringLiteral("2025-03"), {3, 0, 900, 5400});
    // The oldest month still inside the window, index 0. Together with March it makes the four
    // transcriptions in the read-out.
    stats.monthlyStats.insert(QStringLiteral("2024-04"), {1, 0, 100, 600});
    section.setSummary(VoiceSummary::build(stats, {}, 0, kAnalyticsNow, QTimeZone::utc()));
    // Sized, shown and given an event loop turn, so that the plot area is laid out before a
    // position inside it is worked out.
    section.resize(600, 240);
    section.show();
    runPostedEvents();
    EXPECT_EQ(section.readoutText(), QStringLiteral("4 transcriptions in 12 months"));
    EXPECT_EQ(section.chart()->data().label(0), QStringLiteral("Apr"));
    EXPECT_EQ(section.chart()->data().label(11), QStringLiteral("Mar"));

    section.setMetric(VoiceMonthMetric::recorded);
    const VoiceBarChart::Data &data = section.chart()->data();
    EXPECT_DOUBLE_EQ(data.values[11], 1.5);
    // The largest month is 1.5 hours, and the axis still reaches 4.
    EXPECT_EQ(data.axisValue(data.ticks.last()), QStringLiteral("4h"));
    EXPECT_EQ(data.accessibilityName, QStringLiteral("Recorded per month"));

    // Past the last bar, still over the chart: the last month.
    hoverChartAt(section.chart(), section.chart()->plotArea().width() + 3);
    EXPECT_EQ(section.chart()->hovered(), 11);
    auto *readout = section.findChild<ThemedLabel *>(QStringLiteral("voiceMonthReadout"));
    EXPECT_EQ(readout->text(), QStringLiteral("Mar 2025: 1.5h"));
    // The pointer has not moved, so the read-out has to change its unit and stay on March.
    section.setMetric(VoiceMonthMetric::words);
    EXPECT_EQ(readout->text(), QStringLiteral("Mar 2025: 900 words"));
    QEvent leave(QEvent::Leave);
    // With the pointer gone the read-out returns to the sum of all months, 900 + 100 words.
    QCoreApplication::sendEvent(section.chart(), &leave);
    EXPECT_EQ(readout->text(), QStringLiteral("1,000 words in 12 months"));
}

// The largest count in one hour and the axis ticks it must lead to.
struct HourTicksCase {
    const char *name;
    qint64 largest;
    QList<double> ticks;
};

class VoiceHourTicks : public testing::TestWithParam<HourTicksCase> {};

// Only one hour is filled, so its count alone decides the scale.
TEST_P(VoiceHourTicks, FollowTheLargestHour)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceHourSection section(theme);
    VoiceSummary summary;
    summary.recordsPerHour[14] = GetParam().largest;
    section.setSummary(summary);
    EXPECT_EQ(section.chart()->data().ticks, GetParam().ticks);
}

// The last tick is the first step at or above the largest value: 12 gives steps of 5 up to 15, and
// 37 gives steps of 10 up to 40. With no records the axis still runs to 4.
INSTANTIATE_TEST_SUITE_P(Cases, VoiceHourTicks,
                         testing::Values(HourTicksCase{"none", 0, {0, 1, 2, 3, 4}},
                                         HourTicksCase{"twelve", 12, {0, 5, 10, 15}},
                                         HourTicksCase{"thirtySeven", 37, {0, 10, 20, 30, 40}}),
                         caseName);

// Uses counts with a clear winner first and then a tie, and ends with a hovered hour that takes
// over the read-out.
TEST(VoiceHourSection, ReadoutNamesTheBusiestOrTheHoveredHour)
{
    EnglishLocale english;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceHourSection section(theme);
    VoiceSummary summary;
    summary.savedCount = 1234;
    // Hours 9 and 14 tie on purpose; the earlier one has to win once the larger count at 3 is
    // taken away.
    summary.recordsPerHour[9] = 12;
    summary.recordsPerHour[14] = 12;
    summary.recordsPerHour[3] = 1200;
    section.setSummary(summary);
    EXPECT_EQ(section.readoutText(), QStringLiteral("Most at 03:00"));
    summary.recordsPerHour[3] = 0;
    // The changed summary has to be handed over again for the section to show it.
    section.setSummary(summary);
    EXPECT_EQ(section.readoutText(), QStringLiteral("Most at 09:00"));
    // The number is the saved count given above, not the sum of the hours, which is 24 by now.
    EXPECT_EQ(section.readout()->toolTip(), QStringLiteral("From the 1,234 transcriptions still saved"));
    const VoiceBarChart::Data &data = section.chart()->data();
    // One label every six hours; the other bars go without.
    EXPECT_EQ(data.labelledIndexes, (QList<int>{0, 6, 12, 18}));
    EXPECT_EQ(data.label(6), QStringLiteral("06"));
    EXPECT_EQ(data.accessibilityName, QStringLiteral("Transcriptions per hour of the day"));
    section.chart()->setHovered(9);
    EXPECT_EQ(section.readout()->text(), QStringLiteral("09:00: 12 transcriptions"));
}

// Checks the arrangement by comparing positions on both sides of the width where it changes, 720
// pixels.
TEST(VoiceAnalytics, WideShowsOneRowOfTilesAndProjectsBesideTheDetails)
{
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    VoiceAnalytics pane(theme, *harness.manager, {});
    // Collects the top left corner of each tile and of the two lower blocks, all in the pane's own
    // coordinates, so they can be compared whatever widgets lie in between. Both layouts are
    // activated first, because positions read before that could be from the earlier size. The
    // widgets are looked up again on each call.
    const auto placed = [&] {
        runPostedEvents();
        pane.layout()->activate();
        pane.findChild<QWidget *>(QStringLiteral("voiceAnalyticsContent"))->layout()->activate();
        QMap<QString, QPoint> at;
        for (UsageSummaryCell *cell : pane.findChildren<UsageSummaryCell *>())
            at.insert(cell->title(), cell->mapTo(&pane, QPoint()));
        at.insert(QStringLiteral("projects"),
                  pane.findChild<QWidget *>(QStringLiteral("voiceProjects"))->mapTo(&pane, QPoint()));
        at.insert(QStringLiteral("details"),
                  pane.findChild<QWidget *>(QStringLiteral("voiceDetails"))->mapTo(&pane, QPoint()));
        return at;
    };
    // One pixel below the limit: the tiles stand in two rows of two, and the projects lie above
    // the details.
    pane.resize(719, 900);
    pane.show();
    EXPECT_FALSE(pane.isWide());
    auto at = placed();
    EXPECT_EQ(at["Transcriptions"].y(), at["Words"].y());
    EXPECT_LT(at["Words"].y(), at["Recorded"].y());
    EXPECT_EQ(at["Recorded"].y(), at["This month"].y());
    EXPECT_EQ(at["projects"].x(), at["details"].x());
    EXPECT_LT(at["projects"].y(), at["details"].y());

    pane.resize(720, 900);
    // Read before placed() runs any events, so the change of arrangement happens within the resize
    // itself.
    EXPECT_TRUE(pane.isWide());
    at = placed();
    EXPECT_EQ(at["Transcriptions"].y(), at["This month"].y());
    EXPECT_LT(at["Words"].x(), at["Recorded"].x());
    EXPECT_EQ(at["projects"].y(), at["details"].y());
    EXPECT_LT(at["projects"].x(), at["details"].x());
}

// A window width, whether the list and the statistics then stand side by side, and the list's
// width if they do.
struct HistorySplitCase {
    const char *name;
    int width;
    bool sideBySide;
    int listWidth; // 0: the whole width
};

class TranscriptionHistorySplit : public testing::TestWithParam<HistorySplitCase> {};

// Checks that the two parts fill the view without a gap or an overlap, apart from the dividing
// line.
TEST_P(TranscriptionHistorySplit, PutsTheStatisticsBesideOrBelowTheList)
{
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    TranscriptionHistoryView view(theme, *harness.manager, {});
    view.resize(GetParam().width, 1000);
    view.show();
    runPostedEvents();
    view.layout()->activate();
    EXPECT_EQ(view.isSideBySide(), GetParam().sideBySide);
    const QRect list = view.list()->geometry();
    const QRect analytics = view.analytics()->geometry();
    if (GetParam().sideBySide) {
        // Half the view until a cap applies: 1120 gives 560, but 1600 gives 680 and not 800.
        EXPECT_EQ(list.width(), GetParam().listWidth);
        // QRect::right() is the last pixel inside the list. At width 1120 the list covers 0 to
        // 559, the line is at 560 and the statistics start at 561.
        EXPECT_EQ(analytics.left(), list.right() + 2); // past the 1-pixel line
        EXPECT_EQ(analytics.right(), view.width() - 1);
        EXPECT_EQ(analytics.height(), view.height());
    } else {
        EXPECT_EQ(list.width(), view.width());
        // Of the 1,000 pixels the statistics get 460 at the bottom, and the list gets the rest
        // above the line.
        EXPECT_EQ(analytics.height(), 460);
        EXPECT_EQ(analytics.bottom(), view.height() - 1);
        EXPECT_EQ(analytics.top(), list.bottom() + 2);
    }
}

// 1119 and 1120 lie on either side of the switch, and 1600 is wide enough to reach the cap on the
// list.
INSTANTIATE_TEST_SUITE_P(Cases, TranscriptionHistorySplit,
                         testing::Values(HistorySplitCase{"justNarrow", 1119, false, 0},
                                         HistorySplitCase{"justWide", 1120, true, 560},
                                         HistorySplitCase{"widestList", 1600, true, 680}),
                         caseName);

// At 800 pixels wide the two parts are stacked. Of the 500 in height the statistics take 320,
// which leaves 180 for the list and the line.
TEST(TranscriptionHistoryView, ShortWindowKeepsThreeHundredTwentyForTheStatistics)
{
    VoiceViewHarness harness;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    TranscriptionHistoryView view(theme, *harness.manager, {});
    view.resize(800, 500);
    view.show();
    runPostedEvents();
    view.layout()->activate();
    EXPECT_EQ(view.analytics()->height(), 320);
}

// Saves pictures of the pane and of the history screen, wide and narrow, for each snapshot theme.
// One set of records serves them all, so the pictures differ in theme and size and not in content.
TEST(VoiceAnalytics, Snapshots)
{
    EnglishLocale english;
    VoiceViewHarness harness;
    // The real time, because the panes below are made without a clock of their own.
    const QDateTime now = QDateTime::currentDateTime();
    const QUuid web = QUuid::createUuid(), api = QUuid::createUuid();
    VoiceHistoryStore &history = harness.manager->history();
    // A year of dictation: more in recent months, most in the late morning, a few failures.
    for (int i = 0; i < 120; ++i) {
        // Fixed strides take the place of random numbers, so the spread is the same on every run:
        // up to 329 days back with no day offset used twice, and up to 8 hours earlier.
        const QDateTime at = now.addDays(-((i * 37) % 330)).addSecs(-3600 * ((i * 5) % 9));
        // Every ninth record fails, 14 of the 120, and those cost nothing.
        const bool ok = i % 9 != 0;
        // The records go in turn to one project, to the other and to none.
        history.add(
            analyticsRecord(at, ok, 40 + (i * 13) % 120, 12 + (i * 7) % 50, ok ? 0.002 : 0.0,
                            i % 3 == 0 ? std::optional(web) : (i % 3 == 1 ? std::optional(api) : std::nullopt)));
    }
    const auto names = [&](const QString &key) -> std::optional<QString> {
        if (key == json::uuidText(web))
            return QStringLiteral("Web app");
        if (key == json::uuidText(api))
            return QStringLiteral("Billing API");
        return std::nullopt;
    };
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme theme(builtInThemeColors(which));
        {
            // The pane lives in a block of its own, so it is gone before the history view makes
            // its own statistics pane from the same records.
            VoiceAnalytics pane(theme, *harness.manager, names);
            pane.resize(900, 860);
            pane.show();
            runPostedEvents();
            // Hovers the tenth month, so the picture also shows a highlighted bar and its
            // read-out.
            pane.monthSection()->chart()->setHovered(9);
            saveSnapshot(&pane, QStringLiteral("VoiceAnalytics-wide-") + themeSuffix(which));
            // Below the 720 pixel limit, so the pane stacks its parts and needs the greater
            // height.
            pane.resize(560, 1160);
            runPostedEvents();
            saveSnapshot(&pane, QStringLiteral("VoiceAnalytics-narrow-") + themeSuffix(which));
        }
        TranscriptionHistoryView view(theme, *harness.manager, names);
        // Above 1120 the list and the statistics stand side by side; the 800 used further down
        // puts one below the other.
        view.resize(1240, 800);
        view.show();
        runPostedEvents();
        saveSnapshot(render(&view), QStringLiteral("TranscriptionHistoryView-wide-") + themeSuffix(which));
        view.resize(800, 900);
        runPostedEvents();
        saveSnapshot(render(&view), QStringLiteral("TranscriptionHistoryView-narrow-") + themeSuffix(which));
    }
}

} // namespace
