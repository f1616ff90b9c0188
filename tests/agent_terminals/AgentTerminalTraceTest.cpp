// The agent terminal trace: its configuration from the environment, the file it writes (header,
// numbered lines, fields) and the gate that keeps other sessions and a switched-off trace silent.

#include "agent_terminals/AgentTerminalTrace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QWidget>

namespace bramblet {
namespace {

// Both ids differ in their first group, the only part a record shows, as sid=1F2E3D4C and
// sid=2A2A2A2A. The table below spells this id in lower case and still expects it to compare
// equal.
const QUuid kSession = QUuid::fromString(QStringLiteral("1F2E3D4C-0000-4000-8000-000000000001"));
const QUuid kOther = QUuid::fromString(QStringLiteral("2A2A2A2A-0000-4000-8000-000000000002"));

// One environment and what must be read from it. The three expectations are independent: a session
// id can be read while the trace is off, and a file can be named without switching anything on.
struct TraceConfigCase {
    const char *name;
    QStringList environment; // NAME=value
    bool enabled;
    bool restricted;  // explicitSessionId is kSession
    const char *file; // expected, relative to the temporary folder; "" none; "~" the source default
};

// The cases run under the suite name Cases/TraceConfigurationTest, so the plain TESTs further down
// can use the bare name without clashing with this fixture.
class TraceConfigurationTest : public ::testing::TestWithParam<TraceConfigCase> {};

TEST_P(TraceConfigurationTest, ReadsTheEnvironment)
{
    const TraceConfigCase &c = GetParam();
    test::TempDir dir;
    QProcessEnvironment environment;
    // Each entry is split at its first "=": the name is section 0 and the value everything after
    // it, so "BRAMBLET_AGENT_TRACE_FILE=" inserts a variable that is set but empty. $TMP is filled
    // in here because the table is built before this test's folder exists.
    for (const QString &entry : c.environment) {
        QString value = entry.section(u'=', 1);
        value.replace(QStringLiteral("$TMP"), dir.path());
        environment.insert(entry.section(u'=', 0, 0), value);
    }
    // Only a path: nothing in the test makes this folder, so finding logs below it later proves
    // that fromEnvironment created it.
    const QString sources = dir.filePath(QStringLiteral("sources"));
    const auto configuration = AgentTerminalTraceConfiguration::fromEnvironment(environment, sources);
    EXPECT_EQ(configuration.isEnabled, c.enabled);
    // Presence is checked before the value, so that the optional is read only in cases that expect
    // an id.
    EXPECT_EQ(configuration.explicitSessionId.has_value(), c.restricted);
    if (c.restricted) {
        EXPECT_EQ(*configuration.explicitSessionId, kSession);
    }
    const QString file = QString::fromUtf8(c.file);
    if (file.isEmpty()) {
        EXPECT_FALSE(configuration.filePath);
    } else if (file == u"~") {
        // An ASSERT leaves the test here, before the next line would read an empty optional.
        ASSERT_TRUE(configuration.filePath);
        EXPECT_EQ(*configuration.filePath, sources + QStringLiteral("/logs/agent-terminal-trace.log"));
        EXPECT_TRUE(QDir(sources + QStringLiteral("/logs")).exists()) << "the logs folder is made at once";
    } else {
        ASSERT_TRUE(configuration.filePath);
        EXPECT_EQ(*configuration.filePath, dir.filePath(file));
    }
}

// The values near "1" (true, yes, 01) pin an exact comparison: none of them switches the trace on.
// An id that does not parse leaves the trace on and unrestricted, and an empty file name falls
// back to the source logs just like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceConfigurationTest,
    ::testing::Values(
        TraceConfigCase{"nothingSet", {}, false, false, ""},
        TraceConfigCase{"onWithoutFileUsesSourceLogs", {"BRAMBLET_AGENT_TRACE=1"}, true, false, "~"},
        TraceConfigCase{"onWithFile",
                        {"BRAMBLET_AGENT_TRACE=1", "BRAMBLET_AGENT_TRACE_FILE=$TMP/deep/t.log"},
                        true,
                        false,
                        "deep/t.log"},
        TraceConfigCase{
            "emptyFileMeansDefault", {"BRAMBLET_AGENT_TRACE=1", "BRAMBLET_AGENT_TRACE_FILE="}, true, false, "~"},
        TraceConfigCase{"trueIsNotOne", {"BRAMBLET_AGENT_TRACE=true"}, false, false, ""},
        TraceConfigCase{"yesIsNotOne", {"BRAMBLET_AGENT_TRACE=yes"}, false, false, ""},
        TraceConfigCase{"zeroOneIsNotOne", {"BRAMBLET_AGENT_TRACE=01"}, false, false, ""},
        TraceConfigCase{"fileAloneDoesNotSwitchOn", {"BRAMBLET_AGENT_TRACE_FILE=$TMP/t.log"}, false, false, ""},
        TraceConfigCase{"sessionIdReadEvenWhenOff",
                        {"BRAMBLET_AGENT_TRACE_SESSION_ID=1f2e3d4c-0000-4000-8000-000000000001"},
                        false,
                        true,
                        ""},
        TraceConfigCase{"sessionIdRestricts",
                        {"BRAMBLET_AGENT_TRACE=1", "BRAMBLET_AGENT_TRACE_FILE=$TMP/t.log",
                         "BRAMBLET_AGENT_TRACE_SESSION_ID=1f2e3d4c-0000-4000-8000-000000000001"},
                        true,
                        true,
                        "t.log"},
        TraceConfigCase{"invalidSessionIdTracesAll",
                        {"BRAMBLET_AGENT_TRACE=1", "BRAMBLET_AGENT_TRACE_FILE=$TMP/t.log",
                         "BRAMBLET_AGENT_TRACE_SESSION_ID=not-a-uuid"},
                        true,
                        false,
                        "t.log"}),
    test::caseName);

// The source folder passed here does not exist and must not matter, since a file is named. With
// value_or an unset path fails the comparison instead of being dereferenced.
TEST(TraceConfigurationTest, TildeInTheFileIsTheHomeFolder)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("BRAMBLET_AGENT_TRACE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("BRAMBLET_AGENT_TRACE_FILE"), QStringLiteral("~/traces/a.log"));
    const auto configuration =
        AgentTerminalTraceConfiguration::fromEnvironment(environment, QStringLiteral("/nowhere"));
    EXPECT_EQ(configuration.filePath.value_or(QString()), QDir::homePath() + QStringLiteral("/traces/a.log"));
}

TEST(TraceConfigurationTest, DefaultSourceFolderIsTheRepository)
{
    // Looks for a folder known to be in the source tree, so the test needs that tree to be present
    // where it runs.
    EXPECT_TRUE(
        QFile::exists(AgentTerminalTraceConfiguration::builtSourceFolder() + QStringLiteral("/app/agent_terminals")));
}

class TraceFileTest : public ::testing::Test {
protected:
    // Takes `path` as it is at the call, so a test that wants another file must change it first.
    // Without an id the trace accepts every session.
    AgentTerminalTrace makeTrace(std::optional<QUuid> only = std::nullopt)
    {
        AgentTerminalTraceConfiguration configuration;
        configuration.isEnabled = true;
        configuration.explicitSessionId = only;
        configuration.filePath = path;
        return AgentTerminalTrace(configuration);
    }
    QStringList lines(AgentTerminalTrace &trace)
    {
        // Records the writer still holds must reach the file before it is read. A trace that is
        // switched off has no writer, hence the test for null.
        if (trace.writer())
            trace.writer()->flush();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        // Every record must end its own line. The last newline is cut so that the split gives no
        // empty extra entry: "a\nb\n" becomes "a\nb" and then two lines. An empty text is answered
        // separately because splitting it would give one empty line, not none.
        EXPECT_TRUE(text.isEmpty() || text.endsWith(u'\n'));
        text.chop(1);
        return text.isEmpty() ? QStringList{} : text.split(u'\n');
    }
    // Only visible is set, so the other flags show their defaults in the expected lines. Being
    // static, it can be called from lambdas that capture nothing.
    static AgentTerminalTraceSnapshot snapshotOf(const QUuid &session)
    {
        AgentTerminalTraceSnapshot snapshot;
        snapshot.sessionId = session;
        snapshot.visible = true;
        return snapshot;
    }

