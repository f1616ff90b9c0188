/*
 * Builds from scratch the variables a job's processes get, and the shell line that starts an agent
 * in its folder. jobProcessEnvironment() reads four names from the map it is handed, such as the
 * one currentEnvironment() returns, and turns to the user database for a missing user name. HOME
 * takes another path: jobHomeFolder() reads it from the live process, not from that map. No state
 * is kept between calls, so a changed HOME shows up in the next one.
 */
#include "job_runner/JobProcessEnvironment.h"

#include "agents/AgentLaunchPreparation.h"
#include "job_runner/JobWorktreeGit.h"
#include "model/Json.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace bramblet {
namespace {

struct JobAccountEntry {
    QString name;
    QString home;
    QString shell;
};

// getpwuid_r puts the strings in `buffer`, so they are copied into QStrings before it goes.
// sysconf gives -1 when the system sets no limit; 16384 bytes are used then. A failed lookup or an
// unknown user gives three empty strings, not an error.
JobAccountEntry currentJobAccount()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return {QString::fromLocal8Bit(found->pw_name), QString::fromLocal8Bit(found->pw_dir),
            QString::fromLocal8Bit(found->pw_shell)};
}

QString nonEmptyJobValue(const JobEnvironment &environment, const QString &key, const QString &fallback)
{
    const QString value = environment.value(key);
    return value.isEmpty() ? fallback : value;
}

} // namespace

JobEnvironment jobProcessEnvironment(const QUuid &jobId, const QUuid &runId, const QString &shell, bool isolateGit,
                                     const JobEnvironment &environment)
{
    const JobAccountEntry account = currentJobAccount();
    const QString user = nonEmptyJobValue(environment, QStringLiteral("USER"), account.name);
    JobEnvironment result;
    result.insert(QStringLiteral("HOME"), jobHomeFolder());
    result.insert(QStringLiteral("USER"), user);
    // An empty value counts as unset: with an empty LOGNAME and USER=dev, both come out as "dev".
    result.insert(QStringLiteral("LOGNAME"), nonEmptyJobValue(environment, QStringLiteral("LOGNAME"), user));
    result.insert(QStringLiteral("SHELL"), shell);
    result.insert(QStringLiteral("LANG"),
                  nonEmptyJobValue(environment, QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")));
    result.insert(QStringLiteral("TMPDIR"),
                  nonEmptyJobValue(environment, QStringLiteral("TMPDIR"), QStringLiteral("/tmp")));
    result.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    result.insert(QStringLiteral("BRAMBLET_JOB_ID"), jobIdText(jobId));
    result.insert(QStringLiteral("BRAMBLET_JOB_RUN_ID"), jobIdText(runId));
    if (isolateGit) {
        const JobEnvironment &isolated = JobWorktree::isolatedGitConfigEnvironment();
        // Inserted last, so these values win over a variable of the same name set above.
        for (auto it = isolated.cbegin(); it != isolated.cend(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

QString agentShellCommand(const QString &folder, const QStringList &command)
{
    QStringList words;
    words.reserve(command.size());
    for (const QString &argument : command)
        words.append(shellQuoteArgument(argument));
    return QStringLiteral("cd ") + shellQuoteArgument(folder) + QStringLiteral(" && exec ") + words.join(u' ') +
        QStringLiteral(" < /dev/null");
}

QString jobHomeFolder()
{
    // The folder this program keeps its profile in and reads the agents' settings from; a job's
    // agent reading its own settings from another home would find another PATH and other servers.
    const QByteArray home = qgetenv("HOME");
    // An unset, empty or relative HOME falls through to the account's folder; "/home/dev/" comes
    // back as "/home/dev".
    if (home.startsWith('/'))
        return QDir::cleanPath(QFile::decodeName(home));
    return currentJobAccount().home;
}

QString systemUserName()
{
    return currentJobAccount().name;
}

JobEnvironment currentEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    JobEnvironment result;
    for (const QString &key : system.keys())
        result.insert(key, system.value(key));
    return result;
}

QString jobIdText(const QUuid &id)
{
    return json::uuidText(id);
}

} // namespace bramblet
