// Filing a run's rows into a job's items: the link rule every link an agent wrote goes through, the
// field checks, the limits on rows, keys and fields, parents, action runs, and what a newer filing
// does to an item in each status (held while it runs, kept aside while prepared, reopened when done).

#include "jobs/JobItemFiling.h"
#include "jobs/JobItemStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The moment of a first filing. Later filings add seconds to it, which lets the tests tell which
// filing set a date.
const QDateTime filingTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);

// An empty optional as key means that the agent gave none. Key and title are passed on as they
// are, so tests can hand in untrimmed keys and characters that get cleaned.
JobResultItem rowOf(const QString &title, const std::optional<QString> &key, JobItemType type = JobItemType::note,
                    JobResultItemState state = JobResultItemState::info)
{
    JobResultItem row;
    row.title = title;
    row.key = key;
    row.type = type;
    row.state = state;
    return row;
}

struct LinkCase {
    const char *name;
    const char *text;
    QStringList hosts;
    bool allowed;      // linkAllowed
    bool shownFiled;   // linkURL of a filed row whose check passed
    bool shownUnfiled; // linkURL of a row that filed nothing, or a link inside a report
};

class JobLinkRule : public ::testing::TestWithParam<LinkCase> {};

TEST_P(JobLinkRule, EveryLinkAnAgentWroteFollowsTheJobsHosts)
{
    const LinkCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(JobItemFiling::linkAllowed(text, c.hosts), c.allowed);
    EXPECT_EQ(JobItemFiling::linkURL(text, true, true, c.hosts).has_value(), c.shownFiled);
    EXPECT_EQ(JobItemFiling::linkURL(text, false, false, c.hosts).has_value(), c.shownUnfiled);
    if (const std::optional<QString> shown = JobItemFiling::linkURL(text, false, false, c.hosts)) {
        EXPECT_EQ(*shown, text);
    }
}

// The second entry has capitals and a trailing space, so it matches docs.test.org only if entries
// are trimmed and compared without regard to case.
const QStringList exampleHosts{QStringLiteral("*.example.com"), QStringLiteral("Docs.Test.org ")};
const QStringList noHosts;
const QStringList blankHosts{QStringLiteral("  ")};
// Entries that are addresses match nothing, but they still count as hosts: the job does not fall
// back to the rule for jobs without any.
const QStringList addressHosts{QStringLiteral("10.0.0.1"), QStringLiteral("[::1]")};

// Without hosts the two rules part: linkAllowed is false for everything, while linkURL still shows
// http and https links that have a host. With hosts they agree. "*.example.com" needs a real
// subdomain, so neither example.com nor evilexample.com passes, though both end in the same
// letters.
INSTANTIATE_TEST_SUITE_P(
    Links, JobLinkRule,
    ::testing::Values(
        LinkCase{"underAWildcardDomain", "https://ci.example.com/build/7", exampleHosts, true, true, true},
        LinkCase{"theWildcardDomainItself", "https://example.com/", exampleHosts, false, false, false},
        LinkCase{"aLookalikeDomain", "https://evilexample.com/", exampleHosts, false, false, false},
        LinkCase{"anExactHostInAnyCase", "HTTP://DOCS.test.org/a", exampleHosts, true, true, true},
        LinkCase{"anotherHostWithHosts", "https://elsewhere.net/", exampleHosts, false, false, false},
        LinkCase{"ftpNeverOpens", "ftp://ci.example.com/f", exampleHosts, false, false, false},
        LinkCase{"ourOwnSchemeNeverOpens", "bramblet://open?path=/etc", exampleHosts, false, false, false},
        LinkCase{"ourOwnSchemeWithoutHosts", "bramblet://open?path=/etc", noHosts, false, false, false},
        LinkCase{"anyWebLinkWithoutHosts", "https://elsewhere.net/x", noHosts, false, true, true},
        LinkCase{"blankHostsCountAsNone", "http://elsewhere.net/", blankHosts, false, true, true},
        LinkCase{"aLinkWithoutAHost", "https:///path", noHosts, false, false, false},
        LinkCase{"fileLinksNeverOpen", "file:///etc/passwd", noHosts, false, false, false},
        LinkCase{"javascriptNeverOpens", "javascript:alert(1)", noHosts, false, false, false},
        LinkCase{"blankText", "   ", noHosts, false, false, false},
        LinkCase{"addressEntriesAllowNothing", "http://10.0.0.1/", addressHosts, false, false, false}),
    caseName);

