#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

enum class JobMemoryKind { number, identifier, url, timestamp, text };

QString rawValue(JobMemoryKind kind);
std::optional<JobMemoryKind> jobMemoryKindFromRawValue(const QString &text);

// A value a job's runs read and write between runs.
struct JobMemoryKeyDeclaration {
    QString key;
    JobMemoryKind kind = JobMemoryKind::text;

    static JobMemoryKeyDeclaration fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobMemoryKeyDeclaration &) const = default;
};

} // namespace bramblet
