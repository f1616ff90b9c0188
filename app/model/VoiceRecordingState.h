/*
 * Holds one of four dictation states in a variant, so data such as a start time or an error
 * message exists only in the state it belongs to. The converting constructors let a state be
 * assigned directly, and readers ask for the state before using its data.
 */
#pragma once

#include <QDateTime>
#include <QString>

#include <variant>

namespace bramblet {

// The dictation state the voice input manager publishes; not stored.
class VoiceRecordingState {
public:
    struct Idle {
        bool operator==(const Idle &) const = default;
    };
    struct Recording {
        QDateTime startedAt;
        bool operator==(const Recording &) const = default;
    };
    struct Transcribing {
        bool operator==(const Transcribing &) const = default;
    };
    struct Error {
        QString message;
        bool operator==(const Error &) const = default;
    };

    VoiceRecordingState() = default;
    VoiceRecordingState(Idle v)
        : m_value(v)
    {}
    VoiceRecordingState(Recording v)
        : m_value(std::move(v))
    {}
    VoiceRecordingState(Transcribing v)
        : m_value(v)
    {}
    VoiceRecordingState(Error v)
        : m_value(std::move(v))
    {}

    bool isIdle() const { return std::holds_alternative<Idle>(m_value); }
    // Null unless recording. The pointer leads into this object, so assigning another state makes
    // it dangle.
    const Recording *asRecording() const { return std::get_if<Recording>(&m_value); }
    bool isTranscribing() const { return std::holds_alternative<Transcribing>(m_value); }
    const Error *asError() const { return std::get_if<Error>(&m_value); }

    bool operator==(const VoiceRecordingState &) const = default;

private:
    // Idle comes first because a default-constructed variant takes its first alternative.
    std::variant<Idle, Recording, Transcribing, Error> m_value;
};

} // namespace bramblet