// A failed check hides the link of a filed row as long as the job has hosts, even for a link whose
// host matches. Without hosts the failed check has no say, and a row with no link text gives no
// link.
TEST(JobLinkRuleFiled, AFiledRowWhoseCheckFailedShowsNoLinkWhileTheJobHasHosts)
{
    const QString link = QStringLiteral("https://ci.example.com/");
    EXPECT_FALSE(JobItemFiling::linkURL(link, true, false, exampleHosts));
    EXPECT_TRUE(JobItemFiling::linkURL(link, true, false, noHosts));
    EXPECT_FALSE(JobItemFiling::linkURL(std::nullopt, false, false, noHosts));
}

// A null pattern means the field has none, while "" is a pattern that is present but empty. An
// empty problem means that the value is accepted.
struct FieldValueCase {
    const char *name;
    JobFieldKind kind;
    const char *pattern;
    QString value;
    const char *problem;
};

class JobFieldValues : public ::testing::TestWithParam<FieldValueCase> {};

TEST_P(JobFieldValues, ValuesAreCheckedByKindThenPattern)
{
    const FieldValueCase &c = GetParam();
    // Keeps the difference between null and "", so the emptyPatternIsNone case really passes an
    // empty pattern on to the check.
    const std::optional<QString> pattern =
        c.pattern ? std::optional<QString>(QString::fromUtf8(c.pattern)) : std::nullopt;
    const std::optional<QString> problem = JobItemFiling::fieldValueProblem(c.value, c.kind, pattern, exampleHosts);
    EXPECT_EQ(problem.value_or(QString()), QString::fromUtf8(c.problem));
}

// Twenty nines are more than 64 bits can hold, so a number has to be judged by its digits and not
// by converting it. The text limit is in UTF-8 bytes: 4097 letters of two bytes make 8194, over
// 8192. Patterns must cover the whole value, and one that does not compile refuses the value
// instead of letting it through.
INSTANTIATE_TEST_SUITE_P(
    Fields, JobFieldValues,
    ::testing::Values(
        FieldValueCase{"leadingZeros", JobFieldKind::number, nullptr, QStringLiteral("007"), ""},
        FieldValueCase{"twentyDigits", JobFieldKind::number, nullptr, QString(20, u'9'), ""},
        FieldValueCase{"twentyOneDigits", JobFieldKind::number, nullptr, QString(21, u'9'), "Doesn't match: number"},
        FieldValueCase{"negative", JobFieldKind::number, nullptr, QStringLiteral("-1"), "Doesn't match: number"},
        FieldValueCase{"fraction", JobFieldKind::number, nullptr, QStringLiteral("1.5"), "Doesn't match: number"},
        FieldValueCase{"trailingLineFeed", JobFieldKind::number, nullptr, QStringLiteral("7\n"),
                       "Doesn't match: number"},
        FieldValueCase{"identifier", JobFieldKind::identifier, nullptr, QStringLiteral("PR-12/a:b"), ""},
        FieldValueCase{"identifierStartingWithADot", JobFieldKind::identifier, nullptr, QStringLiteral(".x"),
                       "Doesn't match: identifier"},
        FieldValueCase{"urlOnAHost", JobFieldKind::url, nullptr, QStringLiteral("https://a.example.com/"), ""},
        FieldValueCase{"urlOffTheHosts", JobFieldKind::url, nullptr, QStringLiteral("https://a.b.net/"),
                       "Doesn't match: url"},
        FieldValueCase{"textAtTheLimit", JobFieldKind::text, nullptr, QString(8192, u'a'), ""},
        FieldValueCase{"textOverTheLimit", JobFieldKind::text, nullptr, QString(4097, QChar(0xe9)),
                       "Doesn't match: text"},
        FieldValueCase{"patternMatched", JobFieldKind::text, "v[0-9]+", QStringLiteral("v12"), ""},
        FieldValueCase{"patternCoversOnlyAPart", JobFieldKind::text, "v[0-9]+", QStringLiteral("v12-beta"),
                       "Doesn't match: pattern"},
        FieldValueCase{"patternNotAtTheStart", JobFieldKind::text, "[0-9]+", QStringLiteral("v12"),
                       "Doesn't match: pattern"},
        FieldValueCase{"patternThatDoesNotCompile", JobFieldKind::text, "(", QStringLiteral("("),
                       "Doesn't match: pattern"},
        FieldValueCase{"emptyPatternIsNone", JobFieldKind::text, "", QStringLiteral("anything"), ""}),
    caseName);

