/*
 * Converts agent sessions to and from JSON for saved state and for handing one over as bytes,
 * picks the title to show, and hashes sessions. The transfer functions wrap the same JSON
 * conversion, so a field added to the record has to be both read and written here to survive
 * either route. Reading reports bad input by throwing, which only the transfer route turns into an
 * empty result.
 */
#include "model/AgentSession.h"

#include "model/Json.h"

#include <QJsonDocument>

namespace bramblet {

AgentSession::CLITitle AgentSession::CLITitle::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    CLITitle t;
    t.sessionId = r.string("sessionId");
    t.title = r.string("title");
    return t;
}

QJsonObject AgentSession::CLITitle::toJson() const
{
    return json::Writer().set("sessionId", sessionId).set("title", title);
}

std::optional<QString> AgentSession::resolvedTitle() const
{
    if (name) {
        const QString trimmed = name->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    // The title is tied to the conversation it was read for: once sessionId changes or is cleared,
    // the old title no longer matches and is not shown, though it stays stored.
    if (cliTitle && sessionId && cliTitle->sessionId == *sessionId) {
        return cliTitle->title;
    }
    return std::nullopt;
}

AgentSession AgentSession::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    AgentSession s;
    s.id = r.uuid("id");
    s.projectId = r.optionalUuid("projectId");
    s.agentType = r.requiredRecord("agentType", &AgentType::fromJson);
    s.workingDirectory = r.string("workingDirectory");
    s.shellDirectory = r.optionalString("shellDirectory");
    s.movedDirectory = r.optionalString("movedDirectory");
    s.name = r.optionalString("name");
    s.sessionId = r.optionalString("sessionId");
    s.forkSessionId = r.optionalString("forkSessionId");
    // A record without these flags reads as a session that never started and was not running.
    s.wasRunning = r.boolean("wasRunning", false);
    s.hasStarted = r.boolean("hasStarted", false);
    s.initialPrompt = r.optionalString("initialPrompt");
    // A record without a creation time gets the moment of reading, so reading the same record
    // twice can give two sessions that do not compare equal.
    s.createdAt = r.date("createdAt", QDateTime::currentDateTimeUtc());
    s.cliTitle = r.optionalRecord("cliTitle", &CLITitle::fromJson);
    return s;
}

QJsonObject AgentSession::toJson() const
{
    json::Writer w;
    w.set("id", id)
        .set("projectId", projectId)
        .set("agentType", agentType.id())
        .set("workingDirectory", workingDirectory)
        .set("shellDirectory", shellDirectory)
        .set("movedDirectory", movedDirectory)
        .set("name", name)
        .set("sessionId", sessionId)
        .set("forkSessionId", forkSessionId)
        .set("wasRunning", wasRunning)
        .set("hasStarted", hasStarted)
        .set("initialPrompt", initialPrompt)
        .set("createdAt", createdAt);
    // The key is written only when there is a title, which matches the optional read in fromJson.
    if (cliTitle) {
        w.set("cliTitle", cliTitle->toJson());
    }
    return w;
}

QByteArray AgentSession::transferData() const
{
    return QJsonDocument(json::sanitized(toJson()).toObject()).toJson(QJsonDocument::Compact);
}

std::optional<AgentSession> AgentSession::fromTransferData(const QByteArray &data)
{
    // Only JsonError becomes an empty result, which covers malformed bytes as well as a record
    // that lacks a required field; other exceptions pass through.
    try {
        return fromJson(json::parseObject(data));
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// An absent optional hashes like an empty one although the two compare unequal; that costs a
// collision at most. The time is hashed as milliseconds since the epoch because QDateTime compares
// instants, so equal times in different zones must hash alike. The zero character keeps "ab" + "c"
// apart from "a" + "bc". Changing a field changes the hash, so a session used as a hash key must
// stay unmodified.
size_t qHash(const AgentSession &s, size_t seed)
{
    return qHashMulti(seed, s.id, s.projectId.value_or(QUuid()), s.agentType.id(), s.workingDirectory,
                      s.shellDirectory.value_or(QString()), s.movedDirectory.value_or(QString()),
                      s.name.value_or(QString()), s.sessionId.value_or(QString()), s.forkSessionId.value_or(QString()),
                      s.wasRunning, s.hasStarted, s.initialPrompt.value_or(QString()), s.createdAt.toMSecsSinceEpoch(),
                      s.cliTitle ? s.cliTitle->sessionId + QChar(0) + s.cliTitle->title : QString());
}

} // namespace bramblet
