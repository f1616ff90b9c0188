/*
 * Checks how recorded service process groups are found again and ended, using real forked shells
 * and a ledger file in a temporary folder. Where a relaunch matters, one OrphanedProcessGroups
 * object records the groups and a second one, built on the same file, reaps them from the service
 * and group pairs it is handed. A group gets SIGTERM only if its ledger record still matches the
 * living process, and SIGKILL after a delay if something in it survives. That second pass arrives
 * through the event loop, so tests must wait for killPassFinished. Captured standard output shows
 * which signals were sent.
 */
#include "state/OrphanedProcessGroups.h"
#include "support/EventLoop.h"

#include "RecordingCrashReports.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// A real process group, reaped the moment its leader ends (as init reaps a real orphan). With
// `ignoreTerm` it is a shell with a child, both ignoring SIGTERM, so only SIGKILL ends them;
// otherwise a single process that SIGTERM ends.
class Group {
public:
    // Returns only once the group is ready to be signalled. With a script of its own and
    // `ignoreTerm` false it waits for the group alone, so the caller must find out by itself when
    // that script has got far enough.
    explicit Group(bool ignoreTerm, const char *script = nullptr)
    {
        if (script == nullptr) {
            // An ignored signal stays ignored across fork and exec, so the sleep started after the
            // trap ignores SIGTERM like its shell, and `wait` keeps the shell alive as leader. In
            // the other script exec turns the shell itself into the sleep, leaving one process.
            script = ignoreTerm ? "trap '' TERM; sleep 30 & wait" : "exec sleep 30";
        }
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", script, static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and the buffered output
            // the child copied from the test process, which would otherwise run or appear twice.
            _exit(127);
        }
        setpgid(m_pid, m_pid); // either side may win the race; both ask for the same
        // A thread of its own waits for the leader, so it never lingers as a zombie, which would
        // keep its id taken and make the group look present. The flag is set only after waitpid
        // has returned, when the process is really gone.
        m_reaper = std::thread([pid = m_pid, this] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            m_ended = true;
        });
        // The group exists once the child has moved into it, and a stubborn one is ready once the
        // shell ignores SIGTERM.
        waitUntil([&] { return getpgid(m_pid) == m_pid && (!ignoreTerm || ignoresTerm()); });
    }
    // The signal has to come before the join, because the reaper thread stays in waitpid until the
    // leader ends, up to 30 seconds for the sleeps. Once the leader has been reaped no signal is
    // sent, since its id may by then belong to another process.
    ~Group()
    {
        if (!m_ended) {
            ::kill(-m_pid, SIGKILL);
        }
        m_reaper.join();
    }
    pid_t pid() const { return m_pid; }
    // Speaks of the leader only; other members of the group may still be running when this turns
    // false.
    bool alive() const { return !m_ended; }

private:
    // Reads the hexadecimal mask of ignored signals from /proc, where signal n is bit n - 1.
    // SIGTERM is 15, so a mask of 4000 shifted right by 14 gives 1. If the file or the line is
    // missing the answer is false, and the constructor keeps waiting.
    bool ignoresTerm() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
        if (!status.open(QIODevice::ReadOnly)) {
            return false;
        }
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("SigIgn:")) {
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
            }
        }
        return false;
    }

    pid_t m_pid = -1;
    // Written by the reaper thread and read by the test's thread, hence atomic.
    std::atomic<bool> m_ended{false};
    std::thread m_reaper;
};

QString ledgerIn(const TempDir &dir)
{
    return dir.filePath(QStringLiteral("process-groups.json"));
}

// Replaces the whole ledger with the given records under the "groups" key. A failed ASSERT leaves
// only this helper, not the test that called it.
void writeLedger(const QString &path, const QList<ProcessGroupRecord> &records)
{
    QJsonArray array;
    for (const ProcessGroupRecord &r : records) {
        array.append(r.toJson());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json::profileBytes(QJsonObject{{QStringLiteral("groups"), array}}));
}

} // namespace

