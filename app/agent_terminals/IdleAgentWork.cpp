/*
 * Gathers signs of activity from an agent's transcript and process tree, and holds the path and
 * process helpers of the terminal. findTranscript combines the transcript's tail, its last
 * timestamp and the file times below the conversation's folder. The two process checks each build
 * a map from parent to children out of the caller's rows and walk down from the agent.
 */
#include "agent_terminals/IdleAgentWork.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <unistd.h>

namespace bramblet {

namespace IdleAgentWork {

// Matches the raw text, so it depends on compact JSON with type, id and name in this order. The
// expression is built once and shared.
const QRegularExpression &scheduledWorkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re("type":"tool_use","id":"[^"]*","name":"(ScheduleWakeup|CronCreate)")re"));
    return pattern;
}

std::optional<Transcript> findTranscript(const QString &identifier, const QString &projectsFolder)
{
    const QDir projects(projectsFolder);
    if (!projects.exists() || !projects.isReadable())
        return std::nullopt;
    // Sorted by name, so when two project folders hold the same identifier the first name wins on
    // each run.
    const QStringList entries = projects.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries) {
        const QString file = projectsFolder + u'/' + entry + u'/' + identifier + QStringLiteral(".jsonl");
        const QFileInfo info(file);
        if (!info.exists() || !info.lastModified().isValid())
            continue;
        const std::optional<QString> tail = readTranscriptTail(file);
        Transcript transcript;
        // The time written in the transcript is preferred; the file's modification time stands in
        // when the tail cannot be read or has no usable stamp.
        std::optional<QDateTime> stamped = tail ? lastTranscriptTimestamp(*tail) : std::nullopt;
        transcript.lastActivity = stamped ? *stamped : info.lastModified().toUTC();
        // A missing folder yields no entries. The files found can only move lastActivity forward.
        QDirIterator below(projectsFolder + u'/' + entry + u'/' + identifier,
                           QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QDateTime modified = below.nextFileInfo().lastModified();
            if (modified.isValid() && modified > transcript.lastActivity)
                transcript.lastActivity = modified.toUTC();
        }
        transcript.schedulesWork = tail && tail->contains(scheduledWorkPattern());
        return transcript;
    }
    return std::nullopt;
}

std::optional<QString> readTranscriptTail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    // A file of 600 KiB is read from 88 KiB on; a smaller one is read whole.
    if (size > transcriptTailBytes)
        file.seek(size - transcriptTailBytes);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

std::optional<QDateTime> lastTranscriptTimestamp(const QString &text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // Walks from the newest line back and stops at the first good stamp. The text test comes first
    // so that lines without the key are not parsed as JSON.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->contains(QStringLiteral("\"timestamp\"")))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line->toUtf8());
        // A first line cut by the tail reading fails to parse and is skipped here.
        if (!document.isObject())
            continue;
        const QJsonValue stamp = document.object().value(QStringLiteral("timestamp"));
        if (!stamp.isString())
            continue;
        // Internet date-time with fractional seconds and a zone.
        static const QRegularExpression form(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:\d{2})$)"));
        // A stamp without a fraction, such as 2026-03-04T05:06:07Z, is passed over and the search
        // goes on to the line before.
        if (!form.match(stamp.toString()).hasMatch())
            continue;
        const QDateTime date = QDateTime::fromString(stamp.toString(), Qt::ISODateWithMs);
        if (date.isValid())
            return date.toUTC();
    }
    return std::nullopt;
}

} // namespace IdleAgentWork

namespace {

// The map holds pointers into rows, so the list must outlive it unchanged. Defunct rows are left
// out, and so the walks never reach them as children.
QHash<qint32, QList<const ProcessTableRow *>> childrenByParent(const QList<ProcessTableRow> &rows)
{
    QHash<qint32, QList<const ProcessTableRow *>> children;
    for (const ProcessTableRow &row : rows)
        if (!row.isDefunct)
            children[row.ppid].append(&row);
    return children;
}

} // namespace

// "/usr/bin/node --flag" gives "node"; a blank command gives an empty name.
QString commandExecutableName(const ProcessTableRow &row)
{
    const QString command = row.command.trimmed();
    if (command.isEmpty())
        return {};
    const QString first = command.section(u' ', 0, 0);
    return first.section(u'/', -1);
}

