/*
 * Keeps running totals of dictation attempts and breaks the successful ones down by month and by
 * project. A record enters through add, which updates the totals and passes successes on to
 * addBreakdowns. That finds the month through a per-thread cache and the project through its id.
 * The JSON functions store the totals and both maps.
 */
#include "model/VoiceStats.h"

#include "model/Json.h"

namespace bramblet {

VoiceStats::MonthlyVoiceStat VoiceStats::MonthlyVoiceStat::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    // The values fill the struct by position, so their order must match the field declarations:
    // records, cost, words, recording time.
    return {r.int64("records"), r.number("costUSD"), r.int64("wordCount"), r.number("recordingTime")};
}

QJsonObject VoiceStats::MonthlyVoiceStat::toJson() const
{
    return json::Writer()
        .set("records", records)
        .set("costUSD", costUSD)
        .set("wordCount", wordCount)
        .set("recordingTime", recordingTime);
}

VoiceStats::ProjectVoiceStat VoiceStats::ProjectVoiceStat::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    // Also filled by position, with the name first and no recording time.
    return {r.string("projectName"), r.int64("records"), r.number("costUSD"), r.int64("wordCount")};
}

QJsonObject VoiceStats::ProjectVoiceStat::toJson() const
{
    return json::Writer()
        .set("projectName", projectName)
        .set("records", records)
        .set("costUSD", costUSD)
        .set("wordCount", wordCount);
}

// Keeps totalRecords equal to successfulRecords plus failedRecords. A failed attempt still adds
// its recording and processing time, so dividing those times by successfulRecords would not give
// an average per success.
void VoiceStats::add(const TranscriptionRecord &record, const QTimeZone &zone)
{
    totalRecords += 1;
    totalRecordingTime += record.recordingDuration;
    totalProcessingTime += record.processingDuration;
    if (!record.success) {
        failedRecords += 1;
        return;
    }
    successfulRecords += 1;
    totalWordCount += record.wordCount;
    // A record without an estimate counts as free here and in both breakdowns.
    totalCostUSD += record.estimatedCost.value_or(0.0);
    addBreakdowns(record, zone);
}

QString VoiceStats::monthKey(const QDate &day)
{
    return QString::asprintf("%04d-%02d", day.year(), day.month());
}

namespace {

// The month a moment falls in, in a zone: working it out through the zone's rules costs far more
// than the rest of counting a record, and a history's records come month by month, so the last
// month's span is kept (per thread) and a moment inside it takes its key at once.
struct VoiceMonthSpan {
    QByteArray zone;
    qint64 startMs = 0;
    qint64 endMs = 0; // exclusive
    QString key;
};

// Returns a reference to the thread's cached key, which the next call on the same thread may
// overwrite; use or copy it at once.
const QString &voiceMonthKey(const QDateTime &moment, const QTimeZone &zone)
{
    thread_local VoiceMonthSpan span;
    const qint64 ms = moment.toMSecsSinceEpoch();
    // The zone has to match too, since one moment can fall in two months: 23:30 UTC on 31 March
    // 2025 is already 1 April in Berlin. The initial span, 0 to 0, matches nothing, so the first
    // call works the month out.
    if (ms >= span.startMs && ms < span.endMs && span.zone == zone.id())
        return span.key;
    const QDate day = moment.toTimeZone(zone).date();
    // For a moment on 15 March the span runs from 1 March 00:00 up to, but not including, 1 April
    // 00:00, both in the given zone.
    const QDateTime start(QDate(day.year(), day.month(), 1), QTime(0, 0), zone);
    span.zone = zone.id();
    span.startMs = start.toMSecsSinceEpoch();
    span.endMs = start.addMonths(1).toMSecsSinceEpoch();
    span.key = VoiceStats::monthKey(day);
    // Equal bounds make the span empty, so the next call works its month out afresh instead of
    // reusing this key.
    if (ms < span.startMs || ms >= span.endMs) {
        // A month start the zone skips (a change of offset at midnight): this moment's key, uncached.
        span.endMs = span.startMs;
    }
    return span.key;
}

} // namespace

// Does not look at record.success; add calls it for successes only, and another caller must do the
// same. The totals are left alone, so calling this after add would count the record twice in the
// breakdowns.
void VoiceStats::addBreakdowns(const TranscriptionRecord &record, const QTimeZone &zone)
{
    // A month not seen before starts as a zeroed entry.
    MonthlyVoiceStat &m = monthlyStats[voiceMonthKey(record.timestamp, zone)];
    m.records += 1;
    m.wordCount += record.wordCount;
    m.costUSD += record.estimatedCost.value_or(0.0);
    m.recordingTime += record.recordingDuration;
    // Without both an id and a name the record counts for its month only, so the project counts
    // can sum to less than the monthly ones.
    if (!record.projectId || !record.projectName) {
        return;
    }
    const QString key = json::uuidText(*record.projectId);
    auto it = projectBreakdown.find(key);
    if (it == projectBreakdown.end()) {
        // The name is set only on insertion: if a project is renamed after its first record, later
        // records add to the same entry under the old name.
        it = projectBreakdown.insert(key, ProjectVoiceStat{*record.projectName, 0, 0, 0});
    }
    it->records += 1;
    it->costUSD += record.estimatedCost.value_or(0.0);
    it->wordCount += record.wordCount;
}

VoiceStats VoiceStats::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    VoiceStats s;
    s.totalRecords = r.int64("totalRecords");
    s.successfulRecords = r.int64("successfulRecords");
    s.failedRecords = r.int64("failedRecords");
    s.totalRecordingTime = r.number("totalRecordingTime");
    s.totalProcessingTime = r.number("totalProcessingTime");
    s.totalCostUSD = r.number("totalCostUSD");
    s.totalWordCount = r.int64("totalWordCount");
    // Both results are dropped; these calls serve the rule that the two keys must be present, and
    // the maps are read just below.
    r.object("monthlyStats");
    r.object("projectBreakdown");
    s.monthlyStats = r.stringMap("monthlyStats", &MonthlyVoiceStat::fromJson);
    s.projectBreakdown = r.stringMap("projectBreakdown", &ProjectVoiceStat::fromJson);
    return s;
}

QJsonObject VoiceStats::toJson() const
{
    return json::Writer()
        .set("totalRecords", totalRecords)
        .set("successfulRecords", successfulRecords)
        .set("failedRecords", failedRecords)
        .set("totalRecordingTime", totalRecordingTime)
        .set("totalProcessingTime", totalProcessingTime)
        .set("totalCostUSD", totalCostUSD)
        .set("totalWordCount", totalWordCount)
        .stringMap("monthlyStats", monthlyStats, &MonthlyVoiceStat::toJson)
        .stringMap("projectBreakdown", projectBreakdown, &ProjectVoiceStat::toJson);
}

} // namespace bramblet
