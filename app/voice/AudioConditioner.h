#pragma once

// Turns a recording file (normally a dictation's .m4a) into what the speech engine reads: 32-bit
// float samples at 16 kHz, one channel, at least one second long (padded with silence), with the
// file's own duration. Decoded with FFmpeg and resampled with libswresample, in blocks, so memory
// stays one block besides the result. Stateless; callers run it off the GUI thread.

#include "model/Error.h"

#include <QString>
#include <QVector>

namespace bramblet {

class AudioConditionerError : public Error {
public:
    enum class Kind { fileMissing, fileEmpty, unreadable, conversionFailed };
    AudioConditionerError(Kind kind, QString description);
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("AudioConditionerError"); }
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
};

class AudioConditioner {
public:
    struct Result {
        QVector<float> samples; // 16 kHz mono
        double duration = 0;    // seconds, of the file as recorded
    };
    static constexpr int sampleRate = 16000;

    // Throws AudioConditionerError.
    static Result samples(const QString &path);
};

} // namespace bramblet
