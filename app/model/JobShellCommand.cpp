/*
 * Holds the logic of a job's shell command: reading and writing it as JSON, naming it for display
 * and finding the folder it runs in. Reading turns a blank folder into an unset one, and
 * resolvedWorkingDirectory() relies on that to fall back to the job's folder.
 */
#include "model/JobShellCommand.h"

#include "model/Json.h"
#include "model/Paths.h"

#include <QStringList>

namespace bramblet {

namespace {

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

QString JobShellCommand::displayLabel() const
{
    const QString trimmed = label.trimmed();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    // Without a label the first non-empty line of the command stands in: "make test\nmake lint"
    // shows as "make test".
    const QStringList lines = command.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        return QStringLiteral("Command");
    }
    return trimSpacesAndTabs(lines.first());
}

QString JobShellCommand::resolvedWorkingDirectory(const QString &jobFolder) const
{
    if (!workingDirectory) {
        return jobFolder;
    }
    const QString expanded = paths::expandTilde(*workingDirectory);
    // Checked after tilde expansion, so a home path counts as absolute; anything else is taken
    // relative to the job's folder.
    if (expanded.startsWith(QLatin1Char('/'))) {
        return paths::standardize(expanded);
    }
    return paths::normalize(paths::join(jobFolder, *workingDirectory));
}

JobShellCommand JobShellCommand::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobShellCommand c;
    c.label = r.string("label", QString());
    c.command = r.string("command", QString());
    if (const auto folder = r.optionalString("workingDirectory")) {
        const QString trimmed = folder->trimmed();
        if (!trimmed.isEmpty()) {
            c.workingDirectory = trimmed;
        }
    }
    // Ten minutes by default, held within 1 to 240, so 500 becomes 240.
    c.timeoutMinutes = r.clampedInt("timeoutMinutes", 10, 1, 240);
    return c;
}

QJsonObject JobShellCommand::toJson() const
{
    return json::Writer()
        .set("label", label)
        .set("command", command)
        .set("workingDirectory", workingDirectory)
        .set("timeoutMinutes", timeoutMinutes);
}

} // namespace bramblet
