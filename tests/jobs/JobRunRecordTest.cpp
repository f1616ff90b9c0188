// Run records, results and inputs in their job-file form: what reads, what makes a file unreadable,
// what a round trip keeps, and the narrow change-detection comparison.

#include "jobs/JobFileJson.h"
#include "jobs/JobRun.h"

#include "JobsTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QJsonObject parsed(const char *json)
{
    return json::parseObject(QByteArray(json));
}

// Holds just the eleven keys a run can't be read without; the table of broken files removes them
// one at a time. The id is in lower case so that the round trip can show it being written in upper
// case.
const char *const minimalRun = R"({
  "id": "6f1c2a9e-1b7d-4c3e-9a55-0d9e8f7a6b5c",
  "jobId": "A1B2C3D4-0000-4000-8000-000000000001",
  "trigger": "scheduled",
  "startedAt": "2025-03-07T06:00:00Z",
  "state": "finished",
  "harness": "claude",
  "folder": "/home/me/shop",
  "command": ["claude", "-p", "--output-format", "stream-json"],
  "settingsHash": "abc",
  "prompt": "Check the build/test logs",
  "denials": []
})";

// Starts from the minimal run and fills in the optional members, nested records included, with
// values that are easy to lose in a file: empty lists, false, zero and unset inner members. The
// ids are random, so two calls give unequal runs; compare copies or round trips of one call
// instead.
JobRun fullRun()
{
    JobRun run = JobRun::fromJson(parsed(minimalRun));
    // Whole seconds throughout, because the file form drops fractions and a round trip would then
    // no longer compare equal.
    run.scheduledFor = QDateTime(QDate(2025, 3, 7), QTime(6, 0), Qt::UTC);
    run.finishedAt = QDateTime(QDate(2025, 3, 7), QTime(6, 4, 30), Qt::UTC);
    run.sessionId = QStringLiteral("s-1");
    JobResult result;
    result.status = JobResultStatus::attention;
    result.title = QStringLiteral("Two drafts");
    result.summary = QStringLiteral("Replies wait");
    JobResultItem row;
    row.title = QStringLiteral("Reply to #12");
    row.state = JobResultItemState::todo;
    row.type = JobItemType::draft;
    row.url = QStringLiteral("https://example.com/issues/12");
    // Two fields share the name "n". Both must survive in this order, which an object keyed by
    // name could not do.
    row.fields = {{QStringLiteral("n"), QStringLiteral("12")}, {QStringLiteral("n"), QStringLiteral("13")}};
    row.blocks = QList<QJsonValue>{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}}};
    row.itemId = QUuid::createUuid();
    result.items = {row};
    result.data = QJsonObject{{QStringLiteral("count"), 2.5}};
    result.memory = QList<JobMemoryWrite>{{QStringLiteral("last"), QStringLiteral("12")}, {QStringLiteral("old"), {}}};
    run.result = result;
    // One denial with its input and one without, so both forms pass through the file.
    run.denials = {{QStringLiteral("Bash"), QStringLiteral("{\"command\":\"rm -rf /\"}")},
                   {QStringLiteral("WebFetch"), std::nullopt}};
    run.costUSD = 0.125;
    run.tokens = JobTokens{100, 20, 5, std::nullopt};
    run.turns = 7;
    run.exitCode = 0;
    run.pid = 4242;
    run.processStartTime = run.startedAt;
    run.seenAt = run.finishedAt;
    run.droppedActions = QStringList{QStringLiteral("Ship")};
    // Set but empty, which must not come back as unset; the round trip test checks this by name.
    run.itemProblems = QStringList{};
    run.memoryWritesDropped = 1;
    run.actionId = QUuid::createUuid();
    run.itemId = QUuid::createUuid();
    JobActionInput input;
    input.key = QStringLiteral("k");
    input.title = QStringLiteral("t");
    input.parent = JobActionInput::Parent{QStringLiteral("pk"), QStringLiteral("pt")};
    run.actionInput = input;
    run.note = QStringLiteral("be brief");
    run.noteFromAPI = false;
    JobItemWorktree worktree;
    worktree.path = QStringLiteral("/tmp/wt");
    worktree.gitDirectory = QStringLiteral("/tmp/repo/.git/worktrees/wt");
    worktree.tests = JobWorktreeTests::passed;
    worktree.branch = QStringLiteral("jobs/fix");
    worktree.addedLines = 3;
    worktree.files = {JobWorktreeFile{QStringLiteral("a.txt"), QStringLiteral("M"), 3, std::nullopt, false, true}};
    // This list is set and empty while skippedIgnoredPaths stays unset, so the round trip has to
    // keep the two cases apart.
    worktree.copiedIgnoredPaths = QStringList();
    run.worktree = worktree;
    JobAutomaticStarts starts;
    starts.started = 1;
    // Three calls with two distinct limits: leftForYou counts every call and reaches 3, while
    // limits keeps a repeated one once, in order of first appearance, giving dailyLimit, paused.
    starts.noteLimit(JobAutomaticStartLimit::dailyLimit);
    starts.noteLimit(JobAutomaticStartLimit::paused);
    starts.noteLimit(JobAutomaticStartLimit::dailyLimit);
    run.automaticStarts = starts;
    run.limits = JobLimits{45, 2.5};
    run.answer = JobAnswerInput{QStringLiteral("Which?"), std::nullopt, QStringLiteral("The first")};
    run.answersRunId = QUuid::createUuid();
    JobCommandResult command;
    command.label = QStringLiteral("tests");
    command.command = QStringLiteral("make test");
    command.folder = QStringLiteral("/home/me/shop");
    command.startedAt = run.startedAt;
    command.duration = 1.5;
    command.exitCode = 2;
    command.stdoutBytes = 10;
    command.printedOutput = true;
    run.commandResults = QList<JobCommandResult>{command};
    run.commandOutcome = JobCommandOutcome::agentRan;
    return run;
}

} // namespace

