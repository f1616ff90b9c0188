#pragma once

#include "model/EnumText.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace bramblet {

// Life-cycle state of a service's child process. The predicates below are the only tests the
// rest of the application uses to enable controls and to count or flag services.
class ProcessState {
public:
    enum Value : std::uint8_t { stopped, starting, running, stopping, failed, crashed };

    constexpr ProcessState(Value value = stopped)
        : m_value(value)
    {}
    constexpr operator Value() const { return m_value; }

    bool canStart() const { return m_value == stopped || m_value == failed || m_value == crashed; }
    bool canRestart() const { return m_value != starting && m_value != stopping; }
    bool isRunningOrStarting() const { return m_value == starting || m_value == running; }
    bool isFailedOrCrashed() const { return m_value == failed || m_value == crashed; }
    bool isStartingOrStopping() const { return m_value == starting || m_value == stopping; }

    // Stored as its raw string alone; any other string fails.
    static ProcessState fromJson(const QJsonValue &value);
    QJsonValue toJson() const;

private:
    Value m_value;
};

EnumNames<ProcessState::Value> enumNames(ProcessState::Value);

} // namespace bramblet
