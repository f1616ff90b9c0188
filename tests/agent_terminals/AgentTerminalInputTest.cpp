// Input into agent terminals as the program on the other side receives it, and the check that a
// process id reported by an agent hook belongs to the session's terminal, with real processes.

#include "AgentTerminalTestSupport.h"

#include "agent_terminals/AgentTerminalPortAdapter.h"
#include "voice/VoiceInputManager.h"

#include <QRegularExpression>
#include <QTest>

#include <signal.h>
#include <unistd.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Records every byte it reads, raw, in a file; turns bracketed paste on when asked.
constexpr const char *kRawReader = R"PY(import os, sys, tty
out = sys.argv[1]
if sys.argv[2] == "on":
    os.write(1, b"\x1b[?2004h")
tty.setraw(0)
os.write(1, b"reader ready\r\n")
while True:
    data = os.read(0, 4096)
    if not data:
        break
    with open(out, "ab") as f:
        f.write(data)
)PY";

struct PasteCase {
    const char *name;
    bool bracketed;
    QByteArray expected;
};

// An agent session whose program is the raw reader, started with bracketed paste on or off and
// shown in no view: what is pasted goes to the parked session.
class ReaderSession : public AgentTerminalFixture, public ::testing::WithParamInterface<PasteCase> {
protected:
    void startReader()
    {
        const QString reader = dir.write(QStringLiteral("reader.py"), kRawReader);
        // The prompt words carry the script and its arguments (the prompt is the last word).
        writeHarness(QStringLiteral("reader"),
                     QStringLiteral(R"({"id":"reader","name":"Reader","binary":"python3",)"
                                    R"("session":{"prompt":["%1","%2","{prompt}"]}})")
                         .arg(reader, receivedPath()));
        start();
        reader_ = session(QStringLiteral("reader"));
        reader_.initialPrompt = QString::fromLatin1(GetParam().bracketed ? "on" : "off");
        launch(reader_);
        const Gossamvex::Terminal &terminal = manager->session(reader_.id)->terminal();
        ASSERT_TRUE(waitUntil([&] { return aterm1ScreenText(terminal).find("reader ready") != std::string::npos; },
                              kProgramDeadlineMs))
            << aterm1ScreenText(terminal);
        ASSERT_EQ(terminal.modes().bracketedPaste, GetParam().bracketed);
    }

    QString receivedPath() const { return dir.filePath(QStringLiteral("received")); }

