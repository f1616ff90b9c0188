#pragma once

#include "model/EnumText.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

enum class JobFieldKind { number, identifier, url, text };
EnumNames<JobFieldKind> enumNames(JobFieldKind);

// A field the result rows of a job carry.
struct JobFieldDeclaration {
    QString name;
    JobFieldKind kind = JobFieldKind::text;
    std::optional<QString> pattern; // a regular expression values must match

    static JobFieldDeclaration fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobFieldDeclaration &) const = default;
};

} // namespace bramblet
