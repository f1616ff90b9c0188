// Closing calls of items with real programs: the checks before anything is recorded, the record
// on the item from start to end, the call made only once its record is on disk, and calls cut
// off by a quit.

#include "job_runner/JobClosingCalls.h"

#include "support/EventLoop.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace bramblet;
using bramblet::test::TempDir;
using State = JobCallRecord::State;

namespace {

// Wraps a fixed value as the task that Host::loadEnvironment has to return. The parameter is taken
// by value so that the coroutine owns it for as long as it runs.
QCoro::Task<std::optional<JobEnvironment>> loginEnvironmentOf(std::optional<JobEnvironment> environment)
{
    co_return environment;
}

// The login environment, after `meanwhile` changed what the call was checked against.
QCoro::Task<std::optional<JobEnvironment>> loginEnvironmentAfter(std::function<void()> meanwhile)
{
    // The change happens after makeCall() has asked for the environment and before it gets one,
    // which is the gap the second round of checks has to cover.
    meanwhile();
    co_return JobEnvironment{{"PATH", "/usr/bin:/bin"}};
}

// QCoro::waitFor doesn't return when the task throws: the refusal is caught inside a task.
struct CallAttempt {
    // The item makeCall() returned, or the sentence it was refused with. An empty refusal means
    // the call was made, whether or not the program then succeeded.
    std::optional<JobItem> item;
    QString refusal;
};

// Both parameters are references held across a suspension. That works because the callers block in
// QCoro::waitFor within the same expression, so the request and the calls object outlive the task.
QCoro::Task<CallAttempt> attemptCall(JobClosingCalls &calls, const JobClosingCalls::CallRequest &request)
{
    CallAttempt attempt;
    try {
        attempt.item = co_await calls.makeCall(request);
    } catch (const JobCallRefusal &refusal) {
        attempt.refusal = refusal.description();
    }
    co_return attempt;
}

// One job with one call action, one item, and stores in memory.
class ClosingCallFixture : public testing::Test {
protected:
    // Leaves a state in which a call succeeds: an approved job that isn't paused, an action with a
    // working program, and a waiting item in the store. Tests then break or replace single parts
    // of it.
    void SetUp() override
    {
        m_project.id = QUuid::createUuid();
        m_project.rootPath = m_checkout.path();
        m_job.id = QUuid::createUuid();
        m_job.name = QStringLiteral("Tracker");
        m_job.projectId = m_project.id;
        m_job.fields = {{QStringLiteral("name"), JobFieldKind::identifier, std::nullopt}};
        m_action.id = QUuid::createUuid();
        m_action.name = QStringLiteral("File it");
        m_action.kind = JobActionKind::call;
        // Has to follow the id, name and kind above, since setProgram() copies the finished
        // m_action into m_job.actions.
        setProgram(QStringLiteral("exit 0"));
        m_item.id = QUuid::createUuid();
        m_item.jobId = m_job.id;
        m_item.title = QStringLiteral("Item");
        m_item.status = JobItemStatus::waiting;
        m_item.fields = {{QStringLiteral("name"), QStringLiteral("hello")}};
        // Starts out as seen, so that the tests for failed and interrupted calls can tell that the
        // mark was taken away.
        m_item.seenAt = QDateTime::currentDateTimeUtc();
        m_items.insert(m_item.id, m_item);
    }

    // A script outside the workspace's folders that records its arguments and runs `body`.
    void setProgram(const QString &body)
    {
        const QString script = m_programs.write(
            QStringLiteral("call.sh"),
            ("#!/bin/sh\necho \"$@\" > \"" + m_programs.filePath("ran") + "\"\n" + body + "\n").toUtf8());
        ::chmod(QFile::encodeName(script).constData(), 0700);
        // The one argument is a placeholder filled from the item's fields, so {fields.name}
        // becomes hello. The last value is unset: this call takes no text.
        m_action.call = JobCall(JobCommandCall{script, {QStringLiteral("{fields.name}")}, std::nullopt});
        m_job.actions = {m_action};
    }

