// The palette's groups, its word test, the per-group limits, the ranking by recent use and the
// relative "last run" texts, over hand-made catalogues.

#include "palette/CommandPaletteMatching.h"
#include "palette/CommandPaletteItem.h"
#include "state/CommandPaletteRecency.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using Kind = CommandPaletteItem::Kind;
using Group = CommandPaletteGroup;

// By default an item is neither in the focused project nor in view, so a test names these flags
// only where they count.
CommandPaletteItem paletteItem(const QString &id, Kind kind, const QString &title, const QString &subtitle = {},
                               bool focused = false, bool inView = false)
{
    CommandPaletteItem item;
    item.id = id;
    item.kind = kind;
    item.title = title;
    item.subtitle = subtitle;
    item.isInFocusedProject = focused;
    item.isInView = inView;
    return item;
}

// Keeps order and duplicates, so one list comparison checks both the ranking and that no item was
// dropped or merged.
QStringList paletteIds(const QList<CommandPaletteItem> &items)
{
    QStringList ids;
    for (const CommandPaletteItem &item : items) {
        ids.append(item.id);
    }
    return ids;
}

// One row pairs a kind and its in-view flag with the group the item must report.
struct GroupCase {
    const char *name;
    Kind kind;
    bool inView;
    Group group;
};

TEST(CommandPaletteItemGroups, EachKindHasItsGroupInItsOrder)
{
    // The in-view flag changes the group of a command: true gives viewCommands, false
    // quickCommands. The serviceAction row sets it as well and still expects layout.
    const QList<GroupCase> cases = {
        {"commandInView", Kind::command, true, Group::viewCommands},
        {"commandElsewhere", Kind::command, false, Group::quickCommands},
        {"viewAction", Kind::layoutAction, false, Group::layout},
        {"serviceAction", Kind::serviceAction, true, Group::layout},
        {"browserTab", Kind::newBrowserTab, false, Group::layout},
        {"agentForAWorktree", Kind::newAgent, false, Group::agents},
        {"link", Kind::link, false, Group::links},
        {"file", Kind::file, false, Group::files},
        {"workspace", Kind::workspace, false, Group::goTo},
        {"view", Kind::layout, false, Group::goTo},
        {"newWorktree", Kind::newWorktree, false, Group::worktrees},
        {"review", Kind::reviewChanges, false, Group::worktrees},
        {"runFrom", Kind::runFrom, false, Group::worktrees},
        {"remove", Kind::removeWorktree, false, Group::worktrees},
        {"job", Kind::job, false, Group::jobs},
    };
    for (const GroupCase &c : cases) {
        // Names the row in a failure message, as all rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paletteItem(QStringLiteral("x"), c.kind, QStringLiteral("t"), {}, false, c.inView).group(), c.group);
    }
    QStringList titles;
    // Walking the groups in their declared order means that adding, moving or renaming one shows
    // up in the title list below.
    for (Group group : allCommandPaletteGroups()) {
        titles.append(commandPaletteGroupTitle(group));
    }
    EXPECT_EQ(titles,
              (QStringList{"Commands in this view", "Quick commands", "New agent", "Worktrees", "Files", "View",
                           "Links", "Jobs", "Go to"}));
    EXPECT_EQ(enumText(LayoutRunAction::restart), QStringLiteral("restart"));
    EXPECT_EQ(enumText(JobPaletteAction::openLastConversation), QStringLiteral("openLastConversation"));
}

// The query is UTF-8 text, decoded with fromUtf8 in the test so that the no-break space and the
// umlaut arrive as single characters.
struct WordsCase {
    const char *name;
    const char *query;
    QStringList words;
};

TEST(CommandPaletteQuery, TheQueryIsTrimmedOfBlanksFoldedAndCutIntoWords)
{
    // A no-break space counts as a blank, and a run of blanks cuts once, so "Foo  BAR" gives two
    // words with no empty one between them.
    const QList<WordsCase> cases = {
        {"blanksOnly", " \t \u00A0", {}},
        {"twoBlanksBetween", "Foo  BAR", {"foo", "bar"}},
        {"lineBreakCutsButIsNotTrimmed", "\ndeploy\nprod", {"deploy", "prod"}},
        {"unicodeCase", "ÄRGER", {"ärger"}},
    };
    for (const WordsCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(palette::queryWords(QString::fromUtf8(c.query)), c.words);
    }
    // The closing blank goes and the X is folded, but the leading line break stays. It is removed
    // only when queryWords cuts at it.
    EXPECT_EQ(palette::normalisedQuery(QStringLiteral("\nX ")), QStringLiteral("\nx"));
}

