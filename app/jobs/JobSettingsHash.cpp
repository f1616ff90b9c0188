/*
 * Reduces the settings that shape a run to one SHA-256 text, and identifies the computer by a hash
 * as well. An action is fingerprinted by rewriting a copy of its job and sending that through
 * jobSettingsHash, so both kinds share one line format. The order and wording of the lines are
 * part of the result: changing either makes unchanged settings hash differently from values
 * recorded earlier.
 */
#include "jobs/JobSettingsHash.h"

#include "jobs/JobDigest.h"
#include "jobs/JobFileJson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

namespace bramblet {

namespace {

QString compactOrEmpty(const QJsonValue &value)
{
    return jobfile::compactText(value);
}

// Only a bare "~" or a leading "~/" is expanded; "~name/x" stays as it is. The cleaning works on
// the text alone, so "~/a/../b/" becomes "b" in the home folder, whether or not it exists.
QString standardisedFolder(const QString &folder)
{
    QString path = folder;
    if (path == u'~' || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(path);
}

} // namespace

QString jobSettingsHash(const Job &job, const QString &folder)
{
    QStringList lines{job.harness.id(), standardisedFolder(folder), compactOrEmpty(job.launch.toJson()),
                      job.output.dataSchema.value_or(QString())};
    lines += job.extraArguments;
    // An unset list adds no line, whereas a set but empty one still does, so the two give
    // different hashes.
    if (job.mcpServers) {
        QJsonArray servers;
        for (const JobMCPServer &server : *job.mcpServers)
            servers.append(server.toJson());
        lines << QStringLiteral("mcpServers=") + compactOrEmpty(servers);
    }
    // agentStart and commandFailure count only beside commands; changing them on a job without
    // commands leaves the hash alone.
    if (!job.commands.isEmpty()) {
        QJsonArray commands;
        for (const JobShellCommand &command : job.commands)
            commands.append(command.toJson());
        lines << QStringLiteral("commands=") + compactOrEmpty(commands)
              << QStringLiteral("agentStart=") + enumText(job.agentStart)
              << QStringLiteral("commandFailure=") + enumText(job.commandFailure);
    }
    // The separator keeps neighbouring lines apart: "ab", "c" and "a", "bc" would otherwise join
    // to the same text.
    return jobdigest::sha256Hex(lines.join(QChar(0x1F)).toUtf8());
}

QString actionSettingsHash(const Job &job, const JobAction &action, const QString &folder)
{
    // The harness and the output's data schema still come from the job. Its commands and extra
    // arguments are cleared, so editing those doesn't change an action's hash, and the emptied
    // argument list then carries the labelled worktree lines.
    Job copy = job;
    copy.commands.clear();
    copy.launch = action.launch;
    copy.mcpServers = action.mcpServers;
    copy.extraArguments.clear();
    if (action.usesWorktree) {
        QStringList &lines = copy.extraArguments;
        lines << QStringLiteral("usesWorktree")
              << QStringLiteral("testCommand=") + action.effectiveTestCommand().value_or(QString());
        for (const QString &host : action.normalizedNetworkHosts())
            lines << QStringLiteral("networkHost=") + host;
        if (!action.testFirst)
            lines << QStringLiteral("testFirst=false");
        for (const QString &path : action.copyIgnoredPaths)
            lines << QStringLiteral("copyIgnoredPath=") + path;
        if (action.worktreeBase.kind() != JobWorktreeBase::Kind::defaultBranch)
            lines << QStringLiteral("worktreeBase=") + action.worktreeBase.text();
    }
    return jobSettingsHash(copy, folder);
}

JobMachine machineFor(const QString &identifier, const QString &hostName)
{
    return {jobdigest::sha256Hex((QStringLiteral("bramblet-job-machine:") + identifier).toUtf8()),
            hostName.isEmpty() ? QStringLiteral("This computer") : hostName};
}

const JobMachine &thisComputer()
{
    static const JobMachine machine = machineFor(machineIdentifier(), QSysInfo::machineHostName());
    return machine;
}

bool runsOnThisComputer(const Job &job)
{
    // Only the identifier is compared, so renaming the host doesn't matter. A job that names no
    // computer runs on none by this test.
    return job.runsOn && job.runsOn->id == thisComputer().id;
}

} // namespace bramblet
