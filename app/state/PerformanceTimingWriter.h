#pragma once

// The timing lines of a profiling run: one compact JSON object per line in the run's
// "events.jsonl", appended through the profiler's own line writer, which opens, writes and closes
// the file each time so no handle stays open between events. A view switch, a workspace switch and
// the board each time themselves here.

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace bramblet {

class PerformanceTimingWriter {
public:
    struct TimingEvent {
        QDateTime timestamp;
        QString runId;
        QString eventType;
        qint64 durationMs = 0;
        std::optional<bool> success;
        QMap<QString, QString> metadata;
        // Whole seconds in UTC with "Z"; no "success" key when it is absent.
        QJsonObject toJson() const;
    };

    // Creates the folder and the file when missing, then appends the event and one line feed.
    // Throws the profiler's error on the first failure.
    static void appendTimingEvent(const TimingEvent &event, const QString &filePath);
    // metrics/perf/runs/<run>/events.jsonl under the profile folder.
    static QString eventsFilePath(const QString &configFolder, const QString &runId);
    // Writes the event of the active run; nothing while the profiler is off or has no run. A
    // failed write is only reported on standard output.
    static void recordTiming(const QString &configFolder, bool enabled, const std::optional<QString> &runId,
                             const QString &eventType, qint64 durationMs, std::optional<bool> success,
                             const QMap<QString, QString> &metadata,
                             const QDateTime &now = QDateTime::currentDateTimeUtc());
};

} // namespace bramblet