// Checks the written bytes with Python's JSON reader as well as the project's own, so a mistake
// shared by writer and reader would still show. Unset optional members must be left out entirely,
// or the exact key set no longer matches.
TEST(JobRunRecord, MinimalFileRoundTripsWithSortedKeysAndNothingAdded)
{
    const JobRun run = JobRun::fromJson(parsed(minimalRun));
    EXPECT_EQ(run.state, JobRunState::finished);
    EXPECT_FALSE(run.commandResults);
    const QByteArray bytes = jobfile::fileBytes(run.toJson());
    // Python's dict keeps the order of the file, so comparing it with its sorted keys proves the
    // order in which they were written. After both levels of escaping, the last check looks for a
    // backslash before a slash, which must not occur.
    python(QStringLiteral("import json,sys\n"
                          "t=sys.stdin.read()\n"
                          "d=json.loads(t)\n"
                          "assert sorted(d)==list(d), list(d)\n"
                          "assert set(d)=={'id','jobId','trigger','startedAt','state','harness','folder',"
                          "'command','settingsHash','prompt','denials'}, set(d)\n"
                          "assert d['id']=='6F1C2A9E-1B7D-4C3E-9A55-0D9E8F7A6B5C'\n"
                          "assert d['startedAt']=='2025-03-07T06:00:00Z'\n"
                          "assert d['denials']==[]\n"
                          "assert 'build/test' in t and '\\\\/' not in t\n"),
           bytes);
    // Still equal although the id changed from lower to upper case, since ids compare by value and
    // not by their text.
    EXPECT_EQ(JobRun::fromJson(jobfile::parse(bytes)), run);
}

TEST(JobRunRecord, EveryFieldSurvivesARoundTrip)
{
    const JobRun run = fullRun();
    const JobRun back = JobRun::fromJson(jobfile::parse(jobfile::fileBytes(run.toJson())));
    EXPECT_EQ(back, run);
    // The counter and the limits are stored separately. Three starts were left with two limits
    // noted, so the counter can't be worked out from the list's length.
    EXPECT_EQ(back.automaticStarts->leftForYou, 3);
    EXPECT_EQ(back.automaticStarts->limits,
              (QList<JobAutomaticStartLimit>{JobAutomaticStartLimit::dailyLimit, JobAutomaticStartLimit::paused}));
    EXPECT_EQ(back.worktree->branch, QStringLiteral("jobs/fix"));
    EXPECT_EQ(back.worktree->copiedIgnoredPaths, QStringList());
    EXPECT_FALSE(back.worktree->skippedIgnoredPaths);
    EXPECT_TRUE(back.itemProblems && back.itemProblems->isEmpty());
}

