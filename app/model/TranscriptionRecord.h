#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One dictation in the voice history (transcriptions.json).
struct TranscriptionRecord {
    QUuid id;
    QDateTime timestamp;
    QString transcription;
    std::optional<QUuid> projectId;
    std::optional<QString> projectName;
    std::optional<QUuid> agentSessionId;
    double recordingDuration = 0;  // seconds
    double processingDuration = 0; // seconds
    bool success = false;
    std::optional<QString> errorMessage;
    std::optional<QString> audioFilePath;
    bool isPending = false;
    std::optional<double> estimatedCost; // US dollars
    qint64 wordCount = 0;

    // Every non-optional key is required.
    static TranscriptionRecord fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const TranscriptionRecord &) const = default;
};

} // namespace bramblet
