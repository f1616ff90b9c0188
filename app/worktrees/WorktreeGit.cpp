/*
 * Gives the worktree code one way to start git and to read what comes back. run and runBlocking
 * differ only in how the caller waits; both look up the program anew and pass the result through
 * untouched. Callers then test it with succeeded and turn a failure into text with failureMessage.
 */
#include "worktrees/WorktreeGit.h"

#include "model/Paths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace bramblet::WorktreeGit {

QString executable()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("git"));
    return found.isEmpty() ? QStringLiteral("git") : found;
}

QCoro::Task<DeviceCommand::Result> run(QStringList arguments, double timeoutSeconds, std::optional<QByteArray> input)
{
    co_return co_await DeviceCommand::run(executable(), std::move(arguments), std::move(input), timeoutSeconds);
}

DeviceCommand::Result runBlocking(const QStringList &arguments, double timeoutSeconds,
                                  const std::optional<QByteArray> &input)
{
    return DeviceCommand::runBlocking(executable(), arguments, input, timeoutSeconds);
}

bool succeeded(const DeviceCommand::Result &result)
{
    return !result.timedOut && result.status == 0;
}

QString failureMessage(const DeviceCommand::Result &result, const QString &fallback)
{
    // Other lines are dropped once a prefixed one is found: "error: a", "hint: b", "fatal: c"
    // become "a" and "c". Both prefixes are seven characters long.
    const QString message = result.failureMessage(fallback);
    QStringList kept;
    for (const QString &line : message.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("fatal: "))) {
            kept.append(line.mid(7));
        } else if (line.startsWith(QLatin1String("error: "))) {
            kept.append(line.mid(7));
        }
    }
    return kept.isEmpty() ? message : kept.join(u'\n');
}

std::optional<qint64> parseCount(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // The pattern sets no limit on digits, so a number too large for 64 bits, such as
    // 9223372036854775808, passes it and is turned into none here.
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString label(const GitWorktree &worktree)
{
    return worktree.branch.value_or(worktree.head.left(7));
}

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? paths::normalize(path) : canonical;
}

} // namespace bramblet::WorktreeGit