TEST(JobRunRecord, FractionalStartIsDroppedAndUnknownKeysAreIgnored)
{
    JobRun run = JobRun::fromJson(parsed(minimalRun));
    // 750 ms would round up to the next second; the expected 06:00:00 shows that the fraction is
    // cut off instead.
    run.startedAt = QDateTime(QDate(2025, 3, 7), QTime(6, 0, 0, 750), Qt::UTC);
    QJsonObject object = run.toJson();
    // Files with extra keys must still read. The key isn't carried along, though: reading such a
    // file and writing it again loses it.
    object.insert(QStringLiteral("fromANewerVersion"), QJsonArray{1, 2});
    // An explicit null is accepted for this optional member and reads as if the key were absent. A
    // required member such as prompt refuses null.
    object.insert(QStringLiteral("noteFromAPI"), QJsonValue());
    const JobRun back = JobRun::fromJson(jobfile::parse(jobfile::fileBytes(object)));
    EXPECT_EQ(back.startedAt, QDateTime(QDate(2025, 3, 7), QTime(6, 0), Qt::UTC));
    EXPECT_FALSE(back.noteFromAPI);
    EXPECT_FALSE(back.isNoteFromAPI());
    EXPECT_FALSE(back.toJson().contains(QStringLiteral("fromANewerVersion")));
}

// One way to spoil a complete run: a single top-level member is swapped for other JSON or taken
// out. The name labels the case in the test output.
struct BrokenRunCase {
    const char *name;
    const char *key;   // the member replaced or removed
    const char *value; // JSON text, or nullptr to remove the key
};

class JobRunBrokenFiles : public testing::TestWithParam<BrokenRunCase> {};

TEST_P(JobRunBrokenFiles, DoNotDecode)
{
    // Starting from a full run that reads without error leaves the changed member as the one
    // reason for the failure.
    QJsonObject object = fullRun().toJson();
    const QString key = QString::fromUtf8(GetParam().key);
    if (GetParam().value) {
        // The value is wrapped in an object so that bare texts, numbers and null can be parsed
        // too. The check after it catches a typing error in the table, which would otherwise pass
        // as a broken file.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + GetParam().value + QByteArray("}"));
        ASSERT_TRUE(doc.isObject()) << GetParam().value;
        object.insert(key, doc.object().value(QStringLiteral("v")));
    } else {
        object.remove(key);
    }
    // Reading must throw; a partly filled run is not an acceptable result. Going through the file
    // bytes puts the writer and the parser in the path as well.
    EXPECT_THROW(JobRun::fromJson(jobfile::parse(jobfile::fileBytes(object))), JsonError);
}

