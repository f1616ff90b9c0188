/*
 * Runs speech pieces through the engine as a chain of coroutines. add() makes each piece's outcome
 * the new tail and hands the old tail to the new piece, which waits for it; finish() therefore
 * only has to wait for the tail. Texts and the first failure gather in the shared object, and a
 * failed transcription is rethrown from finish() rather than from add().
 */
#include "voice/PieceTranscription.h"

#include "model/Log.h"
#include "voice/WhisperEngine.h"

#include <QElapsedTimer>

namespace bramblet {

PieceTranscription::PieceTranscription(WhisperEngine *engine, DictationCorrections corrections,
                                       std::shared_ptr<SharedOutcome> ready)
    : m_engine(engine)
    , m_corrections(std::move(corrections))
    , m_ready(std::move(ready))
{}

void PieceTranscription::add(QVector<float> samples, double start, double end)
{
    ++m_count;
    auto done = std::make_shared<SharedOutcome>();
    std::shared_ptr<SharedOutcome> previous = std::exchange(m_last, done);
    QCoro::Task<> work = runPiece(weak_from_this(), std::move(previous), done, std::move(samples), start, end, m_count);
    if (m_engine)
        QCoro::connect(std::move(work), m_engine.data(), [] {});
    else
        done->succeed();
}

QCoro::Task<> PieceTranscription::runPiece(std::weak_ptr<PieceTranscription> owner,
                                           std::shared_ptr<SharedOutcome> previous, std::shared_ptr<SharedOutcome> done,
                                           QVector<float> samples, double start, double end, int number)
{
    // Strictly in the order added, never two at once.
    if (previous)
        co_await previous->wait();
    // Held from here to the end, so the object cannot vanish during the awaits below. A skipped
    // piece still completes its outcome, or the next piece and finish() would wait for ever.
    std::shared_ptr<PieceTranscription> self = owner.lock();
    if (!self || self->m_failure || !self->m_engine) {
        done->succeed();
        co_return;
    }
    QElapsedTimer took;
    took.start();
    try {
        if (self->m_ready)
            co_await self->m_ready->wait();
        const std::optional<QString> prompt =
            self->m_corrections.promptWithContext(self->m_texts.join(QLatin1Char(' ')));
        const QString text = co_await self->m_engine->transcribe(std::move(samples), prompt);
        log(u"WhisperEngine",
            QStringLiteral("Piece %1 (%2–%3s) took %4s")
                .arg(number)
                .arg(QString::number(start, 'f', 1), QString::number(end, 'f', 1),
                     QString::number(double(took.elapsed()) / 1000.0, 'f', 2)));
        // An empty text would leave a double space in the joined result and in the next prompt.
        if (!text.isEmpty())
            self->m_texts.append(text);
    } catch (...) {
        // Kept, not thrown on, so that done is still completed below.
        self->m_failure = std::current_exception();
    }
    done->succeed();
}

QCoro::Task<QString> PieceTranscription::finish()
{
    if (const std::shared_ptr<SharedOutcome> last = m_last)
        co_await last->wait();
    if (m_failure)
        std::rethrow_exception(m_failure);
    co_return m_texts.join(QLatin1Char(' '));
}

} // namespace bramblet
