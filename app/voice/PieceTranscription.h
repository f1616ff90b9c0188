#pragma once

// Transcribes the pieces of one recording one after another while the recording still runs, each
// piece prompted with the correction terms and the text recognised so far, and joins the results
// when the recording ends. Pieces wait for the model load they were given (it runs while the
// person speaks); the first failure stops every later piece and is what finish() reports. A piece
// that outlives its transcription does nothing. GUI thread.

#include "model/DictationCorrections.h"

#include <QPointer>
#include <QStringList>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

namespace bramblet {

class SharedOutcome;
class WhisperEngine;

class PieceTranscription : public std::enable_shared_from_this<PieceTranscription> {
public:
    PieceTranscription(WhisperEngine *engine, DictationCorrections corrections, std::shared_ptr<SharedOutcome> ready);

    // Queues the piece and returns at once.
    void add(QVector<float> samples, double start, double end);
    // Waits for every queued piece: their texts joined with single spaces, or the first failure.
    QCoro::Task<QString> finish();

    int count() const { return m_count; }
    const QStringList &texts() const { return m_texts; }

private:
    static QCoro::Task<> runPiece(std::weak_ptr<PieceTranscription> owner, std::shared_ptr<SharedOutcome> previous,
                                  std::shared_ptr<SharedOutcome> done, QVector<float> samples, double start, double end,
                                  int number);

    QPointer<WhisperEngine> m_engine;
    DictationCorrections m_corrections;
    std::shared_ptr<SharedOutcome> m_ready;
    std::shared_ptr<SharedOutcome> m_last;
    QStringList m_texts;
    std::exception_ptr m_failure;
    int m_count = 0;
};

} // namespace bramblet
