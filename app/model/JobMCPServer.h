#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

// An MCP server saved with a job or an action: its program and arguments or its address, and
// the names (never the values) of its environment variables.
struct JobMCPServer {
    QString name;
    std::optional<QString> command;
    QStringList arguments;
    QStringList environmentNames;
    std::optional<QString> url;

    static JobMCPServer fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobMCPServer &) const = default;
};

} // namespace bramblet
