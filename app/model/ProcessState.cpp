#include "model/ProcessState.h"

#include "model/Json.h"

namespace bramblet {

const QList<ProcessState> &ProcessState::allCases()
{
    static const QList<ProcessState> cases{stopped, starting, running, stopping, failed, crashed};
    return cases;
}

QString ProcessState::rawValue() const
{
    switch (m_value) {
    case stopped:
        return QStringLiteral("stopped");
    case starting:
        return QStringLiteral("starting");
    case running:
        return QStringLiteral("running");
    case stopping:
        return QStringLiteral("stopping");
    case failed:
        return QStringLiteral("failed");
    case crashed:
        break;
    }
    return QStringLiteral("crashed");
}

std::optional<ProcessState> ProcessState::fromRawValue(const QString &text)
{
    for (const ProcessState state : allCases()) {
        if (state.rawValue() == text) {
            return state;
        }
    }
    return std::nullopt;
}

ProcessState ProcessState::fromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (auto state = fromRawValue(text)) {
        return *state;
    }
    throw JsonError(QStringLiteral("unknown value \"%1\"").arg(text));
}

} // namespace bramblet