bool agentHasRunningChildWork(const ProcessTableRow &agent, const QList<ProcessTableRow> &rows)
{
    const auto children = childrenByParent(rows);
    const QList<const ProcessTableRow *> direct = children.value(agent.pid);
    // Helpers started together with the agent do not count as work. For an agent 100 s old, a
    // direct child 89 s old counts and one 90 s old does not. Deeper processes are judged only by
    // their command, below.
    for (const ProcessTableRow *child : direct)
        if (child->elapsedSeconds < agent.elapsedSeconds - 10)
            return true; // started more than 10 s after the agent
    // The visited set ends the walk even if the table's parent links form a loop; the agent is in
    // it from the start.
    QSet<qint32> visited{agent.pid};
    QList<const ProcessTableRow *> walk = direct;
    while (!walk.isEmpty()) {
        const ProcessTableRow *process = walk.takeLast();
        if (visited.contains(process->pid))
            continue;
        visited.insert(process->pid);
        if (process->command.contains(QStringLiteral("/.claude/shell-snapshots/")) ||
            commandExecutableName(*process) == u"caffeinate")
            return true;
        walk.append(children.value(process->pid));
    }
    return false;
}

qint64 agentProcessTreeMemoryKB(const ProcessTableRow &agent, const QList<ProcessTableRow> &rows)
{
    const auto children = childrenByParent(rows);
    QSet<qint32> visited;
    // Starts with the agent itself, so an agent without children yields its own memory. Each pid
    // is added once.
    QList<const ProcessTableRow *> walk{&agent};
    qint64 total = 0;
    while (!walk.isEmpty()) {
        const ProcessTableRow *process = walk.takeLast();
        if (visited.contains(process->pid))
            continue;
        visited.insert(process->pid);
        total += process->rssKB;
        walk.append(children.value(process->pid));
    }
    return total;
}

std::optional<std::pair<qint32, QString>> processParentAndName(qint32 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The name sits in parentheses and may itself hold blanks and parentheses.
    const qsizetype open = text.indexOf('(');
    // For "12 (a) b) S 7" the last parenthesis gives the name "a) b". The text from two characters
    // further on is "S 7", whose second field is the parent, 7.
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const qint32 parent = fields.at(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::make_pair(parent, QString::fromUtf8(text.mid(open + 1, close - open - 1)));
}

QString shellQuotedPathList(const QStringList &paths)
{
    QStringList quoted;
    QSet<QString> seen;
    for (const QString &path : paths) {
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        QString text = path;
        // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        text.replace(u'\'', QStringLiteral("'\\''"));
        quoted.append(u'\'' + text + u'\'');
    }
    return quoted.join(u' ');
}

std::optional<QString> foregroundWorkingDirectory(int terminalFd, qint32 shellPid)
{
    if (terminalFd < 0)
        return std::nullopt;
    // A process group's id is the pid of its leader, so it can be used as a pid under /proc. When
    // the call fails or names no group, the shell's pid takes its place.
    pid_t process = ::tcgetpgrp(terminalFd);
    if (process < 1)
        process = shellPid;
    if (process < 1)
        return std::nullopt;
    // The link's target is empty when the process is gone or its folder may not be read.
    const QString folder = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(process));
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> resolveTerminalPath(const QString &path, const QString &baseFolder)
{
    QString expanded = path;
    if (expanded == u"~")
        expanded = QDir::homePath();
    else if (expanded.startsWith(u"~/"))
        expanded = QDir::homePath() + expanded.mid(1);
    // An absolute path ignores baseFolder: "src/a.cpp" against /home/x becomes /home/x/src/a.cpp,
    // while "/etc/hosts" stays.
    const QString candidate = expanded.startsWith(u'/') ? expanded : baseFolder + u'/' + expanded;
    // cleanPath works on the text alone, so ".." after a symbolic link removes the link's name and
    // does not follow its target.
    QString clean = QDir::cleanPath(candidate);
    // ".." above the root stays at the root, as the system resolves it.
    while (clean == u"/.." || clean.startsWith(QStringLiteral("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    // The existence test follows links, so a link whose target is gone gives none.
    if (clean == u"/" || !QFileInfo::exists(clean))
        return std::nullopt;
    return clean;
}

void openTerminalPath(const QString &path, const std::function<void(const QString &)> &openFile)
{
    // Looked up anew, because the path may have vanished since it was resolved.
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // A link to a folder counts as a folder here and goes to the file browser.
    if (info.isDir()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
        return;
    }
    if (openFile)
        openFile(info.absoluteFilePath());
}

} // namespace bramblet
