#pragma once

#include <QJsonObject>
#include <QStringList>

namespace bramblet {

// Limits of job runs, job notifications and extra code-file patterns (settings key "jobs").
struct JobSettings {
    qint64 maxConcurrentRuns = 2; // clamped to 1...4
    bool notificationsEnabled = true;
    QStringList codeFilePatterns;    // the user's own, added to the built-in ones
    qint64 dailyAutomaticLimit = 50; // clamped to 1...200

    static const QStringList &builtInCodeFilePatterns();
    // Built-in patterns then the user's, trimmed, without empty entries and repeats.
    QStringList effectiveCodeFilePatterns() const;

    static JobSettings fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobSettings &) const = default;
};

} // namespace bramblet