TEST(OrphanedProcessGroups, RecordedGroupIsFoundAgainAtTheNextLaunchAndEnded)
{
    TempDir dir;
    Group stubborn(true);
    Group polite(false);
    const QUuid stubbornService = QUuid::createUuid();
    const QUuid politeService = QUuid::createUuid();
    {
        // Destroying this object at the end of the block leaves both processes running, so the
        // ledger file is all that the next object has to know them by.
        OrphanedProcessGroups previousRun(ledgerIn(dir));
        ASSERT_TRUE(previousRun.record(stubbornService, stubborn.pid()));
        ASSERT_TRUE(previousRun.record(politeService, polite.pid()));
    } // the previous run ends without stopping its services

    bramblet::test::RecordingCrashReports reports;
    OrphanedProcessGroups nextRun(ledgerIn(dir));
    // Long enough for the polite group to be gone before the second pass looks, while the stubborn
    // one is still there. It is set before reap, which starts the wait.
    nextRun.setKillDelay(std::chrono::milliseconds(200));
    QSignalSpy passes(&nextRun, &OrphanedProcessGroups::killPassFinished);
    // Capturing starts before reap, which sends SIGTERM, and ends after both second passes, so the
    // lines for SIGKILL are caught as well.
    testing::internal::CaptureStdout();
    const OrphanedProcessGroups::Outcome outcome =
        nextRun.reap({{stubbornService, stubborn.pid()}, {politeService, polite.pid()}});
    // Each group gets its own second pass, and the signal comes also for the group that needed no
    // SIGKILL. That makes two.
    ASSERT_TRUE(waitUntil([&] { return passes.size() == 2; }));
    const std::string out = testing::internal::GetCapturedStdout();

    // Compared as sets, so the order in which the groups were ended does not matter.
    EXPECT_EQ(QSet<std::int32_t>(outcome.terminated.cbegin(), outcome.terminated.cend()),
              (QSet<std::int32_t>{stubborn.pid(), polite.pid()}));
    EXPECT_TRUE(outcome.leftAlone.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !stubborn.alive() && !polite.alive(); }));
    const QString stubbornId = json::uuidText(stubbornService);
    EXPECT_NE(out.find(QStringLiteral("[Orphan] Sent SIGTERM to process group %1 (project: %2)\n")
                           .arg(stubborn.pid())
                           .arg(stubbornId)
                           .toStdString()),
              std::string::npos);
    // Only the group that ignored SIGTERM needed the second pass.
    EXPECT_NE(out.find(QStringLiteral("[Orphan] Sent SIGKILL to process group %1 (project: %2)\n")
                           .arg(stubborn.pid())
                           .arg(stubbornId)
                           .toStdString()),
              std::string::npos);
    // The blank after the id matters: without it, a search for group 123 would also match a line
    // about group 1234.
    EXPECT_EQ(out.find(QStringLiteral("SIGKILL to process group %1 ").arg(polite.pid()).toStdString()),
              std::string::npos);
    EXPECT_EQ(reports.breadcrumbMessages(QStringLiteral("service")),
              QStringList(2, QStringLiteral("Reaped orphaned process group")));
    // Forgotten, on disk too.
    EXPECT_TRUE(nextRun.records().isEmpty());
    EXPECT_TRUE(OrphanedProcessGroups(ledgerIn(dir)).records().isEmpty());
}

