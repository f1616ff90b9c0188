#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

namespace bramblet {

// The kind of program an agent session runs: the id of a harness definition ("claude", "codex",
// or one the user added). Any text is accepted; nothing is validated or normalised.
class AgentType {
public:
    AgentType() = default;
    explicit AgentType(QString id)
        : m_id(std::move(id))
    {}

    static AgentType claude() { return AgentType(QStringLiteral("claude")); }
    static AgentType codex() { return AgentType(QStringLiteral("codex")); }

    const QString &id() const { return m_id; }

    // Coded as a plain JSON string; any string decodes.
    static AgentType fromJson(const QJsonValue &value);
    QJsonValue toJson() const { return m_id; }

    bool operator==(const AgentType &) const = default;

private:
    QString m_id;
};

inline size_t qHash(const AgentType &type, size_t seed = 0)
{
    return ::qHash(type.id(), seed);
}

} // namespace bramblet
