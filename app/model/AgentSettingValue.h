#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <variant>

namespace bramblet {

// One stored or default value of an agent launch setting.
class AgentSettingValue {
public:
    enum class Type { boolValue, stringValue, intValue, stringListValue };

    AgentSettingValue(bool value)
        : m_value(value)
    {}
    AgentSettingValue(QString value)
        : m_value(std::move(value))
    {}
    AgentSettingValue(const char *value)
        : m_value(QString::fromUtf8(value))
    {}
    AgentSettingValue(qint64 value)
        : m_value(value)
    {}
    AgentSettingValue(int value)
        : m_value(qint64(value))
    {}
    AgentSettingValue(QStringList value)
        : m_value(std::move(value))
    {}

    Type type() const { return static_cast<Type>(m_value.index()); }
    const bool *asBool() const { return std::get_if<bool>(&m_value); }
    const QString *asString() const { return std::get_if<QString>(&m_value); }
    const qint64 *asInt() const { return std::get_if<qint64>(&m_value); }
    const QStringList *asStringList() const { return std::get_if<QStringList>(&m_value); }

    // {"type": "bool", "boolValue": true}: "type" decides which one value key is read; the
    // others are ignored.
    static AgentSettingValue fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const AgentSettingValue &) const = default;

private:
    std::variant<bool, QString, qint64, QStringList> m_value;
};

} // namespace bramblet
