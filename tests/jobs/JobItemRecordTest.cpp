// Job items in their file form: the defaults of a file with only the required keys, what makes a
// file unreadable, what is tolerated, and a full round trip.

#include "jobs/JobFileJson.h"
#include "jobs/JobItem.h"

#include "JobsTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// These seven keys are the ones the broken-file table removes one at a time, so each is proved to
// be required. The createdByRunId is in lower case here, while the first test expects it written
// back as BBBBBBBB-..., so ids are read in either case and written in upper case.
const char *const requiredOnly = R"({
  "id": "11111111-2222-4333-8444-555555555555",
  "jobId": "AAAAAAAA-2222-4333-8444-555555555555",
  "key": "issue/12",
  "title": "Reply to #12",
  "status": "new",
  "createdByRunId": "bbbbbbbb-2222-4333-8444-555555555555",
  "createdAt": "2026-03-01T09:05:00Z"
})";

// Starts from the parsed required keys and sets the optional members on top. A new optional member
// of JobItem has to be set here too: left at its default, it would compare equal after a round
// trip even if its key were never written or read.
JobItem fullItem()
{
    JobItem item = JobItem::fromJson(json::parseObject(requiredOnly));
    item.parentId = QUuid::createUuid();
    item.filedByActionRun = true;
    item.type = JobItemType::draft;
    item.status = JobItemStatus::waiting;
    item.detail = QStringLiteral("d");
    item.url = QStringLiteral("https://example.com/a/12");
    item.path = QStringLiteral("src/a.c");
    item.fields = {{QStringLiteral("n"), QStringLiteral("12")}};
    item.actions = {QStringLiteral("Send")};
    item.text = QStringLiteral("Thanks!");
    item.editedText = QStringLiteral("Thanks a lot!");
    item.paths = {QStringLiteral("/tmp/x.png")};
    item.lastRunId = QUuid::createUuid();
    item.actionRunIds = {QUuid::createUuid(), QUuid::createUuid()};
    item.timesFiledAgain = 3;
    item.timesFiledSinceDismissed = 1;
    item.note = QStringLiteral("Filed again after it was done");
    // The dates are whole seconds or days after createdAt, here 09:06:00. The reader refuses a
    // createdAt of 09:05:00.5Z, so a clock time with milliseconds could not be relied on to
    // survive the round trip.
    item.decision = JobItemDecision{JobItemDecision::Kind::approvedEdited, item.createdAt.addSecs(60)};
    item.reason = QStringLiteral("r");
    item.doneNote = QStringLiteral("dn");
    item.snoozedUntil = item.createdAt.addDays(1);
    JobResultItem row;
    row.title = QStringLiteral("Reply to #12 again");
    row.state = JobResultItemState::todo;
    // The held and the pending update share a row but differ in run, time and count (2 against 1),
    // so mixing up their two keys would break the equality check.
    item.heldUpdate = JobItemUpdate{row, QUuid::createUuid(), item.createdAt.addSecs(5), 2};
    item.pendingUpdate = JobItemUpdate{row, QUuid::createUuid(), item.createdAt.addSecs(6), 1};
    JobItemWorktree worktree;
    worktree.path = QStringLiteral("/w");
    worktree.gitDirectory = QStringLiteral("/g");
    item.worktree = worktree;
    item.codeFilesChanged = {QStringLiteral("build.sh")};
    item.codeFilesReviewedAt = item.createdAt;
    item.preparedCallActionId = QUuid::createUuid();
    JobCallRecord call;
    call.actionId = QUuid::createUuid();
    call.startedAt = item.createdAt;
    item.closingCall = call;
    item.answer = JobItemAnswer{QStringLiteral("yes"), item.createdAt, QUuid::createUuid()};
    item.checkResult = JobCheckResult::failed;
    item.checks =
        JobItemChecks{true, false, {QStringLiteral("/etc/x")}, {{QStringLiteral("n"), QStringLiteral("bad")}}};
    // Must differ from createdAt. A missing updatedAt reads as createdAt, so with equal values a
    // lost key would go unnoticed.
    item.updatedAt = item.createdAt.addSecs(90);
    item.seenAt = item.updatedAt;
    item.next = QStringLiteral("Send the reply");
    item.blocks = QList<QJsonValue>{QJsonObject{{QStringLiteral("type"), QStringLiteral("list")}}};
    return item;
}

} // namespace

// Checks the defaults twice: in memory after reading, then in the written bytes, which a Python
// script parses so that the file form is judged by something other than the code that wrote it.
TEST(JobItemRecord, RequiredKeysOnlyReadWithDefaultsAndWriteThemBack)
{
    const JobItem item = JobItem::fromJson(json::parseObject(requiredOnly));
    EXPECT_EQ(item.type, JobItemType::note);
    EXPECT_FALSE(item.filedByActionRun);
    // With no keys of their own, the last run falls back to the run that created the item and the
    // update time to the creation time.
    EXPECT_EQ(item.lastRunId, item.createdByRunId);
    EXPECT_EQ(item.updatedAt, item.createdAt);
    EXPECT_EQ(item.checks, JobItemChecks());
    // Python keeps keys in file order, so comparing list(d) with sorted(d) proves that the
    // top-level keys are written sorted. Empty lists and maps are written out, but optional values
    // that are not set leave no key at all.
    python(QStringLiteral(
               "import json,sys\n"
               "d=json.loads(sys.stdin.read())\n"
               "assert list(d)==sorted(d)\n"
               "assert d['fields']=={} and d['actions']==[] and d['paths']==[] and d['actionRunIds']==[]\n"
               "assert d['codeFilesChanged']==[] and d['timesFiledAgain']==0 and d['timesFiledSinceDismissed']==0\n"
               "assert d['filedByActionRun'] is False and d['type']=='note' and d['status']=='new'\n"
               "assert d['checks']=={'urlIsLink':False,'pathIsInside':False,'outsidePaths':[],'fieldProblems':{}}\n"
               "assert d['lastRunId']=='BBBBBBBB-2222-4333-8444-555555555555'\n"
               "assert d['updatedAt']==d['createdAt']=='2026-03-01T09:05:00Z'\n"
               "assert 'detail' not in d and 'decision' not in d and 'worktree' not in d\n"),
           jobfile::fileBytes(item.toJson()));
}