TEST(CommandPaletteQuery, EveryWordMustOccurInTitleViewsOrSubtitle)
{
    CommandPaletteItem deploy = paletteItem("a", Kind::command, "Deploy site", "shop · prod");
    deploy.views = {{QStringLiteral("Backend"), QColor(Qt::red)}};
    // Fixes the order of the parts, title, then views, then subtitle, as well as the folding and
    // the single blank between them.
    EXPECT_EQ(palette::searchText(deploy), QStringLiteral("deploy site backend shop · prod"));
    // Goes through queryWords so that each query is folded and cut as typed text would be.
    const auto matches = [&](const char *query) {
        return palette::matchesWords(deploy, palette::queryWords(QString::fromUtf8(query)));
    };
    // The words may come from different parts: deploy is in the title, prod in the subtitle. The
    // next check shows that their order does not matter.
    EXPECT_TRUE(matches("deploy prod"));
    EXPECT_TRUE(matches("PROD  deploy"));
    EXPECT_TRUE(matches("backend"));
    // Without a blank this is a single word, and the search text holds no such run of letters.
    EXPECT_FALSE(matches("deployprod"));
    // Blanks give no words, and with no word to fail, the item matches.
    EXPECT_TRUE(matches("   "));
}

// Focus outranks any use, even for an item never used. Where stamps are equal or absent the
// catalogue order must survive, so the sort has to be stable.
TEST(CommandPaletteRanking, FocusedFirstThenLatestUseThenCatalogueOrder)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The id minuteAgo occurs twice on purpose: both items share one stamp, and both must stay, in
    // catalogue order.
    const QList<CommandPaletteItem> group = {
        paletteItem("never1", Kind::link, "a"),
        paletteItem("minuteAgo", Kind::link, "b"),
        paletteItem("focusedNever", Kind::link, "c", {}, true),
        paletteItem("never2", Kind::link, "d"),
        paletteItem("sameInstantA", Kind::link, "e"),
        paletteItem("sameInstantB", Kind::link, "f"),
        paletteItem("minuteAgo", Kind::link, "b again"),
    };
    const QMap<QString, QDateTime> lastUsed = {
        {"minuteAgo", now.addSecs(-60)},
        {"sameInstantA", now.addSecs(-3600)},
        {"sameInstantB", now.addSecs(-3600)},
        // A legacy stamp counted from 1970 still ranks as a use, the oldest one.
        {"never2", QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())},
    };
    // After the focused item come the two used 60 seconds ago, then the pair from an hour ago with
    // A before B as in the catalogue, then never2 with its 1970 stamp, and last never1, which has
    // no stamp at all.
    const QStringList expected{"focusedNever", "minuteAgo", "minuteAgo", "sameInstantA",
                               "sameInstantB", "never2",    "never1"};
    EXPECT_EQ(paletteIds(palette::rankedByRecentUse(group, lastUsed)), expected);
    // A store much larger than the group, read through the same cached stamps: the same order.
    QMap<QString, QDateTime> large = lastUsed;
    // None of these ids is in the group, so even stamps newer than the group's own must not change
    // the result.
    for (int i = 0; i < 100; ++i)
        large.insert(QStringLiteral("other%1").arg(i), now.addSecs(-i));
    EXPECT_EQ(paletteIds(palette::rankedByRecentUse(group, large)), expected);

    // Ranking again after a use follows the changed store, never the one read before.
    QMap<QString, QDateTime> used = lastUsed;
    // A use just now lifts never1 from last place to second, still behind the focused item.
    used.insert(QStringLiteral("never1"), now);
    EXPECT_EQ(
        paletteIds(palette::rankedByRecentUse(group, used)),
        (QStringList{"focusedNever", "never1", "minuteAgo", "minuteAgo", "sameInstantA", "sameInstantB", "never2"}));
    // Back to the first store: stamps read from the changed one must not linger, or never1 would
    // stay near the top.
    EXPECT_EQ(paletteIds(palette::rankedByRecentUse(group, lastUsed)), expected);
}

