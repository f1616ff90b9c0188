#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// A gallery file that left its section because a later batch brought a newer version.
struct ReplacedFile {
    QString path;
    std::optional<QString> replacedIn; // name of the section that took it over, when it has one
    QDateTime replacedAt;

    static ReplacedFile fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const ReplacedFile &) const = default;
};

} // namespace bramblet