// A leader that has ended does not mean an empty group. The second pass must judge by the group,
// or members that ignore SIGTERM would outlive it.
TEST(OrphanedProcessGroups, GroupWhoseLeaderEndedOnSigtermStillGetsSigkill)
{
    TempDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    // The leader ends on SIGTERM; a member ignores it and lives on in the group.
    const QByteArray script =
        QStringLiteral("(trap '' TERM; touch '%1'; exec sleep 30) & exec sleep 30").arg(ready).toLocal8Bit();
    Group group(false, script.constData());
    // The subshell touches the file only after its trap is set, so once the file exists the member
    // is sure to ignore SIGTERM. Reaping earlier could end both processes and leave nothing for
    // SIGKILL.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }));
    const QUuid service = QUuid::createUuid();
    OrphanedProcessGroups groups(ledgerIn(dir));
    ASSERT_TRUE(groups.record(service, group.pid()));
    groups.setKillDelay(std::chrono::milliseconds(200));
    QSignalSpy passes(&groups, &OrphanedProcessGroups::killPassFinished);
    bool leaderGoneAtPass = false;
    // Notes the leader's state at the moment of the pass. Checked only afterwards, the leader
    // could have been ended by the SIGKILL instead of by the SIGTERM.
    QObject::connect(&groups, &OrphanedProcessGroups::killPassFinished, [&] { leaderGoneAtPass = !group.alive(); });

    testing::internal::CaptureStdout();
    groups.reap({{service, group.pid()}});
    ASSERT_TRUE(waitUntil([&] { return passes.size() == 1; }));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(leaderGoneAtPass);
    // The signal's second value is true here, where the pass did send SIGKILL.
    EXPECT_EQ(passes.value(0).value(1).toBool(), true);
    EXPECT_NE(out.find(QStringLiteral("[Orphan] Sent SIGKILL to process group %1 ").arg(group.pid()).toStdString()),
              std::string::npos)
        << out;
}

// One way in which a remembered group id fails to prove that the group is ours. The function
// receives the correct record of the living group and returns what the ledger shall hold instead.
struct StrangerCase {
    const char *name;
    // The record the previous run left for a group id that now belongs to someone else.
    std::function<QList<ProcessGroupRecord>(const ProcessGroupRecord &truth)> ledger;
};

class OrphanedStrangers : public testing::TestWithParam<StrangerCase> {};

