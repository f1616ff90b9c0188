// The environment a job's processes get: built from scratch, with the few values the application's
// own environment may lend, the git isolation on top, and the shell line that starts an agent.

#include "job_runner/JobProcessEnvironment.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace bramblet;

namespace {

// The flags pick one field of the account entry, and home wins over shell: accountField(false) is
// the login name, accountField(true) the shell and accountField(false, true) the home folder.
QString accountField(bool shell, bool home = false)
{
    const passwd *entry = getpwuid(getuid());
    // A user id without an account entry gives an empty string, which the shell test below turns
    // into /bin/sh.
    if (!entry)
        return {};
    if (home)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QString::fromLocal8Bit(shell ? entry->pw_shell : entry->pw_name);
}

TEST(JobProcessEnvironment, LoginShellTakesAnAbsoluteShellElseTheAccounts)
{
    EXPECT_EQ(loginShellPath({{QStringLiteral("SHELL"), QStringLiteral("/usr/bin/fish")}}),
              QStringLiteral("/usr/bin/fish"));
    const QString account = accountField(true).isEmpty() ? QStringLiteral("/bin/sh") : accountField(true);
    // A bare name such as "zsh" is not an absolute path, so it is passed over just like an empty
    // or a missing SHELL.
    EXPECT_EQ(loginShellPath({{QStringLiteral("SHELL"), QStringLiteral("zsh")}}), account);
    EXPECT_EQ(loginShellPath({{QStringLiteral("SHELL"), QString()}}), account);
    EXPECT_EQ(loginShellPath({}), account);
}

TEST(JobProcessEnvironment, HoldsExactlyItsOwnKeys)
{
    const QUuid job = QUuid::createUuid();
    const QUuid run = QUuid::createUuid();
    // Handed in as an argument, so the checks don't hang on the variables the test program was
    // started with. LANG and TMPDIR may be lent; PATH, GIT_DIR and SECRET_TOKEN must not come
    // through.
    const JobEnvironment application{{QStringLiteral("PATH"), QStringLiteral("/opt/evil/bin")},
                                     {QStringLiteral("GIT_DIR"), QStringLiteral("/elsewhere")},
                                     {QStringLiteral("USER"), QString()},
                                     {QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
                                     {QStringLiteral("TMPDIR"), QStringLiteral("/var/tmp/me")},
                                     {QStringLiteral("SECRET_TOKEN"), QStringLiteral("x")}};
    const JobEnvironment plain = jobProcessEnvironment(job, run, QStringLiteral("/bin/bash"), false, application);
    // The whole key list is compared, in alphabetical order, so one extra variable fails the test
    // just as a missing one does.
    EXPECT_EQ(
        plain.keys(),
        (QStringList{QStringLiteral("BRAMBLET_JOB_ID"), QStringLiteral("BRAMBLET_JOB_RUN_ID"), QStringLiteral("HOME"),
                     QStringLiteral("LANG"), QStringLiteral("LOGNAME"), QStringLiteral("PATH"), QStringLiteral("SHELL"),
                     QStringLiteral("TMPDIR"), QStringLiteral("USER")}));
    EXPECT_EQ(plain.value(QStringLiteral("PATH")), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    // An empty USER counts as missing; LOGNAME follows the USER chosen.
    EXPECT_EQ(plain.value(QStringLiteral("USER")), accountField(false));
    EXPECT_EQ(plain.value(QStringLiteral("LOGNAME")), accountField(false));
    EXPECT_EQ(plain.value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(plain.value(QStringLiteral("TMPDIR")), QStringLiteral("/var/tmp/me"));
    EXPECT_EQ(plain.value(QStringLiteral("SHELL")), QStringLiteral("/bin/bash"));
    // QUuid writes its hex digits in lower case, so the expected text is raised to match the
    // upper-case ids in the environment.
    EXPECT_EQ(plain.value(QStringLiteral("BRAMBLET_JOB_ID")), job.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(plain.value(QStringLiteral("BRAMBLET_JOB_RUN_ID")), run.toString(QUuid::WithoutBraces).toUpper());

    // Only USER is lent here, so LANG and TMPDIR show their fallback values.
    const JobEnvironment isolated = jobProcessEnvironment(job, run, QStringLiteral("/bin/bash"), true,
                                                          {{QStringLiteral("USER"), QStringLiteral("ann")}});
    // The nine keys of the plain environment and six more for the git isolation.
    EXPECT_EQ(isolated.size(), 15);
    EXPECT_EQ(isolated.value(QStringLiteral("USER")), QStringLiteral("ann"));
    EXPECT_EQ(isolated.value(QStringLiteral("LOGNAME")), QStringLiteral("ann"));
    EXPECT_EQ(isolated.value(QStringLiteral("LANG")), QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(isolated.value(QStringLiteral("TMPDIR")), QStringLiteral("/tmp"));
    EXPECT_EQ(isolated.value(QStringLiteral("GIT_CONFIG_GLOBAL")), QStringLiteral("/dev/null"));
    EXPECT_EQ(isolated.value(QStringLiteral("GIT_CONFIG_KEY_1")), QStringLiteral("core.attributesFile"));
}

// A job's agent reads its settings and profile from the home this program reads them from, so
// both find the same agent on the same PATH and the same MCP servers.
TEST(JobProcessEnvironment, JobsShareTheProgramsHome)
{
    const QByteArray saved = qgetenv("HOME");
    // HOME belongs to the whole process, so it has to be put back for the tests that run later.
    const auto restore = qScopeGuard([&] { qputenv("HOME", saved); });
    // A home of nullopt means the variable is removed, which is a different case from setting it
    // to some text.
    const struct {
        const char *name;
        std::optional<QByteArray> home;
        QString expected;
    } cases[] = {
        {"theProgramsHome", QByteArray("/srv/people/ann"), QStringLiteral("/srv/people/ann")},
        {"cleaned", QByteArray("/srv/people/ann/"), QStringLiteral("/srv/people/ann")},
        {"relativeFallsBackToTheAccount", QByteArray("people/ann"), accountField(false, true)},
        {"unsetFallsBackToTheAccount", std::nullopt, accountField(false, true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.home)
            qputenv("HOME", *c.home);
        else
            qunsetenv("HOME");
        // The application environment is empty here, yet HOME still follows the process variable.
        const JobEnvironment environment =
            jobProcessEnvironment(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("/bin/sh"), false, {});
        EXPECT_EQ(environment.value(QStringLiteral("HOME")), c.expected);
        EXPECT_EQ(jobHomeFolder(), c.expected);
    }
}

TEST(JobProcessEnvironment, AgentShellCommandQuotesEveryWord)
{
    // A quote inside a word closes the quoted part, adds an escaped quote and opens it again, so
    // it's becomes 'it'\''s'. The empty argument must stay as '' or the words after it would move
    // up one place. Plain words such as -p are left bare. The && keeps the agent from starting in
    // the wrong folder when cd fails, exec lets it take over the shell's process id, and /dev/null
    // gives it an input that ends at once.
    EXPECT_EQ(agentShellCommand(QStringLiteral("/runs/it's here"),
                                {QStringLiteral("claude"), QStringLiteral("-p"), QString(), QStringLiteral("a b")}),
              QStringLiteral("cd '/runs/it'\\''s here' && exec claude -p '' 'a b' < /dev/null"));
}

} // namespace
