#include "model/PomodoroPhase.h"

#include "model/Json.h"

namespace bramblet {

const QList<PomodoroPhase> &PomodoroPhase::allCases()
{
    static const QList<PomodoroPhase> cases{focus, shortBreak, longBreak};
    return cases;
}

QString PomodoroPhase::rawValue() const
{
    switch (m_value) {
    case focus:
        return QStringLiteral("focus");
    case shortBreak:
        return QStringLiteral("shortBreak");
    case longBreak:
        break;
    }
    return QStringLiteral("longBreak");
}

std::optional<PomodoroPhase> PomodoroPhase::fromRawValue(const QString &text)
{
    for (const PomodoroPhase p : allCases()) {
        if (p.rawValue() == text) {
            return p;
        }
    }
    return std::nullopt;
}

PomodoroPhase PomodoroPhase::fromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (auto phase = fromRawValue(text)) {
        return *phase;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

} // namespace bramblet