TEST_P(OrphanedStrangers, AGroupThatIsNotProvablyOursIsLeftAlone)
{
    TempDir dir;
    Group stranger(false);
    const QUuid service = QUuid::createUuid();
    ProcessGroupRecord truth;
    {
        // Recording into a separate file yields a correct record with the real start time and
        // boot, without touching the ledger under test. Each case then spoils just one thing about
        // it.
        OrphanedProcessGroups probe(dir.filePath(QStringLiteral("probe.json")));
        ASSERT_TRUE(probe.record(service, stranger.pid()));
        truth = probe.records().value(0);
    }
    writeLedger(ledgerIn(dir), GetParam().ledger(truth));

    OrphanedProcessGroups groups(ledgerIn(dir));
    // With no delay, a second pass scheduled by mistake would fall due at once rather than after
    // the checks below.
    groups.setKillDelay(std::chrono::milliseconds(0));
    QSignalSpy passes(&groups, &OrphanedProcessGroups::killPassFinished);
    testing::internal::CaptureStdout();
    const OrphanedProcessGroups::Outcome outcome = groups.reap({{service, stranger.pid()}});
    bramblet::test::runPostedEvents();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(outcome.terminated.isEmpty());
    EXPECT_EQ(outcome.leftAlone, QList<std::int32_t>{stranger.pid()});
    EXPECT_TRUE(passes.isEmpty());
    EXPECT_EQ(out.find("SIGTERM"), std::string::npos);
    EXPECT_TRUE(stranger.alive());
    // Leaving a group alone also forgets it, so the next launch does not ask about it again.
    EXPECT_TRUE(groups.records().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OrphanedStrangers,
                         testing::Values(StrangerCase{"LeaderStartedAtAnotherTime",
                                                      [](const ProcessGroupRecord &truth) {
                                                          ProcessGroupRecord r = truth;
                                                          // One tick off is enough: if the living leader
                                                          // started at 987654, a record saying 987653 names an
                                                          // earlier process whose id was given out again.
                                                          r.leaderStartTicks = truth.leaderStartTicks - 1;
                                                          return QList<ProcessGroupRecord>{r};
                                                      }},
                                         StrangerCase{"RecordedInAnotherBoot",
                                                      [](const ProcessGroupRecord &truth) {
                                                          // Group id and start ticks both match here, yet
                                                          // ticks count from boot and ids are handed out anew,
                                                          // so across two boots the match proves nothing.
                                                          ProcessGroupRecord r = truth;
                                                          r.bootId =
                                                              QStringLiteral("00000000-0000-0000-0000-000000000000");
                                                          return QList<ProcessGroupRecord>{r};
                                                      }},
                                         StrangerCase{
                                             "NamedOnlyByTheTransientState",
                                             [](const ProcessGroupRecord &) { return QList<ProcessGroupRecord>{}; }},
                                         StrangerCase{"LedgerNamesAnotherGroupForTheService",
                                                      [](const ProcessGroupRecord &truth) {
                                                          // The service is known, but its record names a
                                                          // different group from the remembered one. Knowing
                                                          // the service alone must not be enough to signal the
                                                          // group.
                                                          ProcessGroupRecord r = truth;
                                                          r.groupId = truth.groupId + 100000;
                                                          return QList<ProcessGroupRecord>{r};
                                                      }}),
                         bramblet::test::caseName);

// Records the signals instead of sending them; every group "exists".
class RecordingSystem final : public ProcessGroups {
public:
    QString bootId() override { return QStringLiteral("boot"); }
    // The same answer for any id, so no group looks gone or restarted, and only the check of the
    // id itself can hold a signal back.
    std::optional<std::uint64_t> startTicks(std::int32_t) override { return 7; }
    int signalGroup(std::int32_t groupId, int signal) override
    {
        sent.append({groupId, signal});
        return 0;
    }
    QList<QPair<std::int32_t, int>> sent;
};

TEST(OrphanedProcessGroups, IdsOfOneAndBelowAreNeverSignalled)
{
    TempDir dir;
    const auto system = std::make_shared<RecordingSystem>();
    OrphanedProcessGroups groups(ledgerIn(dir), system);
    // Such ids would address this process's own group, init or every process.
    for (const std::int32_t id : {1, 0, -1, -4242}) {
        EXPECT_FALSE(groups.record(QUuid::createUuid(), id)) << id;
    }
    writeLedger(ledgerIn(dir), {});
    // These pairs have no ledger record behind them, and the recorder notes any signal at all, so
    // an empty list also rules out a mere probe with signal 0.
    const OrphanedProcessGroups::Outcome outcome = groups.reap(
        {{QUuid::createUuid(), 1}, {QUuid::createUuid(), 0}, {QUuid::createUuid(), -1}, {QUuid::createUuid(), -77}});
    EXPECT_TRUE(outcome.terminated.isEmpty());
    EXPECT_TRUE(system->sent.isEmpty());
}

TEST(OrphanedProcessGroups, NothingRememberedMeansNoLineAndNoWrite)
{
    TempDir dir;
    OrphanedProcessGroups groups(ledgerIn(dir));
    testing::internal::CaptureStdout();
    const OrphanedProcessGroups::Outcome outcome = groups.reap({});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(outcome, OrphanedProcessGroups::Outcome{});
    // Reaping nothing must not create an empty ledger either.
    EXPECT_FALSE(QFile::exists(ledgerIn(dir)));
}

TEST(OrphanedProcessGroups, GroupThatEndedBeforeTheLaunchIsForgottenSilently)
{
    TempDir dir;
    ProcessGroupRecord gone;
    {
        // The group is ended and reaped by its destructor when this block closes, so the record
        // copied out below names a process that no longer exists.
        Group group(false);
        OrphanedProcessGroups previousRun(ledgerIn(dir));
        ASSERT_TRUE(previousRun.record(QUuid::createUuid(), group.pid()));
        gone = previousRun.records().value(0);
    }
    OrphanedProcessGroups groups(ledgerIn(dir));
    testing::internal::CaptureStdout();
    const OrphanedProcessGroups::Outcome outcome = groups.reap({{gone.serviceId, gone.groupId}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A vanished group counts neither as terminated nor as left alone, and its record still goes
    // from the disk.
    EXPECT_EQ(outcome, OrphanedProcessGroups::Outcome{});
    EXPECT_TRUE(OrphanedProcessGroups(ledgerIn(dir)).records().isEmpty());
}

TEST(OrphanedProcessGroups, StoppedServiceIsForgottenAndARestartReplacesItsGroup)
{
    TempDir dir;
    Group first(false);
    Group second(false);
    const QUuid service = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    OrphanedProcessGroups groups(ledgerIn(dir));
    ASSERT_TRUE(groups.record(service, first.pid()));
    ASSERT_TRUE(groups.record(other, second.pid()));
    // Records are kept per service: this replaces the service's first group, and now both services
    // name the second one. Two records remain, not three, and forgetting the other service must
    // remove only its own although the group id is the same.
    ASSERT_TRUE(groups.record(service, second.pid()));
    EXPECT_EQ(OrphanedProcessGroups(ledgerIn(dir)).records(), groups.records());
    ASSERT_EQ(groups.records().size(), 2);
    groups.forget(other);
    const QList<ProcessGroupRecord> left = OrphanedProcessGroups(ledgerIn(dir)).records();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.value(0).serviceId, service);
    EXPECT_EQ(left.value(0).groupId, second.pid());
}

TEST(OrphanedProcessGroups, UnreadableLedgerIsKeptAsideNotOverwritten)
{
    TempDir dir;
    // Cut off in the middle of the first record, so it cannot be parsed as JSON.
    const QByteArray damaged = "{\"groups\": [ {\"serviceId\": 3";
    dir.write(QStringLiteral("process-groups.json"), damaged);
    // Captures from before construction until after the first record, so the message is found
    // whether the ledger is read at once or only when needed.
    testing::internal::CaptureStdout();
    OrphanedProcessGroups groups(ledgerIn(dir));
    EXPECT_TRUE(groups.records().isEmpty());
    Group group(false);
    ASSERT_TRUE(groups.record(QUuid::createUuid(), group.pid()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Orphan] Could not read "), std::string::npos);

    // Part of the copy's name varies, hence the pattern. There must be exactly one copy, with the
    // damaged bytes unchanged, while the ledger under the usual name is readable again.
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("process-groups.unreadable-*.json")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(dir.read(copies.value(0)), damaged);
    EXPECT_EQ(OrphanedProcessGroups(ledgerIn(dir)).records(), groups.records());
}

// An empty `ticks` means that the line has to be rejected rather than read as zero.
struct StatCase {
    const char *name;
    QByteArray line;
    std::optional<std::uint64_t> ticks;
};

class StatStartTicks : public testing::TestWithParam<StatCase> {};

// The command sits in parentheses and may itself hold blanks and parentheses, so fields can be
// counted only after the last closing one. The state letter there is field 3, which makes the
// start time the 20th entry. For "(a) b (c)", counting from the first closing parenthesis would be
// two fields off and give 1 instead of 31337.
TEST_P(StatStartTicks, ReadsFieldTwentyTwo)
{
    EXPECT_EQ(statStartTicks(GetParam().line), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StatStartTicks,
    testing::Values(StatCase{"Plain",
                             "4242 (sleep) S 1 4242 4242 0 -1 4194560 97 0 0 0 0 0 0 0 20 0 1 0 987654 8192 100\n",
                             987654},
                    StatCase{"CommandWithBlanksAndParentheses",
                             "77 (a) b (c) R 1 77 77 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 31337 1 2", 31337},
                    StatCase{"TooFewFields", "77 (x) R 1 77", std::nullopt},
                    StatCase{"NoCommand", "77 x R 1 77 77 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5 1 2", std::nullopt},
                    StatCase{"NotANumber", "77 (x) R 1 77 77 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 soon 1 2", std::nullopt}),
    bramblet::test::caseName);