    // Must stay above `path`, whose initializer uses it: members are initialized in the order they
    // are declared.
    test::TempDir dir;
    // Neither folder exists at first, so the first record also has to make them.
    QString path = dir.filePath(QStringLiteral("missing/folder/trace.log"));
};

TEST_F(TraceFileTest, HeaderThenNumberedLinesWithTheRecordFields)
{
    AgentTerminalTrace trace = makeTrace();
    // A plain widget that is never shown and has no parent; the record gives it as window=false
    // with its size and position, 300x200@0,0.
    QWidget container;
    container.resize(300, 200);
    trace.containerEvent(
        kSession, QStringLiteral("attachBlocked"), [] { return snapshotOf(kSession); }, &container,
        QStringLiteral("reason=windowNil"));
    // The last argument is a function whose text follows the event name. The next call passes an
    // empty one, and its line ends right after the event.
    trace.viewEvent(
        kSession, QStringLiteral("parkTerminal"), [] { return snapshotOf(kSession); },
        [] { return std::optional<QString>(QStringLiteral("rows=24 cols=80")); });
    trace.viewEvent(kSession, QStringLiteral("destroyTerminal"), [] { return snapshotOf(kSession); }, {});
    // This call takes no event name: the line says event=gossamvex and then the given text.
    trace.terminalPackageEvent(
        kSession, [] { return snapshotOf(kSession); }, QStringLiteral("scroll y=3"));
    // Without a container the record says container=nil and leaves out window and bounds.
    trace.containerEvent(
        kSession, QStringLiteral("attachSkippedMissingTerminal"), [] { return snapshotOf(kSession); }, nullptr);

    const QStringList got = lines(trace);
    // One header and five records; the size is asserted because the lines are indexed below.
    ASSERT_EQ(got.size(), 6);
    const QString time = QStringLiteral(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^=== Agent terminal trace started ") + time + QStringLiteral(" ===$"))
            .match(got[0])
            .hasMatch())
        << got[0].toStdString();
    const QString fields = QStringLiteral("sid=1F2E3D4C visible=true active=false focused=false follow=following "
                                          "settling=false");
    const QStringList expected{
        fields +
            QStringLiteral(" event=attachBlocked container=QWidget window=false bounds=300x200@0,0 reason=windowNil"),
        fields + QStringLiteral(" event=parkTerminal rows=24 cols=80"),
        fields + QStringLiteral(" event=destroyTerminal"),
        fields + QStringLiteral(" event=gossamvex scroll y=3"),
        fields + QStringLiteral(" event=attachSkippedMissingTerminal container=nil"),
    };
    // Record numbers start at 1, so expected[0] is matched as #1 against got[1]. The expected text
    // is escaped to be taken literally, and the anchors at both ends make a missing or additional
    // field fail.
    for (int i = 0; i < expected.size(); ++i) {
        const QRegularExpression form(QStringLiteral(R"(^\[AgentTermTrace #%1 )").arg(i + 1) + time +
                                      QStringLiteral("\\] ") + QRegularExpression::escape(expected[i]) + u'$');
        EXPECT_TRUE(form.match(got[i + 1]).hasMatch()) << got[i + 1].toStdString();
    }
}

// Together with the header test this covers both spellings of every flag: there visible is true
// and the rest are off, here it is the other way round.
TEST_F(TraceFileTest, SnapshotFieldsSpellEveryFlag)
{
    AgentTerminalTraceSnapshot snapshot;
    snapshot.sessionId = kOther;
    snapshot.active = true;
    snapshot.focused = true;
    snapshot.detached = true;
    snapshot.settling = true;
    EXPECT_EQ(snapshot.fields(),
              QStringLiteral("sid=2A2A2A2A visible=false active=true focused=true follow=detached settling=true"));
}

TEST_F(TraceFileTest, AnExistingFileIsEmptiedByTheFirstRecord)
{
    test::TempDir folder;
    // Set before makeTrace, which copies it into the configuration.
    path = folder.write(QStringLiteral("trace.log"), "old run\nold line\n");
    AgentTerminalTrace trace = makeTrace();
    EXPECT_EQ(folder.read(QStringLiteral("trace.log")), QByteArray("old run\nold line\n"))
        << "nothing happens before a record";
    trace.viewEvent(kSession, QStringLiteral("terminalCreated"), [] { return snapshotOf(kSession); }, {});
    const QStringList got = lines(trace);
    // The header and the one record; the two old lines are gone.
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].startsWith(QStringLiteral("=== Agent terminal trace started")));
    EXPECT_FALSE(got.join(u'\n').contains(QStringLiteral("old")));
}

