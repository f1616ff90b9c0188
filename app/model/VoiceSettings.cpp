/*
 * Turns the voice settings into JSON and back, one key per field. The transcription method and the
 * corrections are nested records that convert themselves.
 */
#include "model/VoiceSettings.h"

#include "model/Json.h"

namespace bramblet {

VoiceSettings VoiceSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    VoiceSettings s;
    s.whisperMethod = r.optionalRecord("whisperMethod", &WhisperMethod::fromJson);
    s.localWhisperPath = r.optionalString("localWhisperPath");
    s.localWhisperModelPath = r.optionalString("localWhisperModelPath");
    // This fallback and the ones below repeat the member initialisers in the header; the two must
    // change together, or a profile without the key would load differently from a fresh one.
    s.maxRetries = r.int64("maxRetries", 2);
    s.requestTimeoutSeconds = r.int64("requestTimeoutSeconds", 30);
    s.saveFailedTranscriptions = r.boolean("saveFailedTranscriptions", true);
    s.syncTranscriptions = r.boolean("syncTranscriptions", false);
    s.transcriptionRetentionDays = r.optionalInt64("transcriptionRetentionDays");
    s.audioRetentionDays = r.optionalInt64("audioRetentionDays");
    s.apiBaseAddress = r.optionalString("apiBaseAddress");
    // A profile without corrections gets the built-in ones, as a default-constructed group does.
    s.corrections = r.record("corrections", &DictationCorrections::fromJson, DictationCorrections::builtIn());
    return s;
}

QJsonObject VoiceSettings::toJson() const
{
    json::Writer w;
    // Left out while no method is chosen, so that "not chosen yet" stays distinct from the stored
    // choice "none" after a reload.
    if (whisperMethod)
        w.set("whisperMethod", whisperMethod->toJson());
    return w.set("localWhisperPath", localWhisperPath)
        .set("localWhisperModelPath", localWhisperModelPath)
        .set("maxRetries", maxRetries)
        .set("requestTimeoutSeconds", requestTimeoutSeconds)
        .set("saveFailedTranscriptions", saveFailedTranscriptions)
        .set("syncTranscriptions", syncTranscriptions)
        .set("transcriptionRetentionDays", transcriptionRetentionDays)
        .set("audioRetentionDays", audioRetentionDays)
        .set("apiBaseAddress", apiBaseAddress)
        .set("corrections", corrections.toJson());
}

} // namespace bramblet
