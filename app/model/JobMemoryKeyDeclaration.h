#pragma once

#include "model/EnumText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

enum class JobMemoryKind { number, identifier, url, timestamp, text };
EnumNames<JobMemoryKind> enumNames(JobMemoryKind);
// What a value of the kind looks like, as the prompt and a refused memory edit say it.
QString jobMemoryKindText(JobMemoryKind kind);

// A value a job's runs read and write between runs.
struct JobMemoryKeyDeclaration {
    QString key;
    JobMemoryKind kind = JobMemoryKind::text;

    static JobMemoryKeyDeclaration fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobMemoryKeyDeclaration &) const = default;
};

} // namespace bramblet
