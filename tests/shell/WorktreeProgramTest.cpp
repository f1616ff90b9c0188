// The real program, offscreen with a temporary home and a session bus of its own, over a real git
// repository as a workspace folder with worktrees switched on: the sidebar lists the repository's
// other worktrees under the open folder at launch, picks up one made while it runs, and drops one
// removed outside.

#include "PrivateBus.h"
#include "state/ProfileSeed.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class WorktreeProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not be started";
        repository = home.filePath(QStringLiteral("work/shop"));
        QDir().mkpath(repository);
        runGit(repository, {"init", "-q", "-b", "main"});
        home.write(QStringLiteral("work/shop/README.md"), "shop\n");
        runGit(repository, {"add", "README.md"});
        runGit(repository, {"commit", "-q", "-m", "first"});
    }

    // git with the test's own identity and no system or user configuration.
    QString runGit(const QString &folder, const QStringList &arguments)
    {
        QProcess git;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Test"));
        env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("test@example.invalid"));
        env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Test"));
        env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("test@example.invalid"));
        git.setProcessEnvironment(env);
        git.setWorkingDirectory(folder);
        git.start(QStringLiteral("git"), arguments);
        EXPECT_TRUE(git.waitForFinished(kProgramDeadlineMs));
        EXPECT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
        return QString::fromUtf8(git.readAllStandardOutput());
    }

    QString root() const { return home.filePath(QStringLiteral(".bramblet")); }

    // One workspace holding the repository as its folder, worktrees switched on.
    void seedProfile()
    {
        QSettings defaults(home.filePath(QStringLiteral("seed-defaults.ini")), QSettings::IniFormat);
        ProfileSeed seed(root(), &defaults);
        Project folder;
        folder.id = QUuid::createUuid();
        folder.name = QStringLiteral("shop");
        folder.rootPath = repository;
        workspace.folders = {folder};
        seed.manager->addWorkspace(workspace);
        Configuration::Settings settings = seed.manager->configuration().settings;
        settings.guide.didCreateStartView = true;
        settings.guide.firstLaunch.reset();
        settings.experimental.worktrees = true;
        seed.manager->updateSettings(settings);
        TransientState transient = seed.manager->transientState();
        transient.lastSelectedWorkspaceId = workspace.id;
        // Worktrees are listed under their folder's row while it is open.
        transient.interface.expandedProjectIds = {folder.id};
        seed.saveTransient(transient);
    }

    bool launch()
    {
        QProcessEnvironment env = programEnvironment(home.path(), bus);
        env.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        output.clear();
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(builtProgram(QStringLiteral("bramblet")), {QStringLiteral("--describe-window")});
        return program->waitForStarted(kProgramDeadlineMs);
    }

    // The last description of the window the program printed.
    QString lastDescription()
    {
        output += program->readAll();
        const QList<QByteArray> lines = output.split('\n');
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith("[Window] workspaces:"))
                return QString::fromUtf8(*it);
        return {};
    }

    bool waitForDescription(const std::function<bool(const QString &)> &holds)
    {
        return waitUntil([&] { return holds(lastDescription()); }, kProgramDeadlineMs);
    }

    void quit()
    {
        program->terminate();
        EXPECT_TRUE(program->waitForFinished(kProgramDeadlineMs));
        output += program->readAll();
    }

    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning)
            quit();
    }

    PrivateBus bus;
    TempDir home;
    QString repository;
    Workspace workspace = makeWorkspace(QStringLiteral("Orchard"));
    std::unique_ptr<QProcess> program;
    QByteArray output;
};

TEST_F(WorktreeProgramTest, TheSidebarFollowsTheRepositorysWorktrees)
{
    runGit(repository, {"worktree", "add", "-q", "-b", "login", home.filePath(QStringLiteral("work/shop-login"))});
    seedProfile();
    ASSERT_TRUE(launch());
    EXPECT_TRUE(waitForDescription([](const QString &d) { return d.contains(u"| worktrees: login |"); }))
        << output.toStdString();

    // Made while the program runs: listed about a second after git's administration changes.
    runGit(repository, {"worktree", "add", "-q", "-b", "search", home.filePath(QStringLiteral("work/shop-search"))});
    EXPECT_TRUE(waitForDescription([](const QString &d) { return d.contains(u"| worktrees: login, search |"); }))
        << output.toStdString();

    runGit(repository, {"worktree", "remove", home.filePath(QStringLiteral("work/shop-login"))});
    EXPECT_TRUE(waitForDescription([](const QString &d) { return d.contains(u"| worktrees: search |"); }))
        << output.toStdString();
    quit();
}

} // namespace
} // namespace bramblet::test