// Keep each entry wrong in one place, or it no longer shows which rule refused the file: the two
// worktree cases differ in that one has an unknown tests value and the other a valid one but no
// runFolder. Enum texts are matched exactly, so "Finished" fails where "finished" reads. Times
// must be text in whole seconds, though the writer itself drops fractions. A fault deep inside,
// such as a number as a row's detail, makes the whole run unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, JobRunBrokenFiles,
    testing::Values(
        BrokenRunCase{"missingId", "id", nullptr}, BrokenRunCase{"missingJobId", "jobId", nullptr},
        BrokenRunCase{"missingTrigger", "trigger", nullptr}, BrokenRunCase{"missingStartedAt", "startedAt", nullptr},
        BrokenRunCase{"missingState", "state", nullptr}, BrokenRunCase{"missingHarness", "harness", nullptr},
        BrokenRunCase{"missingFolder", "folder", nullptr}, BrokenRunCase{"missingCommand", "command", nullptr},
        BrokenRunCase{"missingSettingsHash", "settingsHash", nullptr},
        BrokenRunCase{"missingPrompt", "prompt", nullptr}, BrokenRunCase{"missingDenials", "denials", nullptr},
        BrokenRunCase{"nullPrompt", "prompt", "null"}, BrokenRunCase{"unknownState", "state", "\"paused\""},
        BrokenRunCase{"capitalisedState", "state", "\"Finished\""},
        BrokenRunCase{"unknownTrigger", "trigger", "\"cron\""},
        BrokenRunCase{"unknownOutcome", "commandOutcome", "\"skipped\""},
        BrokenRunCase{"fractionalSeconds", "startedAt", "\"2025-03-07T06:00:00.250Z\""},
        BrokenRunCase{"referenceSeconds", "finishedAt", "762588000"},
        BrokenRunCase{"commandNotList", "command", "\"claude -p\""}, BrokenRunCase{"pidNotWhole", "pid", "12.5"},
        BrokenRunCase{"idNotUuid", "id", "\"run-1\""}, BrokenRunCase{"noteFromAPIText", "noteFromAPI", "\"yes\""},
        BrokenRunCase{"denialWithoutTool", "denials", "[{\"input\":\"{}\"}]"},
        BrokenRunCase{"tokensWithoutOutput", "tokens", "{\"input\":1}"},
        BrokenRunCase{"resultWithoutItems", "result", "{\"status\":\"ok\",\"title\":\"t\"}"},
        BrokenRunCase{"resultUnknownStatus", "result", "{\"status\":\"fine\",\"title\":\"t\",\"items\":[]}"},
        BrokenRunCase{"rowDetailNumber", "result",
                      "{\"status\":\"ok\",\"title\":\"t\",\"items\":[{\"title\":\"a\",\"state\":\"done\","
                      "\"detail\":5}]}"},
        BrokenRunCase{"rowCapitalState", "result",
                      "{\"status\":\"ok\",\"title\":\"t\",\"items\":[{\"title\":\"a\",\"state\":\"Done\"}]}"},
        BrokenRunCase{"rowUnknownType", "result",
                      "{\"status\":\"ok\",\"title\":\"t\",\"items\":[{\"title\":\"a\",\"state\":\"done\","
                      "\"type\":\"video\"}]}"},
        BrokenRunCase{"commandResultWithoutFolder", "commandResults",
                      "[{\"label\":\"\",\"command\":\"x\",\"startedAt\":\"2025-03-07T06:00:00Z\",\"duration\":1,"
                      "\"timedOut\":false,\"stdoutBytes\":0,\"stderrBytes\":0,\"printedOutput\":false}]"},
        BrokenRunCase{"automaticStartsWithoutLimits", "automaticStarts", "{\"started\":0,\"leftForYou\":0}"},
        BrokenRunCase{"automaticStartsUnknownLimit", "automaticStarts",
                      "{\"started\":0,\"leftForYou\":1,\"limits\":[\"budget\"]}"},
        BrokenRunCase{"actionInputNumberField", "actionInput", "{\"key\":\"k\",\"title\":\"t\",\"fields\":{\"n\":5}}"},
        BrokenRunCase{"actionInputWithoutFields", "actionInput", "{\"key\":\"k\",\"title\":\"t\"}"},
        BrokenRunCase{"actionInputNextNumber", "actionInput",
                      "{\"key\":\"k\",\"title\":\"t\",\"fields\":{},\"next\":5}"},
        BrokenRunCase{"answerWithoutAnswer", "answer", "{\"questionTitle\":\"q\"}"},
        BrokenRunCase{"worktreeUnknownTests", "worktree",
                      "{\"path\":\"/p\",\"checkout\":\"/c\",\"branch\":\"job/a/b\",\"baseCommit\":\"\","
                      "\"gitDirectory\":\"/g\",\"commonDirectory\":\"\",\"files\":[],\"addedLines\":0,"
                      "\"removedLines\":0,\"runFolder\":\"/r\",\"tests\":\"timedout\"}"},
        BrokenRunCase{"worktreeWithoutRunFolder", "worktree",
                      "{\"path\":\"/p\",\"checkout\":\"/c\",\"branch\":\"job/a/b\",\"baseCommit\":\"\","
                      "\"gitDirectory\":\"/g\",\"commonDirectory\":\"\",\"files\":[],\"addedLines\":0,"
                      "\"removedLines\":0,\"tests\":\"notRun\"}"},
        BrokenRunCase{"limitsText", "limits", "\"30 minutes\""}),
    caseName);

