// Which browser tab quick add takes its screenshot of: the focused tab, else the selected view's
// shown tabs, else any stored tab; only tabs with a live page count.

#include "shell/LiveBrowserCapture.h"

#include <QSet>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Runs a table of cases through LiveBrowserCapture::chooseSession, which gets the focused tab,
// whether that tab has a page, the selected view's tabs, the stored tabs and a predicate telling
// which ids are live. One test body serves the whole table: it passes a row's inputs on and
// compares the returned id with the row's expected one. The ids differ in their first digit, so a
// failed comparison shows at a glance which tab was picked.
const QUuid kFocused(QStringLiteral("{10000000-0000-4000-8000-000000000001}"));
const QUuid kViewAsleep(QStringLiteral("{20000000-0000-4000-8000-000000000002}"));
const QUuid kViewLive(QStringLiteral("{30000000-0000-4000-8000-000000000003}"));
const QUuid kOtherLive(QStringLiteral("{40000000-0000-4000-8000-000000000004}"));
const QUuid kStoredAsleep(QStringLiteral("{50000000-0000-4000-8000-000000000005}"));

// Rows are filled by position, so a new field or a changed order has to be carried into the table
// below.
struct SessionCase {
    const char *name;
    std::optional<QUuid> focused;
    bool focusedHasPage;
    std::optional<QList<QUuid>> viewTabs; // none: no view selected
    QList<QUuid> storedTabs;
    std::optional<QUuid> expected;
};

class ScreenshotSessionTable : public testing::TestWithParam<SessionCase> {};

TEST_P(ScreenshotSessionTable, ChoosesTheTabTheUserIsLookingAt)
{
    const SessionCase &c = GetParam();
    // The two asleep ids are left out, so the predicate refuses them. kFocused is in the set even
    // where focusedHasPage is false, and kViewLive is still expected there: for the focused tab
    // the flag decides, not the predicate.
    const QSet<QUuid> live{kFocused, kViewLive, kOtherLive};
    EXPECT_EQ(LiveBrowserCapture::chooseSession(c.focused, c.focusedHasPage, c.viewTabs, c.storedTabs,
                                                [&](const QUuid &id) { return live.contains(id); }),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotSessionTable,
    testing::Values(SessionCase{"FocusedTabWithAPage", kFocused, true, QList<QUuid>{kViewLive}, {kOtherLive}, kFocused},
                    SessionCase{"FocusedTabWithoutAPageGivesWayToTheView",
                                kFocused,
                                false,
                                QList<QUuid>{kViewAsleep, kViewLive},
                                {kOtherLive},
                                kViewLive},
                    SessionCase{"ASelectedViewWithoutPagesDecidesNone",
                                std::nullopt,
                                false,
                                QList<QUuid>{kViewAsleep},
                                {kOtherLive},
                                std::nullopt},
                    SessionCase{"NoViewTakesTheFirstStoredTabWithAPage",
                                std::nullopt,
                                false,
                                std::nullopt,
                                {kStoredAsleep, kOtherLive},
                                kOtherLive},
                    SessionCase{"NothingLive", std::nullopt, false, std::nullopt, {kStoredAsleep}, std::nullopt}),
    [](const testing::TestParamInfo<SessionCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet
