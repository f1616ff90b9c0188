#pragma once

#include "model/AgentType.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One agent or shell terminal session: what the session store keeps by id, what panes name and
// what the saved interface state carries across launches.
struct AgentSession {
    static constexpr const char *kTransferType = "dev.bramblet.agentSession";

    // The agent program's own title of a conversation.
    struct CLITitle {
        QString sessionId;
        QString title;

        static CLITitle fromJson(const QJsonValue &value);
        QJsonObject toJson() const;
        bool operator==(const CLITitle &) const = default;
    };

    QUuid id;
    std::optional<QUuid> projectId;
    AgentType agentType;
    QString workingDirectory;
    std::optional<QString> shellDirectory;
    std::optional<QString> movedDirectory;
    std::optional<QString> name;
    std::optional<QString> sessionId;
    std::optional<QString> forkSessionId;
    bool wasRunning = false;
    bool hasStarted = false;
    std::optional<QString> initialPrompt;
    QDateTime createdAt;
    std::optional<CLITitle> cliTitle;

    // The user's name trimmed when not blank, else the program's title while it belongs to the
    // conversation the session is on now, else none.
    std::optional<QString> resolvedTitle() const;

    static AgentSession fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    QByteArray transferData() const;
    static std::optional<AgentSession> fromTransferData(const QByteArray &data);

    bool operator==(const AgentSession &) const = default;
};

size_t qHash(const AgentSession &session, size_t seed = 0);

} // namespace bramblet