// Marks the border between what a row forgives and what it refuses. A next or blocks of the wrong
// type is dropped and the row is kept, whereas a wrong detail or state fails the whole file. The
// same numeric next inside an action input is refused too.
TEST(JobResultRecord, RowsReadLenientlyOnlyWhereAllowed)
{
    const JobResult result = JobResult::fromJson(parsed(R"({"status":"attention","title":"t","data":false,
        "items":[{"title":"a","state":"info","next":5,"blocks":{"a":1}},
                 {"title":"b","state":"done","type":"check","next":"Merge it","blocks":[1,"x",null]}]})"));
    ASSERT_EQ(result.items.size(), 2);
    // The first row names no type, and note is the default.
    EXPECT_EQ(result.items[0].type, JobItemType::note);
    EXPECT_FALSE(result.items[0].next);
    EXPECT_FALSE(result.items[0].blocks);
    EXPECT_EQ(result.items[1].next, QStringLiteral("Merge it"));
    // The entries of blocks aren't checked: a number, a text and a null all stay, so code using
    // them must expect any JSON value.
    EXPECT_EQ(result.items[1].blocks->size(), 3);
    // The value false counts as data that is present; the null further down counts as none.
    ASSERT_TRUE(result.data);
    EXPECT_TRUE(result.data->isBool());
    const QJsonObject row = result.items[0].toJson();
    // Defaults are written out: a row read without a type or lists gets "note" and empty lists, so
    // a rewritten row can have more keys than the one read.
    EXPECT_EQ(row.value(QStringLiteral("type")).toString(), QStringLiteral("note"));
    for (const char *key : {"actions", "fields", "paths"})
        EXPECT_EQ(row.value(QLatin1String(key)), QJsonArray()) << key;
    EXPECT_FALSE(JobResult::fromJson(parsed(R"({"status":"ok","title":"t","items":[],"data":null})")).data);
    // Missing memory and an empty memory list stay distinct, the first unset and the second set.
    EXPECT_FALSE(JobResult::fromJson(parsed(R"({"status":"ok","title":"t","items":[]})")).memory);
    EXPECT_TRUE(JobResult::fromJson(parsed(R"({"status":"ok","title":"t","items":[],"memory":[]})")).memory);
}

// The item id takes part in equality, so rows that look the same to a reader still count as
// different. The rest pins down how JSON values compare and how they turn into compact text.
TEST(JobResultRecord, RowsDifferingOnlyInItemIdDiffer)
{
    JobResultItem a;
    a.title = QStringLiteral("x");
    JobResultItem b = a;
    b.itemId = QUuid::createUuid();
    EXPECT_NE(a, b);
    // The same members in another order are equal, so key order can't make two records differ.
    const QJsonValue one = QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}};
    const QJsonValue other = json::parseObject("{\"b\":2,\"a\":1}");
    EXPECT_EQ(one, other);
    EXPECT_EQ(jobfile::compactText(QJsonObject{{QStringLiteral("b"), QStringLiteral("x/y")}, {QStringLiteral("a"), 1}}),
              QStringLiteral("{\"a\":1,\"b\":\"x/y\"}"));
    // JSON has no form for infinity, so the result is empty text and not a made-up number.
    EXPECT_EQ(jobfile::compactText(std::numeric_limits<double>::infinity()), QString());
    // A bare text is a value of its own here and keeps its quotes; the slash stays unescaped.
    EXPECT_EQ(jobfile::compactText(QStringLiteral("a/b")), QStringLiteral("\"a/b\""));
}