    JobClosingCalls::Host host()
    {
        // The lambdas read the fixture's members at the moment they are called, not when the host
        // is built. Tests rely on this when they flip m_approved, m_paused or m_failSaves after
        // creating the calls object.
        JobClosingCalls::Host h;
        h.jobWithId = [this](const QUuid &id) { return id == m_job.id ? std::optional(m_job) : std::nullopt; };
        h.itemWithId = [this](const QUuid &, const QUuid &id) {
            return m_items.contains(id) ? std::optional(m_items.value(id)) : std::nullopt;
        };
        h.allItems = [this] { return m_items.values(); };
        h.storeItem = [this](const JobItem &item) {
            // A failed save reports false and leaves the stored item as it was, like a disk write
            // that didn't happen.
            if (m_failSaves)
                return false;
            m_items.insert(item.id, item);
            return true;
        };
        // No run is known by default. Tests about pictures and drafts replace this lookup, and
        // runFolders where needed, with runs of their own.
        h.runWithId = [](const QUuid &) { return std::optional<JobRun>(); };
        h.runFolders = [](const JobRun &) { return QStringList(); };
        h.approvalStatus = [this](const Job &) {
            return m_approved ? JobApprovalStatus::approved() : JobApprovalStatus::notApproved();
        };
        h.isPaused = [this] { return m_paused; };
        h.actionProject = [this](const Job &, const JobAction &) { return std::optional(m_project); };
        // The checkout is the one workspace folder. Scripts live under m_programs, outside it, and
        // so may be used as closing calls.
        h.workspaceFolders = [this](const Job &) { return QStringList{m_checkout.path()}; };
        h.callFolder = [this](const QUuid &, const QUuid &) {
            return m_programs.filePath(QStringLiteral("calls/item"));
        };
        h.appendLog = [this](const JobLogEntry &entry) { m_log << entry; };
        h.recordDecisionForAction = [this](const JobItem &, const QUuid &) { ++m_decisions; };
        // A fixed environment keeps the result independent of the login shell of whoever runs the
        // tests.
        h.loadEnvironment = [] { return loginEnvironmentOf(JobEnvironment{{"PATH", "/usr/bin:/bin"}}); };
        // An empty set of definitions, which differs from no value: the settings could be read and
        // hold no server.
        h.loadUserServers = [] { return std::optional(UserMCPServers::Definitions()); };
        return h;
    }

    JobClosingCalls::CallRequest request(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // Text is left unset and confirmedRetry is false; tests that need either change the
        // returned request. The 20 seconds by default leave a short script ample time to end by
        // itself.
        return {m_action.id, m_job.id, m_item.id, std::nullopt, false, timeout, QDateTime::currentDateTimeUtc()};
    }

    // The refusal's sentence, or the empty text when the call was made.
    QString refusalOf(JobClosingCalls &calls, const JobClosingCalls::CallRequest &call)
    {
        return QCoro::waitFor(attemptCall(calls, call)).refusal;
    }
    std::optional<JobItem> madeCall(JobClosingCalls &calls, const JobClosingCalls::CallRequest &call)
    {
        const CallAttempt attempt = QCoro::waitFor(attemptCall(calls, call));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and can't be
        // used in a function that returns one. Callers still have to test the item before reading
        // it.
        EXPECT_EQ(attempt.refusal, QString());
        return attempt.item;
    }

