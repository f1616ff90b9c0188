#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// A shell command a job runs before its agent.
struct JobShellCommand {
    QString label;
    QString command;
    std::optional<QString> workingDirectory; // absent: the job's folder; relative: inside it
    qint64 timeoutMinutes = 10;              // 1...240

    // The label when not blank, else the first non-empty line of the command, else "Command".
    QString displayLabel() const;
    // The folder the command runs in, given the job's folder.
    QString resolvedWorkingDirectory(const QString &jobFolder) const;

    static JobShellCommand fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobShellCommand &) const = default;
};

} // namespace bramblet