// Each catalogue group holds ten items, more than any limit, so a count of ten means that no limit
// was applied.
TEST(CommandPaletteVisibleList, LimitsApplyOnlyWithNothingTypedAndNoGroup)
{
    QList<CommandPaletteItem> catalogue;
    // The kinds are appended in turn, so the groups are mixed in the catalogue and must be
    // gathered by visibleItems.
    for (int i = 0; i < 10; ++i) {
        catalogue.append(paletteItem(QStringLiteral("cmd%1").arg(i), Kind::command, "run tests", {}, false, true));
        catalogue.append(paletteItem(QStringLiteral("quick%1").arg(i), Kind::command, "build"));
        catalogue.append(paletteItem(QStringLiteral("agent%1").arg(i), Kind::newAgent, "New agent"));
        catalogue.append(paletteItem(QStringLiteral("go%1").arg(i), Kind::layout, "Go to view"));
        catalogue.append(paletteItem(QStringLiteral("job%1").arg(i), Kind::job, "Run job"));
    }
    QList<CommandPaletteItem> files;
    // Files are handed over apart from the catalogue. Seven of them exceed the resting limit of
    // five.
    for (int i = 0; i < 7; ++i) {
        files.append(paletteItem(QStringLiteral("file:/f%1").arg(i), Kind::file, "f"));
    }
    const auto count = [](const QList<CommandPaletteItem> &items, Group group) {
        return std::count_if(items.cbegin(), items.cend(),
                             [&](const CommandPaletteItem &i) { return i.group() == group; });
    };
    // The query consists of blanks only, which must count as nothing typed and leave the limits
    // on.
    palette::VisibleListInput input{catalogue, files, QStringLiteral(" \t"), std::nullopt};
    const QList<CommandPaletteItem> resting = palette::visibleItems(input, {});
    EXPECT_EQ(count(resting, Group::viewCommands), 8);
    EXPECT_EQ(count(resting, Group::quickCommands), 5);
    // New agents are left out entirely at rest, although the catalogue has ten; the group filter
    // below brings them all back.
    EXPECT_EQ(count(resting, Group::agents), 0);
    EXPECT_EQ(count(resting, Group::files), 5);
    EXPECT_EQ(count(resting, Group::jobs), 2);
    EXPECT_EQ(count(resting, Group::goTo), 5);
    // Groups never interleave and follow the group order.
    EXPECT_EQ(resting.first().group(), Group::viewCommands);
    EXPECT_EQ(resting.last().group(), Group::goTo);

    // The query is still blank here, so the filter alone lifts the limit.
    input.groupFilter = Group::agents;
    EXPECT_EQ(palette::visibleItems(input, {}).size(), 10);
    input.groupFilter = Group::files;
    EXPECT_EQ(palette::visibleItems(input, {}).size(), 7);
    // Cleared so that the next list shows what typing does by itself, across the groups.
    input.groupFilter.reset();
    // Matches "run tests" and, through folding, "Run job", so both groups appear with all ten
    // items.
    input.query = QStringLiteral("run");
    const QList<CommandPaletteItem> typed = palette::visibleItems(input, {});
    EXPECT_EQ(count(typed, Group::viewCommands), 10);
    EXPECT_EQ(count(typed, Group::jobs), 10);
    EXPECT_EQ(count(typed, Group::files), 7); // files come matched by the file search
}

// A negative secondsAgo places the stamp after now.
struct RelativeTimeCase {
    const char *name;
    qint64 secondsAgo;
    const char *text;
};

TEST(CommandPaletteRecency, RelativeTimesAndLastRunTexts)
{
    // A fixed moment keeps the results at the unit boundaries the same on every run.
    const QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());
    // The rows sit on both sides of each boundary and show rounding down: 3599 seconds are 59 full
    // minutes, 86399 are 23 full hours. Days are the largest unit, so 400 days stay 400d, and a
    // stamp in the future reads as just now.
    const QList<RelativeTimeCase> cases = {
        {"future", -60, "just now"},     {"fiftyNine", 59, "just now"},     {"minute", 60, "1m ago"},
        {"lastMinute", 3599, "59m ago"}, {"hour", 3600, "1h ago"},          {"lastHour", 86399, "23h ago"},
        {"day", 86400, "1d ago"},        {"year", 86400 * 400, "400d ago"},
    };
    for (const RelativeTimeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paletteRecency::relativeTimeText(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text));
    }
    const QList<CommandPaletteItem> items = {paletteItem("command:A", Kind::command, "a"),
                                             paletteItem("command:B", Kind::command, "b"),
                                             paletteItem("link:C", Kind::link, "c")};
    // Only command:A gets a text, 120 seconds making 2m. command:B has no stamp, and link:C has
    // one but is not a command.
    const QMap<QString, QDateTime> lastUsed = {{"command:A", now.addSecs(-120)}, {"link:C", now}};
    EXPECT_EQ(palette::lastRunTexts(items, lastUsed, now), (QMap<QString, QString>{{"command:A", "last run 2m ago"}}));
}

TEST(CommandPaletteRecency, RecentFilesAreTheFileStampsNewestFirst)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The command has the newest stamp and must still be left out, since only keys starting with
    // file: count. The result carries the path without that prefix.
    const QMap<QString, QDateTime> lastUsed = {
        {"file:/a/old.txt", now.addDays(-2)}, {"command:X", now}, {"file:/a/new.txt", now.addSecs(-5)}};
    const auto files = paletteRecency::recentFileEntries(lastUsed);
    // Ends the test on a wrong count, as the checks below index both entries.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].first, QStringLiteral("/a/new.txt"));
    EXPECT_EQ(files[1].first, QStringLiteral("/a/old.txt"));
}

} // namespace
} // namespace bramblet::test