TEST(JobFieldsKept, ThirtyFieldsAndThirtyTwoKilobytesAtMost)
{
    QList<JobResultField> fields;
    // Makes the names f00 to f30, padded to two digits: 31 fields, one more than the limit.
    for (int i = 0; i < 31; ++i)
        fields.append({QStringLiteral("f%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("v")});
    // A second f00 right after the first. The earlier value wins, and the repeat is not counted in
    // leftOut, whose 1 stands for the field beyond the thirtieth.
    fields.insert(1, {QStringLiteral("f00"), QStringLiteral("repeat")});
    JobItemFiling::KeptFields kept = JobItemFiling::keptFields(fields);
    EXPECT_EQ(kept.fields.size(), 30);
    EXPECT_EQ(kept.leftOut, 1);
    EXPECT_EQ(kept.fields.value(QStringLiteral("f00")), QStringLiteral("v"));

    // A field too big for what is left is skipped, a later small one still taken.
    const QList<JobResultField> sized{{QStringLiteral("a"), QString(32000, u'x')},
                                      {QStringLiteral("b"), QString(1000, u'x')},
                                      {QStringLiteral("c"), QString(766, u'x')}};
    // Names count towards the 32768 bytes. The first field takes 1 + 32000 and leaves 767; the
    // second needs 1001 and is skipped; the third needs 1 + 766 and fits to the byte.
    kept = JobItemFiling::keptFields(sized);
    EXPECT_EQ(kept.fields.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(kept.leftOut, 1);
}

// Stands for a job between runs: items and context stay in place, so a second call to file() meets
// what the first one left behind.
struct Filer {
    JobItemFiling::ItemsByKey items;
    JobItemFiling::Context context;
    QUuid jobId = QUuid::createUuid();

    // The default run id is made anew on each call, so two plain calls count as two different
    // runs, both at filingTime unless told otherwise.
    JobItemStore::Filing file(const QList<JobResultItem> &rows, const QUuid &runId = QUuid::createUuid(),
                              const QDateTime &time = filingTime)
    {
        return JobItemStore::fileRows(rows, runId, jobId, items, context, time);
    }
};

TEST(JobItemFilingRows, FiftyKeyedRowsAreKeptAndTheFiftyFirstIsRefused)
{
    Filer filer;
    QList<JobResultItem> rows;
    rows.append(rowOf(QStringLiteral("no key"), std::nullopt));
    rows.append(rowOf(QStringLiteral("blank key"), QStringLiteral("  ")));
    // Keys k0 to k50, one too many. The repeated key is put in right after its original and has
    // spaces around it, so it is recognised only after trimming.
    for (int i = 0; i < 51; ++i) {
        rows.append(rowOf(QStringLiteral("row %1").arg(i), QStringLiteral("k%1").arg(i)));
        if (i == 3)
            rows.append(rowOf(QStringLiteral("again"), QStringLiteral(" k3 ")));
    }
    const JobItemStore::Filing filing = filer.file(rows);
    // Neither the two rows without a usable key nor the repeat takes up one of the fifty places;
    // otherwise k49 would be missing.
    EXPECT_EQ(filing.items.size(), 50);
    EXPECT_EQ(filer.items.size(), 50);
    EXPECT_EQ(filing.problems,
              (QStringList{QStringLiteral("Two rows have the key \"k3\". The first was kept; \"again\" was not kept "
                                          "after this run."),
                           QStringLiteral("\"row 50\" was not kept after this run: a run keeps at most 50 rows with "
                                          "a key.")}));
    // The returned rows match the input one for one, including those that were not kept. A missing
    // itemId is what marks a row that filed nothing, so index 2 is k0, after the two rows without
    // a key.
    ASSERT_EQ(filing.rows.size(), rows.size());
    EXPECT_FALSE(filing.rows[0].itemId);
    EXPECT_FALSE(filing.rows[1].itemId);
    EXPECT_EQ(filing.rows[2].itemId, filer.items.value(QStringLiteral("k0")).id);
    EXPECT_FALSE(filing.rows.last().itemId);
    EXPECT_EQ(filing.items.first().key, QStringLiteral("k0"));
    EXPECT_EQ(filing.items.last().key, QStringLiteral("k49"));
}

TEST(JobItemFilingRows, KeysCountUserPerceivedCharactersUpTo200)
{
    // Two hundred of these make 400 UTF-16 units, so a limit that used QString's size would refuse
    // the key at half the allowed length. The plain key of 201 letters is the one that must fail.
    Filer filer;
    // "e" with a combining accent is one character of two UTF-16 units.
    const QString accented = QString(u'e') + QChar(0x0301);
    const JobItemStore::Filing filing = filer.file(
        {rowOf(QStringLiteral("at limit"), accented.repeated(200)), rowOf(QStringLiteral("over"), QString(201, u'k'))});
    EXPECT_EQ(filing.items.size(), 1);
    EXPECT_EQ(filing.problems,
              QStringList{QStringLiteral("The key of \"over\" is longer than 200 characters, so the row was not kept "
                                         "after this run.")});
}

TEST(JobItemFilingRows, AgentsItemIdsAreIgnoredAndActionsReducedToTheJobs)
{
    Filer filer;
    filer.context.actionNames = {QStringLiteral("a"), QStringLiteral("b")};
    JobResultItem first = rowOf(QStringLiteral("one"), QStringLiteral("k1"));
    // Has a repeat and a name the job does not know. The repeat is dropped without a word; the
    // unknown name is reported.
    first.actions = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("x")};
    first.itemId = QUuid::createUuid();
    JobResultItem second = rowOf(QStringLiteral("two"), std::nullopt);
    second.actions = {QStringLiteral("x"), QStringLiteral("y")};
    const JobItemStore::Filing filing = filer.file({first, second});
    // Order is kept and the second "a" is gone. The unknown "x" occurs in both rows but appears
    // once in droppedActions, and the row without a key has its actions checked as well.
    EXPECT_EQ(filing.rows[0].actions, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // An agent could name the id of some other item, so the id it sent must not survive; the
    // filing sets its own.
    EXPECT_NE(filing.rows[0].itemId, first.itemId);
    EXPECT_EQ(filing.droppedActions, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

TEST(JobItemFilingRows, ParentsComeFromEarlierRowsOrItemsNeverLaterOnesOrThemselves)
{
    Filer filer;
    // Filed in an earlier run and already done, to show that a closed item can still be a parent.
    filer.file({rowOf(QStringLiteral("old"), QStringLiteral("old"), JobItemType::check, JobResultItemState::done)});
    ASSERT_EQ(filer.items.value(QStringLiteral("old")).status, JobItemStatus::done);
    auto child = [](const QString &key, const QString &parent) {
        JobResultItem row = rowOf(key, key);
        row.parentKey = parent;
        return row;
    };
    // Rows are resolved in order. When "a" is handled, "later" does not exist yet, so its parent
    // is unknown and reported, although the key turns up two rows further on. The parent key " old
    // " is found because it is trimmed first.
    const JobItemStore::Filing filing = filer.file(
        {child(QStringLiteral("a"), QStringLiteral("later")), child(QStringLiteral("b"), QStringLiteral(" old ")),
         child(QStringLiteral("later"), QStringLiteral("b")), child(QStringLiteral("self"), QStringLiteral("self"))});
    EXPECT_EQ(filing.problems,
              (QStringList{QStringLiteral("The agent named a parent key this job doesn't have: 'later'"),
                           QStringLiteral("\"self\" names its own key as its parent. The parent was left out.")}));
    // A bad parent costs the row just its link: the item itself is still filed.
    EXPECT_FALSE(filer.items.value(QStringLiteral("a")).parentId);
    EXPECT_EQ(filer.items.value(QStringLiteral("b")).parentId, filer.items.value(QStringLiteral("old")).id);
    EXPECT_EQ(filer.items.value(QStringLiteral("later")).parentId, filer.items.value(QStringLiteral("b")).id);
    EXPECT_FALSE(filer.items.value(QStringLiteral("self")).parentId);

    // A parent that would close a circle is left out silently.
    const JobItemStore::Filing again = filer.file({child(QStringLiteral("old"), QStringLiteral("later"))});
    EXPECT_TRUE(again.problems.isEmpty());
    EXPECT_FALSE(filer.items.value(QStringLiteral("old")).parentId);
}

TEST(JobItemFilingRows, AnActionRunsRowsGetKeysUnderTheInputItemByPosition)
{
    Filer filer;
    filer.file({rowOf(QStringLiteral("issue"), QStringLiteral("issue:12"))});
    const JobItem input = filer.items.value(QStringLiteral("issue:12"));
    // From here on rows are filed as the result of an action on this item. The item and the
    // action's name form the start of the keys given to rows that bring none.
    filer.context.actionRun = JobItemFiling::ActionRun{input, QStringLiteral("retry")};
    // Positions count from 1 and include rows that are refused. The second row's key is too long
    // and is dropped with the one problem expected below, yet the third still gets number 3 and
    // not 2.
    const JobItemStore::Filing filing =
        filer.file({rowOf(QStringLiteral("one"), std::nullopt), rowOf(QStringLiteral("two"), QString(201, u'k')),
                    rowOf(QStringLiteral("three"), QStringLiteral("issue:12")),
                    rowOf(QStringLiteral("own"), QStringLiteral("own"))});
    // A row that used the input item's own key would overwrite the item the action was started on,
    // so its key is taken away and it is filed as a child like a row without one.
    EXPECT_EQ(filing.rows[2].key, std::nullopt);
    EXPECT_EQ(filing.items.size(), 3);
    for (const QString &key :
         {QStringLiteral("issue:12/retry/1"), QStringLiteral("issue:12/retry/3"), QStringLiteral("own")}) {
        ASSERT_TRUE(filer.items.contains(key)) << key.toStdString();
        EXPECT_TRUE(filer.items.value(key).filedByActionRun);
        EXPECT_EQ(filer.items.value(key).parentId, input.id);
    }
    EXPECT_EQ(filing.problems.size(), 1);
}

TEST(JobItemFilingRows, NewItemsTakeTheirStatusFromTypeAndState)
{
    Filer filer;
    filer.context.fields = {{QStringLiteral("count"), JobFieldKind::number, std::nullopt}};
    JobResultItem withField = rowOf(QStringLiteral("counted"), QStringLiteral("f"));
    withField.fields = {{QStringLiteral("count"), QStringLiteral("many")}};
    const JobItemStore::Filing filing = filer.file(
        {rowOf(QStringLiteral("d"), QStringLiteral("d"), JobItemType::diff),
         rowOf(QStringLiteral("q"), QStringLiteral("q"), JobItemType::question),
         rowOf(QStringLiteral("i"), QStringLiteral("i"), JobItemType::images),
         rowOf(QStringLiteral("pass"), QStringLiteral("pass"), JobItemType::check, JobResultItemState::done),
         rowOf(QStringLiteral("fail"), QStringLiteral("fail"), JobItemType::check, JobResultItemState::failed),
         rowOf(QStringLiteral("todo"), QStringLiteral("todo"), JobItemType::check, JobResultItemState::todo),
         withField});
    const auto item = [&](const char *key) { return filer.items.value(QString::fromLatin1(key)); };
    EXPECT_EQ(item("d").status, JobItemStatus::waiting);
    EXPECT_EQ(item("q").status, JobItemStatus::waiting);
    EXPECT_EQ(item("i").status, JobItemStatus::new_);
    EXPECT_EQ(item("pass").status, JobItemStatus::done);
    EXPECT_EQ(item("pass").checkResult, JobCheckResult::passed);
    EXPECT_EQ(item("fail").status, JobItemStatus::waiting);
    EXPECT_EQ(item("fail").checkResult, JobCheckResult::failed);
    EXPECT_EQ(item("todo").status, JobItemStatus::new_);
    EXPECT_FALSE(item("todo").checkResult);
    // The message names the row by its title, "counted", and not by its key, "f", followed by the
    // field and the reason.
    EXPECT_EQ(filing.problems, QStringList{QStringLiteral("\"counted\", field \"count\": Doesn't match: number")});
}

TEST(JobItemFilingRows, TextsAreCleanedBeforeAnythingElse)
{
    Filer filer;
    // The key ends in a direction override. It has to be cleaned before it is looked up or stored,
    // or the same visible key could stand for two items. The CR in the title is removed outright,
    // not replaced by a space.
    JobResultItem row = rowOf(QStringLiteral("ti\rtle\u202E"), QStringLiteral("k\u202E"));
    row.blocks = QList<QJsonValue>{QJsonObject{{QStringLiteral("te\u202Dxt"), QStringLiteral("a\rb")}}};
    const JobItemStore::Filing filing = filer.file({row});
    ASSERT_TRUE(filer.items.contains(QStringLiteral("k")));
    EXPECT_EQ(filing.rows[0].title, QStringLiteral("title"));
    EXPECT_EQ(filing.items[0].blocks->at(0).toObject().value(QStringLiteral("text")), QStringLiteral("ab"));
}

struct Refiler : Filer {
    // The returned reference leads into the items map, so tests can set a status directly. Use it
    // before the next filing, which may change the map and move what it points at.
    JobItem &fileOnce(JobItemType type, JobResultItemState state = JobResultItemState::info)
    {
        file({rowOf(QStringLiteral("first"), QStringLiteral("k"), type, state)});
        return items[QStringLiteral("k")];
    }
    // Same key, one minute later and under a new run id. The differences in title, time and run
    // are what the tests use to see whether the filing was taken over.
    JobItemStore::Filing refile(const QString &title, JobItemType type = JobItemType::note,
                                JobResultItemState state = JobResultItemState::info)
    {
        return file({rowOf(title, QStringLiteral("k"), type, state)}, QUuid::createUuid(), filingTime.addSecs(60));
    }
    // Looks the item up afresh, so it is current after a filing. The [] operator would create an
    // empty item if the key were missing, so file one first.
    const JobItem &item() { return items[QStringLiteral("k")]; }
};

// While an item is running, filings are set aside: the latest row replaces the one before and the
// count goes up. The visible item stays as it was, including lastRunId and timesFiledAgain.
TEST(JobItemRefiling, ARunningItemHoldsTheUpdateAndCountsEveryFiling)
{
    Refiler r;
    r.fileOnce(JobItemType::note).status = JobItemStatus::running;
    const QUuid lastRun = r.item().lastRunId;
    r.refile(QStringLiteral("second"));
    r.refile(QStringLiteral("third"));
    ASSERT_TRUE(r.item().heldUpdate);
    EXPECT_EQ(r.item().heldUpdate->count, 2);
    EXPECT_EQ(r.item().heldUpdate->row.title, QStringLiteral("third"));
    EXPECT_EQ(r.item().title, QStringLiteral("first"));
    EXPECT_EQ(r.item().timesFiledAgain, 0);
    EXPECT_EQ(r.item().lastRunId, lastRun);

    // The runner applies it when the work ends: counted then.
    JobItem item = r.item();
    item.status = JobItemStatus::new_;
    // Copied out before the reset, which destroys the original. The held update is cleared and the
    // status changed first, so that applyUpdate meets an item that is no longer running.
    const JobItemUpdate held = *item.heldUpdate;
    item.heldUpdate.reset();
    // The count of 2 goes in with the update, so both filings show up in timesFiledAgain although
    // just the last row's content is used.
    EXPECT_TRUE(JobItemFiling::applyUpdate(item, held.row, JobItemFiling::keptFields(held.row.fields).fields,
                                           held.runId, held.count, r.items, r.context, filingTime.addSecs(120)));
    EXPECT_EQ(item.title, QStringLiteral("third"));
    EXPECT_EQ(item.timesFiledAgain, 2);
}

// A waiting draft sets the newer row aside like a running item does, but counts differently:
// timesFiledAgain is already 2 before the update is taken. Adding the pending count again later
// would count the same filings twice.
TEST(JobItemRefiling, APreparedDraftKeepsItsTextAndTakesThePendingUpdateLater)
{
    Refiler r;
    JobItem &draft = r.fileOnce(JobItemType::draft);
    ASSERT_EQ(draft.status, JobItemStatus::waiting);
    draft.editedText = QStringLiteral("my edit");
    JobResultItem row = rowOf(QStringLiteral("second"), QStringLiteral("k"), JobItemType::draft);
    row.text = QStringLiteral("new text");
    r.file({row});
    r.refile(QStringLiteral("third"), JobItemType::draft);
    ASSERT_TRUE(r.item().pendingUpdate);
    EXPECT_EQ(r.item().pendingUpdate->count, 2);
    EXPECT_EQ(r.item().title, QStringLiteral("first"));
    EXPECT_EQ(r.item().timesFiledAgain, 2);

    // A copy whose closing call is under way. The update is refused then, since it would change
    // the item while the call made from it is still going on.
    JobItem calling = r.item();
    calling.closingCall = JobCallRecord{};
    calling.closingCall->state = JobCallRecord::State::calling;
    EXPECT_FALSE(JobItemFiling::applyPendingUpdate(calling, r.context, filingTime));

    JobItem item = r.item();
    // Taking the update replaces the content and throws away the user's edit, which belonged to
    // the older text. The item gets the time of this step, not that of the filing.
    EXPECT_TRUE(JobItemFiling::applyPendingUpdate(item, r.context, filingTime.addSecs(600)));
    EXPECT_EQ(item.title, QStringLiteral("third"));
    EXPECT_FALSE(item.editedText);
    EXPECT_FALSE(item.pendingUpdate);
    EXPECT_EQ(item.updatedAt, filingTime.addSecs(600));
    // Nothing is pending any more, so a second call reports that it changed nothing.
    EXPECT_FALSE(JobItemFiling::applyPendingUpdate(item, r.context, filingTime));
}

// A prepared item (a waiting draft, or an item prepared for its closing call) filed again over
// several runs: only a filing that differs from what it shows waits as a newer version.
struct PreparedRefileCase {
    const char *name;
    JobItemType type;
    bool preparedForCall;
    QStringList refiledTexts; // the text of each later filing, in order
    std::optional<QString> pendingText;
};

// gtest finds this by argument lookup when it prints a parameter. Without it the struct would be
// shown as raw bytes, which include pointers and differ from run to run.
void PrintTo(const PreparedRefileCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobItemPreparedRefiling : public ::testing::TestWithParam<PreparedRefileCase> {};

TEST_P(JobItemPreparedRefiling, OnlyADifferentFilingWaitsAsANewerVersion)
{
    const PreparedRefileCase &c = GetParam();
    Refiler r;
    // Type, title and key stay the same over all filings, so the text is the one thing that can
    // make a filing differ.
    const auto rowWithText = [&](const QString &text) {
        JobResultItem row = rowOf(QStringLiteral("Reply to the issue"), QStringLiteral("k"), c.type);
        row.text = text;
        return row;
    };
    r.file({rowWithText(QStringLiteral("Thanks, fixed in 2.1"))});
    // Must be changed before the loop files again, as the reference leads into the map that filing
    // updates.
    JobItem &prepared = r.items[QStringLiteral("k")];
    if (c.preparedForCall) {
        prepared.preparedCallActionId = QUuid::createUuid();
    }
    // The user's edit differs from the filed text. The unchanged cases still expect no pending
    // update, so a filing is compared with the text filed before and not with the edit.
    prepared.editedText = QStringLiteral("Thanks! Fixed in 2.1.");
    // Guards the setup: if the item were not prepared, later filings would follow another path and
    // the checks below would say nothing about this one.
    ASSERT_TRUE(r.item().isPrepared());

    QUuid lastRun;
    for (qsizetype i = 0; i < c.refiledTexts.size(); ++i) {
        lastRun = QUuid::createUuid();
        r.file({rowWithText(c.refiledTexts.at(i))}, lastRun, filingTime.addSecs(60 * (i + 1)));
    }
    EXPECT_EQ(r.item().pendingUpdate.has_value(), c.pendingText.has_value());
    // The second condition keeps a failed check above from reading an empty optional.
    if (c.pendingText && r.item().pendingUpdate) {
        EXPECT_EQ(r.item().pendingUpdate->row.text, c.pendingText);
    }
    // What the user prepared stays, and every filing is counted either way.
    EXPECT_EQ(r.item().text, QStringLiteral("Thanks, fixed in 2.1"));
    EXPECT_EQ(r.item().editedText, QStringLiteral("Thanks! Fixed in 2.1."));
    // A filing that brought nothing new still counts and still moves lastRunId, so the item shows
    // that its source was looked at again.
    EXPECT_EQ(r.item().timesFiledAgain, c.refiledTexts.size());
    EXPECT_EQ(r.item().lastRunId, lastRun);
}

// In draftWhoseSourceChangedBack the first refiling creates a pending update and the second equals
// what is shown, so the pending one must be removed, not merely left alone. In
// draftWhoseSourceChangedTwice the newest text replaces the older pending one. The last two cases
// show that a note prepared for a call follows the same rule as a draft.
INSTANTIATE_TEST_SUITE_P(
    Filings, JobItemPreparedRefiling,
    ::testing::Values(PreparedRefileCase{"draftFiledAgainUnchanged",
                                         JobItemType::draft,
                                         false,
                                         {QStringLiteral("Thanks, fixed in 2.1"),
                                          QStringLiteral("Thanks, fixed in 2.1")},
                                         std::nullopt},
                      PreparedRefileCase{"draftWhoseSourceChanged",
                                         JobItemType::draft,
                                         false,
                                         {QStringLiteral("Fixed in 2.2")},
                                         QStringLiteral("Fixed in 2.2")},
                      PreparedRefileCase{"draftWhoseSourceChangedBack",
                                         JobItemType::draft,
                                         false,
                                         {QStringLiteral("Fixed in 2.2"), QStringLiteral("Thanks, fixed in 2.1")},
                                         std::nullopt},
                      PreparedRefileCase{"draftWhoseSourceChangedTwice",
                                         JobItemType::draft,
                                         false,
                                         {QStringLiteral("Fixed in 2.2"), QStringLiteral("Fixed in 2.3")},
                                         QStringLiteral("Fixed in 2.3")},
                      PreparedRefileCase{"callPreparedFiledAgainUnchanged",
                                         JobItemType::note,
                                         true,
                                         {QStringLiteral("Thanks, fixed in 2.1")},
                                         std::nullopt},
                      PreparedRefileCase{"callPreparedWhoseSourceChanged",
                                         JobItemType::note,
                                         true,
                                         {QStringLiteral("Fixed in 2.2")},
                                         QStringLiteral("Fixed in 2.2")}),
    caseName);

TEST(JobItemRefiling, DoneReopensDismissedOnlyCountsAndChecksTurnWaitingWhenTheyFail)
{
    Refiler done;
    done.fileOnce(JobItemType::note).status = JobItemStatus::done;
    // Set so that reopening has something to clear: an item that comes back must count as unseen.
    done.items[QStringLiteral("k")].seenAt = filingTime;
    done.refile(QStringLiteral("again"));
    EXPECT_EQ(done.item().status, JobItemStatus::new_);
    EXPECT_EQ(done.item().note, QStringLiteral("Filed again after it was done"));
    EXPECT_EQ(done.item().timesFiledAgain, 1);
    EXPECT_FALSE(done.item().seenAt);

    // A dismissed item keeps its status and old title, so the user is not bothered again. The
    // filing still leaves traces: both counters go up, and lastRunId and updatedAt move to the new
    // run.
    Refiler dismissed;
    dismissed.fileOnce(JobItemType::note).status = JobItemStatus::dismissed;
    const QUuid firstRun = dismissed.item().lastRunId;
    dismissed.refile(QStringLiteral("again"));
    EXPECT_EQ(dismissed.item().status, JobItemStatus::dismissed);
    EXPECT_EQ(dismissed.item().title, QStringLiteral("first"));
    EXPECT_EQ(dismissed.item().timesFiledSinceDismissed, 1);
    EXPECT_EQ(dismissed.item().timesFiledAgain, 1);
    EXPECT_NE(dismissed.item().lastRunId, firstRun);
    EXPECT_EQ(dismissed.item().updatedAt, filingTime.addSecs(60));

    Refiler check;
    check.fileOnce(JobItemType::check, JobResultItemState::todo);
    ASSERT_EQ(check.item().status, JobItemStatus::new_);
    // The same check now fails, which moves it from new to waiting and sets its result.
    check.refile(QStringLiteral("broke"), JobItemType::check, JobResultItemState::failed);
    EXPECT_EQ(check.item().status, JobItemStatus::waiting);
    EXPECT_EQ(check.item().checkResult, JobCheckResult::failed);
}

TEST(JobItemRefiling, ADoneItemWithAnOpenChildOfAnActionRunIsOnlyCounted)
{
    Refiler r;
    r.fileOnce(JobItemType::note);
    // Holds a copy of the item as the action's input. The row filed next has no key and so becomes
    // its child under "k/fix/1", a new note and therefore open.
    r.context.actionRun = JobItemFiling::ActionRun{r.item(), QStringLiteral("fix")};
    r.file({rowOf(QStringLiteral("child"), std::nullopt)});
    // Back to an ordinary run; with the action still set, the row with key "k" would be treated as
    // one that took its input's key and be filed as another child.
    r.context.actionRun.reset();
    r.items[QStringLiteral("k")].status = JobItemStatus::done;
    r.refile(QStringLiteral("again"));
    // Without the open child this filing would reopen the item, as in the test above. While work
    // from an action on it is unfinished, it stays closed with its old title and the filing is
    // just counted.
    EXPECT_EQ(r.item().status, JobItemStatus::done);
    EXPECT_EQ(r.item().title, QStringLiteral("first"));
    EXPECT_EQ(r.item().timesFiledAgain, 1);
}

} // namespace