TEST_F(TraceFileTest, OtherSessionsNeverAppearAndNoHeaderBeforeTheTracedOne)
{
    // The other session is tried before and after the traced one: first while there is no file
    // yet, then when the header is already written and a leak would add a third line.
    AgentTerminalTrace trace = makeTrace(kSession);
    int built = 0;
    trace.viewEvent(kOther, QStringLiteral("terminalCreated"),
                    [&] {
                        ++built;
                        return snapshotOf(kOther);
                    },
                    {});
    EXPECT_EQ(built, 0) << "no fields are built behind the gate";
    EXPECT_FALSE(QFile::exists(path)) << "no header until the traced session has a record";
    trace.viewEvent(kSession, QStringLiteral("terminalCreated"), [] { return snapshotOf(kSession); }, {});
    trace.viewEvent(kOther, QStringLiteral("parkTerminal"), [] { return snapshotOf(kOther); }, {});
    const QStringList got = lines(trace);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[1].contains(QStringLiteral("sid=1F2E3D4C")));
}

TEST_F(TraceFileTest, SwitchedOffBuildsNothingAndWritesNothing)
{
    // A default configuration is off. The counter in the snapshot function shows that a disabled
    // trace does not even ask for its fields.
    AgentTerminalTrace trace{AgentTerminalTraceConfiguration{}};
    int built = 0;
    trace.containerEvent(
        kSession, QStringLiteral("attachBlocked"),
        [&] {
            ++built;
            return snapshotOf(kSession);
        },
        nullptr);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(trace.writer(), nullptr);
}

