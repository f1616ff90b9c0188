/*
 * Turns one timing measurement into a JSON object and appends it as a line to the event file of
 * its run. recordTiming() checks that a run exists, builds the event and its path, and hands both
 * to appendTimingEvent(), which lets errors through to a direct caller. Nothing is kept between
 * calls.
 */
#include "state/PerformanceTimingWriter.h"

#include "metrics/PerformanceProfiler.h"
#include "model/Error.h"
#include "model/Log.h"

namespace bramblet {

QJsonObject PerformanceTimingWriter::TimingEvent::toJson() const
{
    QJsonObject details;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        // Nested under a key of its own, so an entry named "runId" cannot overwrite the event's
        // field.
        details.insert(it.key(), it.value());
    }
    QJsonObject object{
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("runId"), runId},
        {QStringLiteral("eventType"), eventType},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("metadata"), details},
    };
    // Tests whether a result is present, not its value: a stored false still writes "success":
    // false.
    if (success) {
        object.insert(QStringLiteral("success"), *success);
    }
    return object;
}

void PerformanceTimingWriter::appendTimingEvent(const TimingEvent &event, const QString &filePath)
{
    PerformanceProfiler::appendJsonLine(event.toJson(), filePath);
}

QString PerformanceTimingWriter::eventsFilePath(const QString &configFolder, const QString &runId)
{
    return configFolder + QStringLiteral("/metrics/perf/runs/") + runId + QStringLiteral("/events.jsonl");
}

void PerformanceTimingWriter::recordTiming(const QString &configFolder, bool enabled,
                                           const std::optional<QString> &runId, const QString &eventType,
                                           qint64 durationMs, std::optional<bool> success,
                                           const QMap<QString, QString> &metadata, const QDateTime &now)
{
    // The run id is dereferenced below, so this check has to come first.
    if (!enabled || !runId) {
        return;
    }
    const TimingEvent event{now, *runId, eventType, durationMs, success, metadata};
    try {
        appendTimingEvent(event, eventsFilePath(configFolder, *runId));
    } catch (const Error &error) {
        log(u"PerformanceProfiler", QStringLiteral("recordTiming failed: ") + error.description());
    }
}

} // namespace bramblet
