#pragma once

#include "model/DictationCorrections.h"
#include "model/WhisperMethod.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet {

// Voice input (settings key "voice"). No value is clamped.
struct VoiceSettings {
    std::optional<WhisperMethod> whisperMethod; // absent until the user chooses
    std::optional<QString> localWhisperPath;
    std::optional<QString> localWhisperModelPath;
    qint64 maxRetries = 2;
    qint64 requestTimeoutSeconds = 30;
    bool saveFailedTranscriptions = true;
    bool syncTranscriptions = false;
    std::optional<qint64> transcriptionRetentionDays;
    std::optional<qint64> audioRetentionDays;
    // The cloud service's address ("https://host[:port]"); none: the vendor's own.
    std::optional<QString> apiBaseAddress;
    DictationCorrections corrections = DictationCorrections::builtIn();

    // The default group, with the built-in corrections (one id per run).
    static VoiceSettings makeDefault() { return {}; }

    static VoiceSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const VoiceSettings &) const = default;
};

} // namespace bramblet