    // The bytes the reader got, once at least the expected number have arrived (whatever else
    // arrives comes with the paste, in the same write).
    QByteArray received() const
    {
        const qsizetype size = GetParam().expected.size();
        waitUntil(
            [&] {
                QFile f(receivedPath());
                return f.open(QIODevice::ReadOnly) && f.readAll().size() >= size;
            },
            kProgramDeadlineMs);
        QFile f(receivedPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    AgentSession reader_;
};

class PastedText : public ReaderSession {};

// Pasted text is data: ESC and the C1 controls are taken out, so a text holding the end marker
// cannot end the paste early and run the rest as typed commands.
TEST_P(PastedText, ReachesTheProgramWithoutEscapeBytes)
{
    ASSERT_NO_FATAL_FAILURE(startReader());
    const QString text = QStringLiteral("a\x1b[201~b") + QChar(0x9b) + QStringLiteral("c\n");
    ASSERT_TRUE(manager->pasteText(text, reader_.id));
    EXPECT_EQ(received(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Input, PastedText,
                         ::testing::Values(PasteCase{"bracketed", true, QByteArray("\x1b[200~a[201~bc\n\x1b[201~")},
                                           PasteCase{"plain", false, QByteArray("a[201~bc\n")}),
                         caseName);

class DictatedText : public ReaderSession {};

// "Paste Last Transcription" into the focused agent terminal, through voice input's own hooks as
// the program installs them: a program that turned bracketed paste on gets the line breaks as
// carriage returns inside one paste; one that did not gets one line with spaces for the breaks.
// Either way the controls, ESC and C1 are gone and no Return follows, so nothing is submitted.
TEST_P(DictatedText, ArrivesAsTheTerminalProgramAskedAndIsNeverSubmitted)
{
    ASSERT_NO_FATAL_FAILURE(startReader());
    const QUuid id = reader_.id;
    VoiceInputManager::Hooks hooks;
    hooks.settings = [] { return VoiceSettings::makeDefault(); };
    hooks.sessionExists = [&](const QUuid &other) { return other == id; };
    hooks.focusedTerminal = [&]() -> std::optional<QUuid> { return id; };
    hooks.pasteIntoTerminal = [&](const QUuid &other, const QString &text) { return manager->pasteText(text, other); };
    hooks.bracketedPaste = [&](const QUuid &other) { return manager->isBracketedPasteOn(other); };
    VoiceInputManager voice(dir.filePath(QStringLiteral("profile")),
                            RecordingFolder(dir.filePath(QStringLiteral("audio"))), {}, hooks);
    voice.history().load();
    TranscriptionRecord record;
    record.id = QUuid::createUuid();
    record.timestamp = QDateTime::currentDateTimeUtc();
    record.success = true;
    record.transcription = QStringLiteral("ls -la\r\nrm x\x1b[201~ y\nz") + QChar(0x9b) + QStringLiteral("\a end\n");
    voice.history().add(record);
    voice.pasteLastTranscription();
    EXPECT_EQ(received(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Input, DictatedText,
                         ::testing::Values(PasteCase{"bracketed", true,
                                                     QByteArray("\x1b[200~ls -la\rrm x[201~ y\rz end\r\x1b[201~")},
                                           PasteCase{"plain", false, QByteArray("ls -la rm x[201~ y z end ")}),
                         caseName);

class AgentTerminalPaste : public AgentTerminalFixture {};

TEST_F(AgentTerminalPaste, PasteAndSubmitPressesReturnAfterThePaste)
{
    writeHarness(QStringLiteral("fake"), QStringLiteral(R"({"id":"fake","name":"Fake","binary":"%1"})").arg(fakeAgent));
    start();
    auto s = session(QStringLiteral("fake"));
    launch(s);
    ASSERT_TRUE(waitForRun(0));
    const Gossamvex::Terminal &terminal = manager->session(s.id)->terminal();
    ASSERT_TRUE(manager->pasteAndSubmit(QStringLiteral("do the thing"), s.id));
    ASSERT_TRUE(waitUntil([&] { return aterm1ScreenText(terminal).find("got:do the thing") != std::string::npos; },
                          kProgramDeadlineMs))
        << aterm1ScreenText(terminal);
    EXPECT_FALSE(manager->pasteAndSubmit(QStringLiteral("x"), QUuid::createUuid()));
    EXPECT_FALSE(manager->sendText(QUuid::createUuid(), QStringLiteral("x")));
}

class SessionProcess : public AgentTerminalFixture {
protected:
    // Runs a line in the terminal and reads the number printed after `tag`.
    qint32 printedPid(const QUuid &id, const QString &tag)
    {
        const Gossamvex::Terminal &terminal = manager->session(id)->terminal();
        const QRegularExpression pattern(tag + QStringLiteral("=(\\d+)"));
        qint32 pid = 0;
        waitUntil([&] {
            const auto match = pattern.match(QString::fromStdString(aterm1ScreenText(terminal)));
            if (match.hasMatch())
                pid = match.captured(1).toInt();
            return pid > 0;
        });
        return pid;
    }

    // Waits for a process id written whole (with its line end) to a file in the test's folder.
    qint32 writtenPid(const QString &name)
    {
        qint32 pid = 0;
        waitUntil([&] {
            const QByteArray text = dir.read(name);
            if (text.endsWith('\n'))
                pid = text.trimmed().toInt();
            return pid > 0;
        });
        return pid;
    }
};

TEST_F(SessionProcess, TheShellItsDirectChildrenAndNothingElse)
{
    start();
    auto s = session(QStringLiteral("shell"));
    launch(s);
    ASSERT_TRUE(waitUntil([&] { return manager->processId(s.id).has_value(); }, kProgramDeadlineMs));
    const qint32 shell = *manager->processId(s.id);
    // The ids go to files, not the screen, where the shell's prompt and the background output may
    // interleave.
    const QString kidFile = dir.filePath(QStringLiteral("kid.pid"));
    const QString grandFile = dir.filePath(QStringLiteral("grand.pid"));
    ASSERT_TRUE(manager->sendText(s.id,
                                  QStringLiteral("sleep 60 & echo $! > '%1'; sh -c 'sleep 61 & echo $! > \"%2\"; "
                                                 "wait' &\r")
                                      .arg(kidFile, grandFile)));
    const qint32 kid = writtenPid(QStringLiteral("kid.pid"));
    const qint32 grand = writtenPid(QStringLiteral("grand.pid"));
    ASSERT_GT(kid, 0);
    ASSERT_GT(grand, 0);

    EXPECT_TRUE(manager->isSessionProcess(shell, s.id)) << "the terminal's own child";
    EXPECT_TRUE(manager->isSessionProcess(kid, s.id)) << "a direct child of the login shell";
    EXPECT_FALSE(manager->isSessionProcess(grand, s.id)) << "a grandchild";
    EXPECT_FALSE(manager->isSessionProcess(qint32(getpid()), s.id));
    EXPECT_FALSE(manager->isSessionProcess(0, s.id));
    EXPECT_FALSE(manager->isSessionProcess(-1, s.id));
    EXPECT_FALSE(manager->isSessionProcess(kid, QUuid::createUuid())) << "another session";

    // The API's hook routes ask through the application state's port.
    AgentTerminalPortAdapter port(*manager);
    EXPECT_TRUE(port.isSessionProcess(s.id, kid));
    EXPECT_FALSE(port.isSessionProcess(s.id, (qint64(1) << 32) + kid)) << "no wrap-around into a real id";
    EXPECT_EQ(port.processId(s.id), std::optional<qint64>(shell));

    manager->destroyTerminal(s.id);
    EXPECT_FALSE(manager->isSessionProcess(shell, s.id)) << "no terminal, no process";
    ::kill(kid, SIGTERM);
    ::kill(grand, SIGTERM);
}

// Once the shell has become the agent (the prompt form execs it), the agent's own children are its
// tools, not the session's agent.
TEST_F(SessionProcess, ChildrenOfAnAgentThatReplacedTheShellDoNotCount)
{
    const QString script =
        installProgram(QStringLiteral("parent-agent"), "#!/bin/sh\nsleep 60 &\necho TOOL=$!\nwait\n");
    writeHarness(QStringLiteral("parent"),
                 QStringLiteral(R"({"id":"parent","name":"Parent","binary":"%1","session":{"prompt":["{prompt}"]}})")
                     .arg(script));
    start();
    auto s = session(QStringLiteral("parent"));
    s.initialPrompt = QStringLiteral("go");
    launch(s);
    const qint32 tool = printedPid(s.id, QStringLiteral("TOOL"));
    ASSERT_GT(tool, 0);
    const qint32 agent = *manager->processId(s.id);
    EXPECT_TRUE(manager->isSessionProcess(agent, s.id));
    EXPECT_FALSE(manager->isSessionProcess(tool, s.id));
    ::kill(tool, SIGTERM);
}

} // namespace
