#pragma once

#include "model/EnumText.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace bramblet {

// How recordings are transcribed: on this computer, through the cloud service, or not at all.
class WhisperMethod {
public:
    enum Value : std::uint8_t { local, api, none };

    constexpr WhisperMethod(Value value = none)
        : m_value(value)
    {}
    constexpr operator Value() const { return m_value; }

    // The paragraph under the method on the voice settings page.
    // `engineIncluded`: the in-process engine is installed here, so no program need be chosen.
    QString settingsSummary(bool engineIncluded = true) const;
    // The text under each choice of the transcription method sheet.
    QString explanation(bool engineIncluded = true) const;

    // Stored as the raw string; any other string throws.
    static WhisperMethod fromJson(const QJsonValue &value);
    QJsonValue toJson() const;

private:
    Value m_value;
};

EnumNames<WhisperMethod::Value> enumNames(WhisperMethod::Value);

} // namespace bramblet