    TempDir m_checkout;
    TempDir m_programs;
    Project m_project;
    Job m_job;
    JobAction m_action;
    // The unchanged starting item. What a call writes goes to m_items, so inserting m_item again
    // puts the item back to waiting with no record of a call.
    JobItem m_item;
    QMap<QUuid, JobItem> m_items;
    QList<JobLogEntry> m_log;
    bool m_approved = true;
    bool m_paused = false;
    bool m_failSaves = false;
    // Counts the decisions reported to the host, which lets a test tell a closed item from one
    // whose call failed.
    int m_decisions = 0;
};

TEST_F(ClosingCallFixture, ASuccessfulCallClosesTheItem)
{
    JobClosingCalls calls(host());
    const std::optional<JobItem> item = madeCall(calls, request());
    ASSERT_TRUE(item);
    EXPECT_EQ(m_programs.read(QStringLiteral("ran")), QByteArray("hello\n"));
    EXPECT_EQ(item->status, JobItemStatus::done);
    ASSERT_TRUE(item->decision);
    EXPECT_EQ(item->decision->kind, JobItemDecision::Kind::approvedUnchanged);
    ASSERT_TRUE(item->closingCall);
    EXPECT_EQ(item->closingCall->state, State::succeeded);
    EXPECT_EQ(item->closingCall->exitCode, 0);
    // The process id belongs to a call that is still running and is dropped from the record once
    // the program has ended.
    EXPECT_EQ(item->closingCall->pid, std::nullopt);
    EXPECT_EQ(item->preparedCallActionId, m_action.id);
    EXPECT_EQ(m_decisions, 1);
    // One entry for the start and one for the end. The end repeats the start's detail and adds the
    // outcome, so each entry can be read alone.
    ASSERT_EQ(m_log.size(), 2);
    EXPECT_EQ(m_log[0].event, JobLogEvent::callStarted);
    EXPECT_EQ(m_log[1].detail, m_log[0].detail.value() + QStringLiteral(" · exit 0"));
    // A second call on the closed item is refused.
    EXPECT_EQ(refusalOf(calls, request()), QStringLiteral("The item is done, so no call is made"));
}

struct ProgramEndCase {
    const char *name;
    const char *body;
    int timeoutMs;
    State state;
    std::optional<int> exitCode;
    QString error;
};

// gtest finds this overload by the type's namespace and prints the case's name in messages, in
// place of the raw bytes of the struct.
void PrintTo(const ProgramEndCase &c, std::ostream *os)
{
    *os << c.name;
}

// ClosingCallFixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ClosingCallEndTest : public ClosingCallFixture, public testing::WithParamInterface<ProgramEndCase> {};

TEST_P(ClosingCallEndTest, TheEndIsRecorded)
{
    setProgram(QString::fromLatin1(GetParam().body));
    JobClosingCalls calls(host());
    const std::optional<JobItem> item = madeCall(calls, request(std::chrono::milliseconds(GetParam().timeoutMs)));
    ASSERT_TRUE(item && item->closingCall);
    EXPECT_EQ(item->closingCall->state, GetParam().state);
    EXPECT_EQ(item->closingCall->exitCode, GetParam().exitCode);
    EXPECT_EQ(item->closingCall->error, GetParam().error);
    // A call that didn't succeed leaves the item open, takes away its seen mark so that it calls
    // for attention again, and reports no decision.
    EXPECT_EQ(item->status, JobItemStatus::waiting);
    EXPECT_EQ(item->seenAt, std::nullopt);
    EXPECT_EQ(m_decisions, 0);
}

// A program that ends by itself with 3 is a plain failure. One stopped at its limit of 1000 ms is
// unknown, since it may have done its work before it was stopped. `exec` makes the sleep take the
// shell's place, so no child is left behind holding on.
INSTANTIATE_TEST_SUITE_P(Ends, ClosingCallEndTest,
                         testing::Values(ProgramEndCase{"exitCode", "exit 3", 20000, State::failed, 3,
                                                        "call.sh exited with code 3"},
                                         ProgramEndCase{"pastItsLimit", "exec sleep 100", 1000, State::unknown, 137,
                                                        "The call took longer than 1 seconds and was stopped"}),
                         bramblet::test::caseName);

// A call whose record can't be written is not made: after a crash nothing would show that it ran.
TEST_F(ClosingCallFixture, ACallIsMadeOnlyOnceItsRecordIsOnDisk)
{
    JobClosingCalls calls(host());
    // Set after the calls object exists; the host looks at the flag on each save.
    m_failSaves = true;
    EXPECT_EQ(refusalOf(calls, request()),
              QStringLiteral("Bramblet couldn't save the item, so it didn't make the call"));
    // The missing file shows that the program didn't start, and the empty log that no start was
    // announced either.
    EXPECT_FALSE(QFile::exists(m_programs.filePath(QStringLiteral("ran"))));
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(ClosingCallFixture, ChecksComeInOrder)
{
    JobClosingCalls calls(host());
    // Both reasons hold at once, so the sentence shows that approval is checked before the pause.
    // Once approved, the same request is refused for the pause.
    m_approved = false;
    m_paused = true;
    EXPECT_EQ(refusalOf(calls, request()),
              QStringLiteral("The job changed since you approved it. Open Review and confirm it first."));
    m_approved = true;
    EXPECT_EQ(refusalOf(calls, request()), QStringLiteral("Jobs are paused. Resume them to make the call."));
    m_paused = false;

    JobItem unknown = m_item;
    // An attempt whose outcome is unknown blocks a plain request, because repeating it could do
    // the same thing twice. The user's explicit confirmation lifts the block.
    unknown.closingCall = JobCallRecord{};
    unknown.closingCall->state = State::unknown;
    m_items.insert(unknown.id, unknown);
    EXPECT_EQ(refusalOf(calls, request()),
              QStringLiteral("The last attempt may have gone through. Check before you try again."));
    JobClosingCalls::CallRequest retry = request();
    retry.confirmedRetry = true;
    // This retry really runs the program, which exits with 0, so the stored item is done from here
    // on.
    EXPECT_EQ(refusalOf(calls, retry), QString());

    JobClosingCalls::CallRequest gone = request();
    // An item that is no longer in the store is described in the same way as a dismissed one.
    gone.itemId = QUuid::createUuid();
    EXPECT_EQ(refusalOf(calls, gone), QStringLiteral("The item is dismissed, so no call is made"));
    // The stored item is already done through the retry above, yet the sentence is about the
    // action. The action is therefore looked up before the item's status.
    gone = request();
    gone.actionId = QUuid::createUuid();
    EXPECT_EQ(refusalOf(calls, gone), QStringLiteral("The action has no closing call"));

    // A program inside the workspace's folders is never a closing call.
    const QString inside = m_checkout.write(QStringLiteral("tool.sh"), "#!/bin/sh\n");
    ::chmod(QFile::encodeName(inside).constData(), 0700);
    // Puts back the waiting item without a call record. Otherwise the closed item would stand in
    // the way of the checks of the program below.
    m_items.insert(m_item.id, m_item);
    m_action.call = JobCall(JobCommandCall{inside, {}, std::nullopt});
    m_job.actions = {m_action};
    EXPECT_EQ(refusalOf(calls, request()), QStringLiteral("A program from a repository can't be a closing call"));
    // This path lies outside the workspace but no file was written there, so the folder rule
    // passes and the refusal comes from the missing program.
    m_action.call = JobCall(JobCommandCall{m_programs.filePath(QStringLiteral("gone.sh")), {}, std::nullopt});
    m_job.actions = {m_action};
    EXPECT_EQ(refusalOf(calls, request()), QStringLiteral("gone.sh is no longer at ") + m_programs.filePath("gone.sh"));
}

// The first read of the login environment can take seconds; a job changed, unconfirmed, paused
// or deleted meanwhile makes no call.
TEST_F(ClosingCallFixture, WhatChangesWhileTheEnvironmentLoadsIsCheckedAgain)
{
    const struct {
        const char *name;
        std::function<void()> meanwhile;
        QString refusal;
    } cases[] = {
        {"unconfirmed", [this] { m_approved = false; },
         QStringLiteral("The job changed since you approved it. Open Review and confirm it first.")},
        {"callChangedAndConfirmed",
         [this] {
             // The approval flag stays true here, as if the user had confirmed the new call in the
             // meantime. It is still refused, because the call about to be made is no longer the
             // one this request was checked against.
             m_job.actions.first().call = JobCall(JobCommandCall{QStringLiteral("/bin/true"), {}, std::nullopt});
         },
         QStringLiteral("The job changed since you approved it. Open Review and confirm it first.")},
        {"paused", [this] { m_paused = true; }, QStringLiteral("Jobs are paused. Resume them to make the call.")},
        {"actionDeleted", [this] { m_job.actions.clear(); }, QStringLiteral("The action has no closing call")},
    };
    const Job original = m_job;
    for (const auto &c : cases) {
        // The cases change the fixture itself, so job, approval and pause are put back before each
        // one. The item needs no reset, since a refused call stores nothing.
        m_job = original;
        m_approved = true;
        m_paused = false;
        JobClosingCalls::Host h = host();
        // The init-capture copies the function into the lambda, which keeps it independent of the
        // loop's reference to the case.
        h.loadEnvironment = [meanwhile = c.meanwhile] { return loginEnvironmentAfter(meanwhile); };
        JobClosingCalls calls(h);
        EXPECT_EQ(refusalOf(calls, request()), c.refusal) << c.name;
        EXPECT_FALSE(QFile::exists(m_programs.filePath(QStringLiteral("ran")))) << c.name;
        EXPECT_FALSE(m_items.value(m_item.id).closingCall.has_value()) << c.name;
        EXPECT_TRUE(m_log.isEmpty()) << c.name;
    }
}

// The text a call sends is checked against what the call row showed: pictures first, then the draft.
TEST_F(ClosingCallFixture, TheTextACallSendsIsCheckedAgainstTheShownItem)
{
    // The eight bytes are the PNG signature, and write() returns the full path, which is later the
    // text expected to be shown and sent.
    const QString shot = m_checkout.write(QStringLiteral("shot.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = m_job.id;
    JobClosingCalls::Host h = host();
    // The run is captured by value; the lookup knows this one run and gives no value for other
    // ids.
    h.runWithId = [run](const QUuid &id) { return id == run.id ? std::optional(run) : std::nullopt; };
    // Relative picture paths are resolved against this folder, so shot.png is found in the
    // checkout, while /etc/hostname lies outside and doesn't count as a picture of the run.
    h.runFolders = [this](const JobRun &) { return QStringList{m_checkout.path()}; };
    // The program copies its standard input to the file `sent`, which makes the exact text it
    // received readable afterwards.
    setProgram(QStringLiteral("cat > \"") + m_programs.filePath(QStringLiteral("sent")) + u'"');
    // Keeps the script setProgram() just wrote, but drops the argument and asks for the text on
    // standard input. The path is read from the old call before the assignment replaces it.
    m_action.call = JobCall(JobCommandCall{m_action.call->asCommand()->program, {}, JobCallTextInput::stdin});
    m_job.actions = {m_action};
    JobClosingCalls calls(h);

    const QString noImages = QStringLiteral("The item has no pictures to send");
    const QString imagesChanged =
        QStringLiteral("The pictures changed since the call was shown. Look at the call again.");
    const QString noText = QStringLiteral("The draft has no text to send");
    // `text` is what the call row showed and `refusal` the sentence expected, empty when the call
    // goes through. The first row lacks both pictures and text and is refused for the pictures,
    // which pins the order of these checks.
    const struct {
        const char *name;
        JobItemType type;
        QStringList paths;
        std::optional<QString> text;
        QString refusal;
    } cases[] = {
        {"imagesWithoutPicturesAndWithoutText", JobItemType::images, {}, std::nullopt, noImages},
        {"imagesWhosePictureIsOutsideTheRun",
         JobItemType::images,
         {QStringLiteral("/etc/hostname")},
         QStringLiteral("/etc/hostname"),
         noImages},
        {"imagesShownEarlierWithOtherPictures",
         JobItemType::images,
         {QStringLiteral("shot.png")},
         QStringLiteral("/elsewhere/old.png"),
         imagesChanged},
        {"imagesWithoutAShownText", JobItemType::images, {QStringLiteral("shot.png")}, std::nullopt, imagesChanged},
        {"draftWithoutText", JobItemType::draft, {}, std::nullopt, noText},
        {"draftWithAnEmptyText", JobItemType::draft, {}, QString(), noText},
        {"imagesAsShown", JobItemType::images, {QStringLiteral("shot.png")}, shot, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the waiting m_item, so a case doesn't inherit what the one before it left in
        // the store.
        JobItem item = m_item;
        item.type = c.type;
        item.paths = c.paths;
        // The run is how the pictures are found: its folders decide where a relative path points
        // and which files may be sent.
        item.lastRunId = run.id;
        item.closingCall.reset();
        m_items.insert(item.id, item);
        JobClosingCalls::CallRequest call = request();
        call.text = c.text;
        const CallAttempt attempt = QCoro::waitFor(attemptCall(calls, call));
        EXPECT_EQ(attempt.refusal, c.refusal);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(attempt.item && attempt.item->closingCall);
            EXPECT_EQ(attempt.item->closingCall->state, State::succeeded);
            // What arrives is the full path of the picture, with no line break added, and not the
            // relative path stored in the item.
            EXPECT_EQ(m_programs.read(QStringLiteral("sent")), shot.toUtf8());
        } else {
            EXPECT_FALSE(m_items.value(item.id).closingCall) << "a refusal records nothing";
        }
    }
    // A call that takes no text never looks at it.
    setProgram(QStringLiteral("exit 0"));
    // This draft has no text, which was refused above. Here the program takes an argument and no
    // text input, so the same kind of item goes through.
    JobItem draft = m_item;
    draft.type = JobItemType::draft;
    m_items.insert(draft.id, draft);
    EXPECT_EQ(refusalOf(calls, request()), QString());
}

// A tool call on an MCP server: the saved settings are held against the user's current definition,
// and a stdio server gets the login environment with the definition's variables over it.
const char *kEnvironmentServer = R"PY(
import json, os, sys
def send(obj):
    sys.stdout.write(json.dumps(obj) + "\n"); sys.stdout.flush()
def read():
    return json.loads(sys.stdin.readline())
read()
send({"jsonrpc": "2.0", "id": 1, "result": {"protocolVersion": "2025-06-18"}})
read()
call = read()
text = "PATH=" + os.environ.get("PATH", "") + " SHELL=" + os.environ.get("SHELL", "") + " title=" + call["params"]["arguments"]["title"]
send({"jsonrpc": "2.0", "id": call["id"], "result": {"content": [{"type": "text", "text": text}]}})
)PY";

class ClosingToolCallFixture : public ClosingCallFixture {
protected:
    // Makes the action a tool call that carries `saved`, the server settings as they were when the
    // call was set up. hostWith() supplies the user's current definition that they are compared
    // with.
    void useServer(const JobMCPServer &saved)
    {
        m_action.call =
            JobCall(JobMCPCall{saved.name, QStringLiteral("create_issue"),
                               QJsonObject{{QStringLiteral("title"), QStringLiteral("{fields.name}")}}, saved});
        m_job.actions = {m_action};
    }
    JobClosingCalls::Host hostWith(const UserMCPServers::Server &current)
    {
        JobClosingCalls::Host h = host();
        h.loadUserServers = [current] { return std::optional(UserMCPServers::Definitions{{current.name, current}}); };
        // /login/bin appears in no server definition of these tests, so a PATH containing it would
        // show that the login value was used.
        h.loadEnvironment = [] { return loginEnvironmentOf(JobEnvironment{{"PATH", "/login/bin:/usr/bin:/bin"}}); };
        return h;
    }
};

TEST_F(ClosingToolCallFixture, AStdioServerGetsItsOwnVariablesOverTheLoginEnvironment)
{
    const QString script = m_programs.write(QStringLiteral("server.py"), kEnvironmentServer);
    // The saved settings hold the name PATH but not its value; the value is in the current
    // definition below. Command and arguments have to agree with that definition for the call to
    // be made.
    JobMCPServer saved{QStringLiteral("tracker"), QStringLiteral("/usr/bin/python3"), {script}, {"PATH"}, std::nullopt};
    useServer(saved);
    UserMCPServers::Server current;
    current.name = saved.name;
    current.command = saved.command;
    current.arguments = saved.arguments;
    current.environment.values = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/own/bin")}};
    JobClosingCalls calls(hostWith(current));
    const std::optional<JobItem> item = madeCall(calls, request());
    ASSERT_TRUE(item && item->closingCall);
    EXPECT_EQ(item->closingCall->state, State::succeeded) << item->closingCall->error.value_or(QString()).toStdString();
    const QString output = item->closingCall->output.value_or(QString());
    // PATH is the definition's value in full, not joined with the login one. SHELL is a path
    // although the login environment handed over contains just PATH, so it is supplied along the
    // way.
    EXPECT_TRUE(output.startsWith(QStringLiteral("PATH=/usr/bin:/bin:/own/bin SHELL=/"))) << output.toStdString();
    EXPECT_TRUE(output.endsWith(QStringLiteral(" title=hello"))) << output.toStdString();
    EXPECT_EQ(item->closingCall->program, *saved.command);
    // The record names the variables that were set and leaves out their values, while the tool's
    // arguments are kept as filled.
    EXPECT_EQ(item->closingCall->environmentNames, QStringList{QStringLiteral("PATH")});
    EXPECT_EQ(item->closingCall->toolArguments, (QJsonObject{{QStringLiteral("title"), QStringLiteral("hello")}}));
    EXPECT_EQ(item->status, JobItemStatus::done);
}

TEST_F(ClosingToolCallFixture, ServersThatCantTakeTheCall)
{
    // The first two servers are refused before anything is recorded. The last has matching
    // settings, so it passes the checks and fails when the call is attempted, which leaves a
    // record and two log entries.
    const struct {
        const char *name;
        std::optional<QString> savedUrl;
        std::optional<QString> currentType;
        std::optional<QString> currentUrl;
        bool savedMatchesName;
        QString refusal; // empty: the call is recorded, then ends failed with `failure`
        QString failure;
    } cases[] = {
        {"anSseServer", QStringLiteral("https://mcp.example.com/sse"), QStringLiteral("sse"),
         QStringLiteral("https://mcp.example.com/sse"), true,
         QStringLiteral("tracker is an sse server. Bramblet calls tools on stdio and HTTP servers."), QString()},
        {"settingsSavedForAnotherName", QStringLiteral("https://mcp.example.com/"), QStringLiteral("http"),
         QStringLiteral("https://mcp.example.com/"), false, QStringLiteral("tracker isn't configured"), QString()},
        {"neitherCommandNorUrl", std::nullopt, QStringLiteral("http"), std::nullopt, true, QString(),
         QStringLiteral("tracker has neither a command nor a URL")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        // The failing case leaves a call record on the item, so each case starts from the original
        // item and an empty log.
        m_items.insert(m_item.id, m_item);
        JobMCPServer saved{QStringLiteral("tracker"), std::nullopt, {}, {}, c.savedUrl};
        useServer(saved);
        if (!c.savedMatchesName) {
            // The call still names tracker, but the settings saved with it now carry another name.
            // They can't be matched to the definition of tracker, which is reported as not
            // configured.
            JobMCPCall call = *m_action.call->asMCP();
            call.serverSettings->name = QStringLiteral("other");
            m_action.call = JobCall(call);
            m_job.actions = {m_action};
        }
        UserMCPServers::Server current;
        current.name = saved.name;
        current.type = c.currentType;
        current.url = c.currentUrl;
        JobClosingCalls calls(hostWith(current));
        const CallAttempt attempt = QCoro::waitFor(attemptCall(calls, request()));
        EXPECT_EQ(attempt.refusal, c.refusal);
        if (!c.refusal.isEmpty()) {
            EXPECT_FALSE(m_items.value(m_item.id).closingCall);
            EXPECT_TRUE(m_log.isEmpty());
            continue;
        }
        ASSERT_TRUE(attempt.item && attempt.item->closingCall);
        EXPECT_EQ(attempt.item->closingCall->state, State::failed);
        EXPECT_EQ(attempt.item->closingCall->error, c.failure);
        // No program was started, so there is no exit code to record; the error text alone says
        // what went wrong.
        EXPECT_EQ(attempt.item->closingCall->exitCode, std::nullopt);
        EXPECT_EQ(attempt.item->status, JobItemStatus::waiting);
        ASSERT_EQ(m_log.size(), 2) << "started, then ended";
        EXPECT_EQ(m_log[0].event, JobLogEvent::callStarted);
    }
}

TEST_F(ClosingCallFixture, CallsCutOffByAQuitBecomeUnknown)
{
    JobItem cut = m_item;
    // Builds the record a quit leaves behind: still calling, with a process id that says nothing
    // about the current session.
    cut.closingCall = JobCallRecord{};
    cut.closingCall->state = State::calling;
    cut.closingCall->pid = 1234;
    m_items.insert(cut.id, cut);
    JobClosingCalls calls(host());
    // Works on the stored items alone, with no call made through this object. The outcome can't be
    // known anymore, so the state becomes unknown, and a new attempt needs the user's
    // confirmation.
    calls.markInterruptedCalls();
    const JobItem after = m_items.value(cut.id);
    EXPECT_EQ(after.closingCall->state, State::unknown);
    EXPECT_EQ(after.closingCall->error, QStringLiteral("Unknown whether the call went through"));
    EXPECT_EQ(after.closingCall->pid, std::nullopt);
    // The end time stays empty, because nobody saw the call end. The item remains waiting and
    // becomes unseen.
    EXPECT_EQ(after.closingCall->endedAt, std::nullopt);
    EXPECT_EQ(after.status, JobItemStatus::waiting);
    EXPECT_EQ(after.seenAt, std::nullopt);
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(ClosingCallFixture, APreviewFillsTheCallFromTheItem)
{
    JobClosingCalls calls(host());
    // Gives an empty list when the preview is an error, so a comparison with the expected lines
    // then fails instead of throwing from std::get.
    const auto linesOf = [&](const JobAction &action, const std::optional<QString> &text = std::nullopt) {
        const auto preview = calls.previewCall(action, m_job, m_items.value(m_item.id), text);
        return std::holds_alternative<QStringList>(preview) ? std::get<QStringList>(preview) : QStringList();
    };
    // The counterpart of linesOf: no value when the preview worked. It passes no text.
    const auto errorOf = [&](const JobAction &action) {
        const auto preview = calls.previewCall(action, m_job, m_items.value(m_item.id), std::nullopt);
        return std::holds_alternative<JobCallError>(preview) ? std::optional(std::get<JobCallError>(preview))
                                                             : std::nullopt;
    };
    const QString program = m_action.call->asCommand()->program;
    // The preview lists the program first and then each argument with its placeholders filled.
    EXPECT_EQ(linesOf(m_action), (QStringList{program, QStringLiteral("hello")}));

    JobAction bare = m_action;
    bare.call.reset();
    ASSERT_TRUE(errorOf(bare));
    EXPECT_EQ(errorOf(bare)->kind, JobCallError::Kind::checkFailed);
    EXPECT_EQ(errorOf(bare)->message, QStringLiteral("File it has no closing call"));

    JobAction withUrl = m_action;
    // The item has no URL, so {url} can't be filled. This is a different kind of error from an
    // action without a call, and its message names what is missing.
    withUrl.call = JobCall(JobCommandCall{program, {QStringLiteral("{url}")}, std::nullopt});
    ASSERT_TRUE(errorOf(withUrl)) << "the item has no URL: the filling's own failure";
    EXPECT_EQ(errorOf(withUrl)->kind, JobCallError::Kind::missing);
    EXPECT_EQ(errorOf(withUrl)->message, QStringLiteral("The item has no URL."));

    // An MCP call lists its filled arguments in key order; text is only for actions that run an agent.
    JobAction tool = m_action;
    // The body asks for {text}. With the kind `call` inherited from m_action that is refused as
    // such, even before a text is missing; once the kind is `run`, the same call accepts one.
    tool.call = JobCall(JobMCPCall{QStringLiteral("tracker"), QStringLiteral("create_issue"),
                                   QJsonObject{{QStringLiteral("title"), QStringLiteral("{fields.name}")},
                                               {QStringLiteral("body"), QStringLiteral("{text}")}},
                                   std::nullopt});
    ASSERT_TRUE(errorOf(tool));
    EXPECT_EQ(errorOf(tool)->message, QStringLiteral("This call takes no text."));
    tool.kind = JobActionKind::run;
    EXPECT_EQ(linesOf(tool, QStringLiteral("Seen twice")),
              (QStringList{QStringLiteral("MCP tool create_issue on tracker"), QStringLiteral("body: Seen twice"),
                           QStringLiteral("title: hello")}));
}

TEST_F(ClosingCallFixture, ADraftOfAnActionRunClosesThroughThatActionsCall)
{
    // A copy of m_action, so it carries the same call, but its kind is `run`: an agent drafts
    // first and the call closes the item afterwards.
    JobAction drafting = m_action;
    drafting.id = QUuid::createUuid();
    drafting.name = QStringLiteral("Draft a reply");
    drafting.kind = JobActionKind::run;
    // Also an agent action, but without a call, for the case in which there is nothing to close
    // the draft with.
    JobAction bare = drafting;
    bare.id = QUuid::createUuid();
    bare.call.reset();
    m_job.actions = {m_action, drafting, bare};
    QHash<QUuid, JobRun> runs;
    // Files a run for the given action and returns its id. Without an action id it is the job's
    // plain run.
    const auto runOf = [&](std::optional<QUuid> actionId) {
        JobRun run;
        run.id = QUuid::createUuid();
        run.jobId = m_job.id;
        run.actionId = actionId;
        runs.insert(run.id, run);
        return run.id;
    };
    JobClosingCalls::Host h = host();
    // Captures the map by reference, because the runs are added later, inside the loop below.
    h.runWithId = [&runs](const QUuid &id) { return runs.contains(id) ? std::optional(runs.value(id)) : std::nullopt; };
    JobClosingCalls calls(h);

    // An action is found for a draft or images filed by an existing run of an agent action that
    // has a call. Each row with an empty `closing` breaks one of these conditions; the row with
    // m_action has a call but is of the wrong kind.
    const struct {
        const char *name;
        JobItemType type;
        bool filedByActionRun;
        std::optional<QUuid> runAction;
        bool runExists;
        std::optional<QUuid> closing;
    } cases[] = {
        {"draftOfARunAction", JobItemType::draft, true, drafting.id, true, drafting.id},
        {"imagesOfARunAction", JobItemType::images, true, drafting.id, true, drafting.id},
        {"noteOfARunAction", JobItemType::note, true, drafting.id, true, std::nullopt},
        {"draftOfThePlainRun", JobItemType::draft, false, std::nullopt, true, std::nullopt},
        {"draftOfACallAction", JobItemType::draft, true, m_action.id, true, std::nullopt},
        {"draftOfAnActionWithoutACall", JobItemType::draft, true, bare.id, true, std::nullopt},
        {"draftOfAGoneAction", JobItemType::draft, true, QUuid::createUuid(), true, std::nullopt},
        {"draftOfAGoneRun", JobItemType::draft, true, drafting.id, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        JobItem item = m_item;
        item.type = c.type;
        item.filedByActionRun = c.filedByActionRun;
        // A fresh id that was not put into `runs` stands for a run that has since been removed.
        item.createdByRunId = c.runExists ? runOf(c.runAction) : QUuid::createUuid();
        const std::optional<JobAction> found = calls.closingCallAction(item, m_job);
        // Compares the ids, so that an empty result and a wrong action both show up as a mismatch.
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.closing);
    }
}

TEST_F(ClosingCallFixture, TheShownCallIsRememberedOnOpenItemsOnce)
{
    int stores = 0;
    JobClosingCalls::Host h = host();
    // The original function is copied out first. The wrapper replaces h.storeItem, so calling that
    // member from inside would go around in a circle.
    const auto store = h.storeItem;
    h.storeItem = [&](const JobItem &item) {
        ++stores;
        return store(item);
    };
    JobClosingCalls calls(h);
    calls.markCallShown(m_job.id, m_item.id, m_action);
    EXPECT_EQ(m_items.value(m_item.id).preparedCallActionId, m_action.id);
    // The item already remembers this action, so showing the call again must not cost another
    // save.
    calls.markCallShown(m_job.id, m_item.id, m_action);
    EXPECT_EQ(stores, 1) << "the same action again changes nothing";

    for (JobItemStatus closed : {JobItemStatus::done, JobItemStatus::dismissed}) {
        JobItem item = m_items.value(m_item.id);
        item.status = closed;
        // Cleared on purpose: a closed item that were marked after all would have the id again.
        // The insert goes straight to the map and doesn't count as a store.
        item.preparedCallActionId.reset();
        m_items.insert(item.id, item);
        calls.markCallShown(m_job.id, m_item.id, m_action);
        EXPECT_EQ(m_items.value(m_item.id).preparedCallActionId, std::nullopt);
    }
    // An item that isn't in the store is passed over, with nothing saved in its place. The count
    // is still 1 after the closed items as well.
    calls.markCallShown(m_job.id, QUuid::createUuid(), m_action);
    EXPECT_EQ(stores, 1);
}

TEST_F(ClosingCallFixture, AProcessIdReachesOnlyACallStillRunning)
{
    JobItem running = m_item;
    running.closingCall = JobCallRecord{};
    // A process id is accepted while the record is in this state, so the call has to look as if it
    // were under way.
    running.closingCall->state = State::calling;
    m_items.insert(running.id, running);
    JobClosingCalls calls(host());
    // Handed over from the starter's thread; the record is written on the runner's.
    std::thread([&] { calls.recordCallPid(4242, m_job.id, running.id); }).join();
    test::runPostedEvents();
    EXPECT_EQ(m_items.value(running.id).closingCall->pid, 4242);

    calls.recordCallPid(4343, m_job.id, running.id);
    // The call ends in the store before the posted events run. An id delivered after that has to
    // be dropped, or the finished record would point to a process that is gone.
    JobItem ended = m_items.value(running.id);
    ended.closingCall->state = State::succeeded;
    ended.closingCall->pid.reset();
    m_items.insert(ended.id, ended);
    test::runPostedEvents();
    EXPECT_EQ(m_items.value(running.id).closingCall->pid, std::nullopt) << "the call ended before its pid arrived";
}

TEST(JobClosingCallDetailTest, LongDetailsAreCut)
{
    JobCallRecord record;
    record.server = QStringLiteral("s");
    record.tool = QStringLiteral("t");
    // The keys are given as b, a and come out as a, b, because QJsonObject keeps them sorted. The
    // text is compact JSON, and the slash isn't escaped.
    record.toolArguments = QJsonObject{{"b", "x/y"}, {"a", 1}};
    EXPECT_EQ(JobClosingCalls::detailText(record), QStringLiteral("mcp s t {\"a\":1,\"b\":\"x/y\"}"));
    JobCallRecord program;
    program.program = QStringLiteral("/p");
    // The program's path and 2000 letters together exceed the limit. The result has 2001
    // characters: the first 2000 and the ellipsis that marks the cut.
    program.arguments = {QString(2000, u'a')};
    const QString detail = JobClosingCalls::detailText(program);
    EXPECT_EQ(detail.size(), 2001);
    EXPECT_TRUE(detail.endsWith(QChar(0x2026)));
}

} // namespace
