#pragma once

#include "model/TranscriptionRecord.h"

#include <QDate>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTimeZone>

namespace bramblet {

// Running totals of voice input (stats.json).
struct VoiceStats {
    struct MonthlyVoiceStat {
        qint64 records = 0;
        double costUSD = 0;
        qint64 wordCount = 0;
        double recordingTime = 0;

        static MonthlyVoiceStat fromJson(const QJsonValue &value);
        QJsonObject toJson() const;
        bool operator==(const MonthlyVoiceStat &) const = default;
    };
    struct ProjectVoiceStat {
        QString projectName; // as recorded with the project's first successful record
        qint64 records = 0;
        double costUSD = 0;
        qint64 wordCount = 0;

        static ProjectVoiceStat fromJson(const QJsonValue &value);
        QJsonObject toJson() const;
        bool operator==(const ProjectVoiceStat &) const = default;
    };

    qint64 totalRecords = 0;
    qint64 successfulRecords = 0;
    qint64 failedRecords = 0;
    double totalRecordingTime = 0;
    double totalProcessingTime = 0;
    double totalCostUSD = 0;
    qint64 totalWordCount = 0;
    QMap<QString, MonthlyVoiceStat> monthlyStats;     // "yyyy-MM"
    QMap<QString, ProjectVoiceStat> projectBreakdown; // upper-case project UUID

    // Counts one attempt; only a successful one adds words, cost and breakdowns.
    void add(const TranscriptionRecord &record, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Adds a successful record to the month and project breakdowns only.
    void addBreakdowns(const TranscriptionRecord &record, const QTimeZone &zone = QTimeZone::systemTimeZone());

    // The key of a month in `monthlyStats`: "2025-03", ASCII digits whatever the locale, since the
    // file is stored and synced.
    static QString monthKey(const QDate &day);

    // All nine keys required.
    static VoiceStats fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const VoiceStats &) const = default;
};

} // namespace bramblet
