/*
 * Maps a dictation record to and from JSON with the same fourteen keys in both directions, so a
 * new field needs a line in fromJson and one in toJson.
 */
#include "model/TranscriptionRecord.h"

#include "model/Json.h"

namespace bramblet {

// The defaults in the struct don't stand in for missing keys: success and wordCount, for example,
// are read without a fallback. A field added later therefore needs an optional read or a default
// value here, or records stored before it can no longer be read.
TranscriptionRecord TranscriptionRecord::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    TranscriptionRecord t;
    t.id = r.uuid("id");
    t.timestamp = r.date("timestamp");
    t.transcription = r.string("transcription");
    t.projectId = r.optionalUuid("projectId");
    t.projectName = r.optionalString("projectName");
    t.agentSessionId = r.optionalUuid("agentSessionId");
    t.recordingDuration = r.number("recordingDuration");
    t.processingDuration = r.number("processingDuration");
    t.success = r.boolean("success");
    t.errorMessage = r.optionalString("errorMessage");
    t.audioFilePath = r.optionalString("audioFilePath");
    t.isPending = r.boolean("isPending");
    t.estimatedCost = r.optionalNumber("estimatedCost");
    t.wordCount = r.int64("wordCount");
    return t;
}

QJsonObject TranscriptionRecord::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("timestamp", timestamp)
        .set("transcription", transcription)
        .set("projectId", projectId)
        .set("projectName", projectName)
        .set("agentSessionId", agentSessionId)
        .set("recordingDuration", recordingDuration)
        .set("processingDuration", processingDuration)
        .set("success", success)
        .set("errorMessage", errorMessage)
        .set("audioFilePath", audioFilePath)
        .set("isPending", isPending)
        .set("estimatedCost", estimatedCost)
        .set("wordCount", wordCount);
}

} // namespace bramblet
