#pragma once

#include "model/AgentLaunchSettings.h"
#include "model/LogPattern.h"
#include "model/NotificationSettings.h"
#include "model/ProcessState.h"
#include "model/ProjectLink.h"
#include "model/QuickCommand.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace bramblet {

// One long-running command of a workspace. The stored model (and the HTTP API) calls it a
// "project"; Workspace::projects holds these. Compared and hashed by id alone.
struct Service {
    QUuid id;
    QString name;
    QString command;
    QString workingDirectory;
    QMap<QString, QString> environment;
    QList<QuickCommand> quickCommands;
    QList<ProjectLink> links;
    std::optional<NotificationSettings> notificationOverride;
    AgentLaunchSettings agentLaunchOverrides;
    bool shouldBeRunning = false; // run time only
    QList<LogPattern> logPatterns;
    bool autoRestart = false;
    std::optional<quint16> port;
    QStringList dismissedLocalhostURLs;
    std::optional<QUuid> projectId;
    QList<QUuid> requires_; // "requires": services of the same workspace this one needs
    QDateTime createdAt;
    QDateTime updatedAt;
    ProcessState state = ProcessState::stopped; // run time only
    std::optional<qint32> pid;                  // run time only

    // The port the service listens on: `port`, else a readable "PORT" environment entry, else the
    // first local address among the links that carries a readable port.
    std::optional<quint16> effectivePort() const;

    bool hasDismissedLocalhostURL(const QUrl &url) const;
    // Records the address as dismissed; false (and no change) when it already counts as dismissed.
    bool dismissLocalhostURL(const QUrl &url);

    static Service fromJson(const QJsonObject &object);
    QJsonObject toJson() const;

    bool operator==(const Service &other) const { return id == other.id; }
};

size_t qHash(const Service &service, size_t seed = 0);

// Reads decimal digits as a port: one leading "+" allowed, "-" only in front of zero, at most
// 65535, nothing else.
std::optional<quint16> parsePortText(const QString &text);

} // namespace bramblet
