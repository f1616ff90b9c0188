// The bucket rules at their edges and the raw texts that leave the machine.

#include "telemetry/AnalyticsVocabulary.h"

#include <gtest/gtest.h>

using namespace bramblet;

// Each table pairs values on both sides of a limit with the expected text, so a comparison changed
// from "less than" to "at most" fails here. Lower limits belong to the upper bucket: 60 seconds is
// already "1_5m".
TEST(AnalyticsBuckets, CountsDurationsAgesAndMinutesAtTheirEdges)
{
    // Negative counts fall into "0" instead of failing; the same holds for the negative durations,
    // minutes and days below.
    const std::pair<qint64, const char *> counts[] = {{-3, "0"},     {0, "0"},      {1, "1"},    {3, "2-3"},
                                                      {4, "4-6"},    {6, "4-6"},    {7, "7-10"}, {10, "7-10"},
                                                      {11, "11-20"}, {20, "11-20"}, {21, "21+"}, {1000000, "21+"}};
    for (const auto &[count, text] : counts) {
        EXPECT_EQ(buckets::countText(count), QLatin1String(text)) << count;
    }
    const std::pair<double, const char *> durations[] = {{-5, "under_1m"}, {59.9, "under_1m"}, {60, "1_5m"},
                                                         {299.9, "1_5m"},  {300, "5_15m"},     {899.99, "5_15m"},
                                                         {900, "15_60m"},  {3599, "15_60m"},   {3600, "over_60m"}};
    for (const auto &[seconds, text] : durations) {
        EXPECT_EQ(buckets::durationText(seconds), QLatin1String(text)) << seconds;
    }
    const std::pair<double, const char *> ages[] = {{0, "under_1h"}, {3599, "under_1h"}, {3600, "1_24h"},
                                                    {86400, "1_7d"}, {604799, "1_7d"},   {604800, "over_7d"}};
    for (const auto &[seconds, text] : ages) {
        EXPECT_EQ(enumText(buckets::forAge(seconds)), QLatin1String(text)) << seconds;
    }
    // The input is in seconds but the labels are in minutes: 899 seconds is 14 full minutes and
    // gives "1-14", 900 is 15 and gives "15-59", and 10800 is 180 and opens "180-359".
    const std::pair<qint64, const char *> minutes[] = {
        {-1, "0"},        {59, "0"},          {60, "1-14"},       {899, "1-14"},      {900, "15-59"}, {3599, "15-59"},
        {3600, "60-179"}, {10800, "180-359"}, {21600, "360-539"}, {32399, "360-539"}, {32400, "540+"}};
    for (const auto &[seconds, text] : minutes) {
        EXPECT_EQ(buckets::minutesText(seconds), QLatin1String(text)) << seconds;
    }
    // The labels change unit while the input stays in days: day 7 begins "week_2", 29 is still
    // "week_3_4", and 30 begins "month_2_3".
    const std::pair<qint64, const char *> days[] = {{-2, "day_0"},     {0, "day_0"},        {6, "day_1_6"},
                                                    {7, "week_2"},     {29, "week_3_4"},    {30, "month_2_3"},
                                                    {89, "month_2_3"}, {90, "month_4_plus"}};
    for (const auto &[count, text] : days) {
        EXPECT_EQ(buckets::installAgeText(count), QLatin1String(text)) << count;
    }
    // The earlier build comes first and the current one second: one behind is "previous", two
    // behind is already "older".
    EXPECT_EQ(enumText(buckets::forBuilds(41, 42)), u"previous");
    EXPECT_EQ(enumText(buckets::forBuilds(40, 42)), u"older");
}

// Reading back is exact and minds case. The name of the enumerator in the code, such as
// workspaceStart, is not accepted where its text is workspace_start, and an unknown text gives
// nullopt rather than a default.
TEST(AnalyticsBuckets, RawTextsReadBackExactly)
{
    EXPECT_EQ(enumFromText<ServiceStartOrigin>(u"workspace_start"), ServiceStartOrigin::workspaceStart);
    EXPECT_EQ(enumFromText<ServiceStartOrigin>(u"workspaceStart"), std::nullopt);
    EXPECT_EQ(enumFromText<ServiceStartOrigin>(u"User"), std::nullopt);
    EXPECT_EQ(enumFromText<CountBucket>(u"21+"), CountBucket::overTwenty);
    EXPECT_EQ(enumFromText<AgentStartOrigin>(u"view_switch"), AgentStartOrigin::viewSwitch);
    EXPECT_EQ(enumFromText<JobItemResolution>(u"added_to_todo"), JobItemResolution::addedToTodo);
    EXPECT_EQ(enumText(AnalyticsFeature::inspectorSendToAgent), u"inspector_send_to_agent");
    // Every feature's text is lower-case words joined by underscores.
    for (const auto &name : enumNames(AnalyticsFeature{})) {
        // Runs over the whole enum, so a feature added later is checked without touching this
        // test.
        EXPECT_EQ(QString::fromLatin1(name.text), QString::fromLatin1(name.text).toLower()) << name.text;
        EXPECT_FALSE(QString::fromLatin1(name.text).contains(u' ')) << name.text;
    }
}
