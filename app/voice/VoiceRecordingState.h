#pragma once

// The dictation state the microphone control shows: idle, recording since a moment, transcribing,
// or the last attempt's failure (which the next toggle starts afresh from, as from idle).

#include <QDateTime>
#include <QString>

namespace bramblet {

struct VoiceRecordingState {
    enum class Kind { idle, recording, transcribing, error };
    Kind kind = Kind::idle;
    QDateTime startedAt; // recording
    QString message;     // error

    static VoiceRecordingState idle() { return {}; }
    static VoiceRecordingState recording(const QDateTime &at) { return {Kind::recording, at, {}}; }
    static VoiceRecordingState transcribing() { return {Kind::transcribing, {}, {}}; }
    static VoiceRecordingState error(const QString &message) { return {Kind::error, {}, message}; }

    // "idle", "recording(2026-...)", "transcribing", "error(...)", for log lines.
    QString text() const;
    bool operator==(const VoiceRecordingState &) const = default;
};

} // namespace bramblet
