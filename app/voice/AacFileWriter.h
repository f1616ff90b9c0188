#pragma once

// Writes a dictation's archive: 16 kHz mono float samples in, AAC in an .m4a file out, through
// FFmpeg's own AAC encoder. Samples are written as they come (every 50 ms drain); the file is
// complete only after finish(), which flushes the encoder and writes the index. A writer that is
// destroyed unfinished still finishes its file.

#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace bramblet {

class AacFileWriter {
public:
    AacFileWriter();
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // None on success; otherwise why the file could not be created.
    std::optional<QString> open(const QString &path);
    bool isOpen() const;
    // False when the encoder refused; the samples are dropped, the file stays usable.
    bool write(const QVector<float> &samples);
    void finish();
    qint64 samplesWritten() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The program route's input: 16-bit little-endian PCM WAV at 16 kHz, one channel, written whole
// through a temporary file so that a half-written file never carries the final name.
std::optional<QString> writeWav16(const QString &path, const QVector<float> &samples, int sampleRate = 16000);

} // namespace bramblet