TEST(JobActionInputRecord, EmptyFieldsAndParent)
{
    JobActionInput input;
    input.key = QStringLiteral("k");
    input.title = QStringLiteral("t");
    const QJsonObject object = input.toJson();
    // Empty fields are written as {} because the reader refuses an action input without that key.
    // An unset parent is left out instead.
    EXPECT_EQ(object.value(QStringLiteral("fields")), QJsonObject());
    EXPECT_FALSE(object.contains(QStringLiteral("parent")));
    EXPECT_EQ(JobActionInput::fromJson(jobfile::parse(jobfile::fileBytes(object))), input);
    input.parent = JobActionInput::Parent{QStringLiteral("pk"), QStringLiteral("pt")};
    // The exact key list makes sure nothing beyond these two gets into the parent's file form.
    EXPECT_EQ(input.toJson().value(QStringLiteral("parent")).toObject().keys(),
              (QStringList{QStringLiteral("key"), QStringLiteral("title")}));
    const JobAnswerInput answer = JobAnswerInput::fromJson(parsed(R"({"questionTitle":"q","answer":"a"})"));
    EXPECT_FALSE(answer.questionText);
}

// Two comparisons with different reach: full equality sees every change made here, while the
// change-detection one passes over the result, the cost and the denials. Code that relies on the
// narrow one won't notice when just those change.
TEST(JobRunRecord, ChangeDetectionLooksAtItsFieldsOnly)
{
    const JobRun base = fullRun();
    JobRun other = base;
    other.result.reset();
    other.costUSD = 9;
    other.denials.clear();
    EXPECT_TRUE(JobRun::sameForChangeDetection(base, other));
    EXPECT_NE(base, other);
    // Equal hashes for unequal runs are allowed; what must hold is that equal runs hash the same.
    // Here the hash passes over the three changed members.
    EXPECT_EQ(qHash(base), qHash(other));

    other = base;
    // A second command result changes the number of entries, and that is noticed. With the extra
    // one removed again, a different exit code inside the remaining entry is not.
    other.commandResults->append(other.commandResults->first());
    EXPECT_FALSE(JobRun::sameForChangeDetection(base, other));
    other.commandResults->removeLast();
    other.commandResults->first().exitCode = 0;
    EXPECT_TRUE(JobRun::sameForChangeDetection(base, other));

    // No list and an empty list count as different, so a run that gains an empty list is seen as
    // changed.
    JobRun none = base;
    none.commandResults.reset();
    JobRun empty = base;
    empty.commandResults = QList<JobCommandResult>{};
    EXPECT_FALSE(JobRun::sameForChangeDetection(none, empty));

    // Lambdas without captures convert to plain function pointers, which lets them share one list.
    // To cover another compared member, add a lambda that gives it a value fullRun() doesn't use.
    for (auto change : std::initializer_list<void (*)(JobRun &)>{
             [](JobRun &r) { r.state = JobRunState::stopped; }, [](JobRun &r) { r.finishedAt.reset(); },
             [](JobRun &r) { r.seenAt.reset(); }, [](JobRun &r) { r.sessionId = QStringLiteral("s-2"); },
             [](JobRun &r) { r.commandOutcome = JobCommandOutcome::dismissed; },
             [](JobRun &r) { r.id = QUuid::createUuid(); }}) {
        // A fresh copy for each change, so that an earlier one can't hide a member that is no
        // longer compared.
        JobRun changed = base;
        change(changed);
        EXPECT_FALSE(JobRun::sameForChangeDetection(base, changed));
    }
}

TEST(JobRunRecord, ActiveStatesAndEndedStatesAreComplements)
{
    // Runs through every state the enum lists, so a newly added one is expected to count as ended
    // unless it is named as active below.
    for (const JobRunState state : enumCases<JobRunState>()) {
        JobRun run;
        run.state = state;
        const bool active = state == JobRunState::queued || state == JobRunState::running;
        EXPECT_EQ(run.isActive(), active) << enumText(state).toStdString();
        EXPECT_EQ(hasEnded(state), !active);
    }
    // A fixed count, so adding or removing a trigger fails here and has to be acknowledged.
    EXPECT_EQ(enumCases<JobRunTrigger>().size(), 9);
}
