#pragma once

// A real agent terminal manager over a real session store and a harness registry read from a
// temporary folder, with the launcher the build put next to the tests, a login shell of bash and
// fake agent programs (sh scripts) that write down what they were given.

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agents/HarnessRegistry.h"
#include "agents/SessionStore.h"
#include "support/TestSupport.h"
#include "terminal/core/Buffer.h"
#include "terminal/core/BufferLine.h"
#include "terminal/core/Terminal.h"
#include "terminal/process/TerminalSession.h"

#include <QDir>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace bramblet::test {

// Every line of the buffer (scroll-back included), trailing blanks removed.
inline std::string aterm1ScreenText(const Gossamvex::Terminal &t)
{
    auto &lines = const_cast<Gossamvex::Buffer &>(t.displayBuffer()).lines();
    std::string out;
    for (int index = 0; index < lines.count(); index++) {
        const Gossamvex::BufferLine &l = lines[index];
        std::string text;
        for (int c = 0; c < l.count(); c++) {
            const auto &cell = l.cell(c);
            if (cell.width == 0)
                continue;
            text += cell.code == 0 ? std::string(" ") : t.stringForCellCode(cell.code);
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + "\n";
    }
    return out;
}

// The screen of a session, shown or parked; empty when it has no terminal.
inline std::string aterm1ScreenText(const bramblet::AgentTerminalManager &manager, const QUuid &id)
{
    const Gossamvex::TerminalSession *session = manager.session(id);
    return session ? aterm1ScreenText(session->terminal()) : std::string();
}

inline std::string aterm1ScreenText(Gossamvex::TerminalView &view)
{
    view.flushPendingDisplay();
    return aterm1ScreenText(view.getTerminal());
}

// What one run of the fake agent wrote: its arguments, a few variables and its folder.
struct AgentTerminalFakeRun {
    QStringList args;
    QMap<QString, QString> env;
    QString cwd;
};

class AgentTerminalFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("SHELL", "/bin/bash");
        // Inherited values the agents must never see: only this run's API is named.
        qputenv("BRAMBLET_API_PORT", "1");
        qputenv("BRAMBLET_API_TOKEN_FILE", "/nonexistent/inherited-token");
        qputenv("ATERM1_FAKE_DIR", dir.filePath(QStringLiteral("runs")).toLocal8Bit());
        QDir().mkpath(dir.filePath(QStringLiteral("runs")));
        QDir().mkpath(dir.filePath(QStringLiteral("work dir")));
        // Harnesses name command names; the user's login profile puts the fakes on the path, as a
        // person's own profile puts their agents there.
        qputenv("ATERM1_BIN", dir.filePath(QStringLiteral("bin")).toLocal8Bit());
        QFile profile(testHome() + QStringLiteral("/.bash_profile"));
        if (profile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            profile.write("PATH=\"$ATERM1_BIN:$PATH\"\n");
        fakeAgent = installProgram(QStringLiteral("fake-agent"), kFakeAgent);
        writeHarness(QStringLiteral("Terminal"), QStringLiteral(R"({"id":"shell","name":"Terminal","binary":""})"));
    }

    void TearDown() override
    {
        // The window and what a test attached to it (views, drop targets holding the test's
        // callbacks) go first, before anything they point at.
        window.reset();
        manager.reset();
        store.reset();
        qunsetenv("BRAMBLET_API_PORT");
        qunsetenv("BRAMBLET_API_TOKEN_FILE");
    }

    // An executable in the fakes' folder; answers its command name.
    QString installProgram(const QString &name, const QByteArray &text)
    {
        const QString path = dir.write(QStringLiteral("bin/") + name, text);
        QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
        return name;
    }

    void writeHarness(const QString &file, const QString &json)
    {
        dir.write(QStringLiteral("harnesses/") + file + QStringLiteral(".json"), json.toUtf8());
    }

    // Makes the registry, the store and the manager; harnesses written before count.
    void start(std::function<void(AgentTerminalManager::Options &)> adjust = nullptr)
    {
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), dir.filePath("harnesses")});
        registry->load();
        SessionStore::Options storeOptions;
        storeOptions.registry = registry.get();
        storeOptions.breadcrumb = [](CrashBreadcrumbCategory, const QString &, const QMap<QString, QString> &) {};
        storeOptions.track = [](const QString &, const QMap<QString, QString> &) {};
        storeOptions.now = storeNow;
        store = std::make_unique<SessionStore>(storeOptions);
        AgentTerminalManager::Options options;
        options.store = store.get();
        options.registry = registry.get();
        options.host.launcherPath = [] { return builtProgram(QStringLiteral("bramblet-pty-launcher")); };
        options.host.apiEnvironment = [this] {
            return QMap<QString, QString>{{QStringLiteral("BRAMBLET_API_TOKEN_FILE"), dir.filePath("api-token")},
                                          {QStringLiteral("BRAMBLET_API_PORT"), QStringLiteral("45678")}};
        };
        options.host.claudeProjectsFolder = dir.filePath(QStringLiteral("claude-projects"));
        if (adjust)
            adjust(options);
        manager = std::make_unique<AgentTerminalManager>(options);
        store->setTerminals(manager.get());
        QObject::connect(manager.get(), &AgentTerminalManager::terminalCreated, manager.get(),
                         [this](const QUuid &) { created++; });
    }

    // The session store's clock; empty: the wall clock.
    SessionStore::Clock storeNow;

    AgentSession session(const QString &type)
    {
        AgentSession s;
        s.id = QUuid::createUuid();
        s.agentType = AgentType(type);
        s.workingDirectory = dir.filePath(QStringLiteral("work dir"));
        s.createdAt = QDateTime::currentDateTimeUtc();
        return s;
    }

    // Stores the session and starts its terminal as the store does.
    void launch(const AgentSession &s)
    {
        store->insertAgentSession(s, false);
        store->startAgentSessionTerminal(s.id, AgentStartOrigin::user);
    }

    QString runFile(int n) const { return dir.filePath(QStringLiteral("runs/run-%1").arg(n)); }
    void setRunMode(int n, const QByteArray &mode) { dir.write(QStringLiteral("runs/mode-%1").arg(n), mode); }

    bool waitForRun(int n, int timeoutMs = kProgramDeadlineMs) const
    {
        return waitUntil([&] { return QFile::exists(runFile(n)); }, timeoutMs);
    }

    AgentTerminalFakeRun run(int n) const
    {
        AgentTerminalFakeRun r;
        QFile file(runFile(n));
        if (!file.open(QIODevice::ReadOnly))
            return r;
        for (const QByteArray &raw : file.readAll().split('\0')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith(QLatin1String("arg:")))
                r.args << line.mid(4);
            else if (line.startsWith(QLatin1String("env:")))
                r.env.insert(line.mid(4).section(u'=', 0, 0), line.mid(4).section(u'=', 1));
            else if (line.startsWith(QLatin1String("cwd:")))
                r.cwd = line.mid(4);
        }
        return r;
    }

    // A shown top-level window with a pane container of that size.
    QWidget *shownContainer(int width = 640, int height = 360)
    {
        window = std::make_unique<QWidget>();
        window->resize(width + 20, height + 20);
        auto *container = new QWidget(window.get());
        container->setGeometry(10, 10, width, height);
        window->show();
        return container;
    }

    // Fields are NUL separated so arguments may hold any text but NUL. Mode files say what a run
    // does after writing: "exit N", or wait for input and echo it.
    static constexpr const char *kFakeAgent = R"SH(#!/bin/sh
d="$ATERM1_FAKE_DIR"
n=0
while [ -e "$d/run-$n" ]; do n=$((n+1)); done
f="$d/run-$n"
{
  for a in "$@"; do printf 'arg:%s\0' "$a"; done
  for v in BRAMBLET_AGENT_SESSION_ID BRAMBLET_API_TOKEN_FILE BRAMBLET_API_PORT TERM COLORTERM; do
    eval "val=\${$v-<unset>}"
    printf 'env:%s=%s\0' "$v" "$val"
  done
  printf 'cwd:%s\0' "$(pwd)"
} > "$f.tmp"
mv "$f.tmp" "$f"
echo "fake agent $n ready"
mode=$(cat "$d/mode-$n" 2>/dev/null)
case "$mode" in
  exit*) exit ${mode#exit } ;;
esac
while read line; do echo "got:$line"; done
)SH";

    TempDir dir;
    QString fakeAgent;
    std::unique_ptr<HarnessRegistry> registry;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<AgentTerminalManager> manager;
    std::unique_ptr<QWidget> window;
    int created = 0;
};

} // namespace bramblet::test