TEST_F(TraceFileTest, ADeletedFileComesBackWithoutANewHeader)
{
    AgentTerminalTrace trace = makeTrace();
    trace.viewEvent(kSession, QStringLiteral("terminalCreated"), [] { return snapshotOf(kSession); }, {});
    ASSERT_EQ(lines(trace).size(), 2);
    // Writing on into the removed file would leave nothing at `path`. The next record has to make
    // the file again, while the header and the numbering belong to the trace: the new file starts
    // with #2.
    ASSERT_TRUE(QFile::remove(path));
    trace.viewEvent(kSession, QStringLiteral("parkTerminal"), [] { return snapshotOf(kSession); }, {});
    const QStringList got = lines(trace);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].startsWith(QStringLiteral("[AgentTermTrace #2 "))) << got[0].toStdString();
}

TEST_F(TraceFileTest, LinesFromManyRecordsStayInOrder)
{
    AgentTerminalTrace trace = makeTrace();
    // All 200 records are sent before the single flush in lines().
    for (int i = 0; i < 200; ++i)
        trace.viewEvent(
            kSession, QStringLiteral("followModeChanged"), [] { return snapshotOf(kSession); }, {},
            QStringLiteral("n=%1").arg(i));
    const QStringList got = lines(trace);
    ASSERT_EQ(got.size(), 201);
    // The number counts from 1 and n from 0, so the last line carries #200 and n=199. Checking
    // both catches a lost, doubled or swapped record.
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(got[i + 1].startsWith(QStringLiteral("[AgentTermTrace #%1 ").arg(i + 1)));
        EXPECT_TRUE(got[i + 1].endsWith(QStringLiteral(" n=%1").arg(i)));
    }
}

} // namespace
} // namespace bramblet