// Goes through real file bytes, not just the JSON object, so writing and parsing are covered as
// well.
TEST(JobItemRecord, FullItemRoundTripsAndSeenAtMatters)
{
    const JobItem item = fullItem();
    const JobItem back = JobItem::fromJson(jobfile::parse(jobfile::fileBytes(item.toJson())));
    EXPECT_EQ(back, item);
    JobItem unseen = item;
    // The round trip proves only as much as operator== compares. If that skipped seenAt, a lost
    // seenAt would pass, so an item that differs in this alone must be unequal.
    unseen.seenAt.reset();
    EXPECT_NE(unseen, item);
}

// A wrong JSON type in next or blocks reads as absent, and an unknown key is ignored. That
// leniency belongs to these keys: a number in detail makes the whole file unreadable in the table
// below.
TEST(JobItemRecord, TolerantNextAndBlocksAndNullType)
{
    QJsonObject object = json::parseObject(requiredOnly);
    object.insert(QStringLiteral("next"), 5);
    object.insert(QStringLiteral("blocks"), QJsonObject{{QStringLiteral("a"), 1}});
    // A default QJsonValue is JSON null, so the key is present without a value and reads as the
    // default note. An unknown name such as "video" is refused instead.
    object.insert(QStringLiteral("type"), QJsonValue());
    object.insert(QStringLiteral("somethingNewer"), true);
    const JobItem item = JobItem::fromJson(object);
    EXPECT_FALSE(item.next);
    EXPECT_FALSE(item.blocks);
    EXPECT_EQ(item.type, JobItemType::note);
}

// One change to a valid file. A value of nullptr removes the key, while the text "null" keeps the
// key and stores JSON null in it; the table uses both on title.
struct BrokenItemCase {
    const char *name;
    const char *key;
    const char *value; // JSON text, or nullptr to remove the key
};

class JobItemBrokenFiles : public testing::TestWithParam<BrokenItemCase> {};

// Each case changes one key of the full item, which the round trip test shows to be readable, so
// the change is the only cause of the exception.
TEST_P(JobItemBrokenFiles, DoNotDecode)
{
    QJsonObject object = fullItem().toJson();
    const QString key = QString::fromUtf8(GetParam().key);
    if (GetParam().value) {
        // A JSON document needs an object or array at its top, so a bare 5 is wrapped as {"v":5}
        // and taken out again.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + GetParam().value + "}");
        // Without this check a typing error in the table would give an undefined value, and
        // inserting that removes the key. The case could then pass for the wrong reason.
        ASSERT_TRUE(doc.isObject());
        object.insert(key, doc.object().value(QStringLiteral("v")));
    } else {
        object.remove(key);
    }
    EXPECT_THROW(JobItem::fromJson(jobfile::parse(jobfile::fileBytes(object))), JsonError);
}

// Optional objects are strict inside: checks may be missing altogether, but once present it needs
// all its keys, and a decision needs its date, an answer its run and an update its count.
INSTANTIATE_TEST_SUITE_P(
    Table, JobItemBrokenFiles,
    testing::Values(
        BrokenItemCase{"missingId", "id", nullptr}, BrokenItemCase{"missingJobId", "jobId", nullptr},
        BrokenItemCase{"missingKey", "key", nullptr}, BrokenItemCase{"missingTitle", "title", nullptr},
        BrokenItemCase{"missingStatus", "status", nullptr},
        BrokenItemCase{"missingCreatedByRunId", "createdByRunId", nullptr},
        BrokenItemCase{"missingCreatedAt", "createdAt", nullptr}, BrokenItemCase{"nullTitle", "title", "null"},
        BrokenItemCase{"unknownStatus", "status", "\"open\""}, BrokenItemCase{"unknownType", "type", "\"video\""},
        BrokenItemCase{"fractionalCreatedAt", "createdAt", "\"2026-03-01T09:05:00.5Z\""},
        BrokenItemCase{"checksPartial", "checks", "{\"urlIsLink\":true}"},
        BrokenItemCase{"fieldsNumber", "fields", "{\"n\":12}"}, BrokenItemCase{"detailNumber", "detail", "5"},
        BrokenItemCase{"decisionWithoutDate", "decision", "{\"kind\":\"rejected\"}"},
        BrokenItemCase{"decisionUnknownKind", "decision", "{\"kind\":\"liked\",\"date\":\"2026-03-01T09:05:00Z\"}"},
        BrokenItemCase{"answerWithoutRun", "answer", "{\"text\":\"y\",\"answeredAt\":\"2026-03-01T09:05:00Z\"}"},
        BrokenItemCase{
            "updateWithoutCount", "heldUpdate",
            "{\"row\":{\"title\":\"a\",\"state\":\"done\"},\"runId\":\"bbbbbbbb-2222-4333-8444-555555555555\","
            "\"filedAt\":\"2026-03-01T09:05:00Z\"}"},
        BrokenItemCase{"unknownCheckResult", "checkResult", "\"green\""},
        BrokenItemCase{"actionRunIdsText", "actionRunIds", "[\"run-1\"]"}),
    caseName);
