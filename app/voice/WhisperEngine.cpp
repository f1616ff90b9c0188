/*
 * Loads one speech model at a time, runs samples through it and lets a large one go when idle. A
 * load puts a ticket in m_loading that callers asking for the same path wait on; runLoad settles
 * it and changes the load state only while m_loading still holds that ticket, so a release or a
 * newer load makes the older one fail for its waiters. transcribe needs a finished load and raises
 * m_busy, which holds off the idle release. Whole recordings are decoded and cut on another
 * thread, then handed over piece by piece.
 */
#include "voice/WhisperEngine.h"

#include "model/Log.h"
#include "voice/AudioConditioner.h"
#include "voice/LocalWhisperService.h"
#include "voice/PieceTranscription.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <variant>

namespace bramblet {

SharedOutcome::SharedOutcome()
{
    m_promise.start();
    m_future = m_promise.future();
}

void SharedOutcome::succeed()
{
    if (m_settled)
        return;
    m_settled = true;
    m_promise.finish();
}

// The first outcome stands and later calls change nothing. The error is stored before finish,
// because a resumed waiter reads m_error.
void SharedOutcome::fail(std::exception_ptr error)
{
    if (m_settled)
        return;
    m_error = std::move(error);
    m_settled = true;
    m_promise.finish();
}

// m_error is read after the suspension, so the waiter must keep this object alive; load does so
// with its own shared_ptr.
QCoro::Task<> SharedOutcome::wait()
{
    if (!m_settled) {
        QFuture<void> future = m_future;
        co_await future;
    }
    if (m_error)
        std::rethrow_exception(m_error);
}

WhisperEngine::WhisperEngine(QObject *parent)
    : QObject(parent)
    , m_context(QStringLiteral("dev.bramblet.whisper"), this)
{
    m_idleRelease.setSingleShot(true);
    connect(&m_idleRelease, &QTimer::timeout, this, [this] {
        // The countdown was armed for m_idlePath, so it must not release a model loaded since
        // then.
        if (m_busy > 0 || !m_loadedModelPath || m_loadedModelPath != m_idlePath)
            return;
        log(u"WhisperEngine", QStringLiteral("No transcription for %1 minutes").arg(idleDelaySeconds / 60));
        releaseModel();
    });
}

// None also when a configured executable is to do the work instead. A configured model file that
// is not usable falls through to findModel.
std::optional<QString> WhisperEngine::preferredModelPath(const VoiceSettings &voice)
{
    if (voice.whisperMethod != WhisperMethod::local)
        return std::nullopt;
    if (voice.localWhisperPath && !voice.localWhisperPath->isEmpty() &&
        LocalWhisperService::isExecutableFile(*voice.localWhisperPath))
        return std::nullopt;
    if (voice.localWhisperModelPath && LocalWhisperService::isUsableModelFile(*voice.localWhisperModelPath))
        return voice.localWhisperModelPath;
    return LocalWhisperService::findModel(std::nullopt);
}

QCoro::Task<> WhisperEngine::load(QString path)
{
    // Stopped even if the model is already loaded, so that it does not go just before use; endUse
    // or the end of a transcription arms it again.
    m_idleRelease.stop();
    if (m_loadedModelPath == path)
        co_return;
    if (m_loading && m_loadingPath == path) {
        const std::shared_ptr<SharedOutcome> shared = m_loading;
        co_await shared->wait();
        co_return;
    }
    auto ticket = std::make_shared<SharedOutcome>();
    // Set before runLoad is called, since a QCoro task starts at once and later compares its
    // ticket with m_loading. While the loaded path is empty, transcribe throws notLoaded.
    m_loading = ticket;
    m_loadingPath = path;
    m_loadedModelPath.reset();
    QCoro::connect(runLoad(ticket, path), this, [] {});
    co_await ticket->wait();
}

QCoro::Task<> WhisperEngine::runLoad(std::shared_ptr<SharedOutcome> ticket, QString path)
{
    QPointer<WhisperEngine> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    std::exception_ptr error;
    try {
        co_await m_context.load(path);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        ticket->fail(std::make_exception_ptr(CancellationError()));
        co_return;
    }
    // If B is requested while A loads, m_loading holds B's ticket when A ends: A's waiters get an
    // error and B's fields stay untouched.
    const bool current = m_loading == ticket;
    if (error) {
        if (current) {
            m_loading.reset();
            m_loadingPath.reset();
        }
        ticket->fail(error);
        co_return;
    }
    if (!current) {
        // Released or replaced while it loaded.
        ticket->fail(std::make_exception_ptr(CancellationError()));
        co_return;
    }
    m_loading.reset();
    m_loadingPath.reset();
    m_loadedModelPath = path;
    log(u"WhisperEngine",
        QStringLiteral("Loaded %1 in %2s (GPU: false)")
            .arg(QFileInfo(path).fileName(), QString::number(double(elapsed.elapsed()) / 1000.0, 'f', 2)));
    emit modelChanged();
    ticket->succeed();
}

void WhisperEngine::releaseModel()
{
    m_idleRelease.stop();
    // Dropping the ticket makes a load in progress fail for its waiters; the flag remembers it,
    // because that model has to be freed too.
    const bool wasLoading = m_loading != nullptr;
    m_loading.reset();
    m_loadingPath.reset();
    if (!m_loadedModelPath && !wasLoading)
        return;
    // The stop first, so a running transcription ends at its next check; the free is queued
    // behind it in the worker.
    m_context.cancel();
    m_context.free();
    log(u"WhisperEngine",
        QStringLiteral("Released %1")
            .arg(m_loadedModelPath ? QFileInfo(*m_loadedModelPath).fileName() : QStringLiteral("the model loading")));
    m_loadedModelPath.reset();
    emit modelChanged();
}

void WhisperEngine::applyVoiceSettings(const VoiceSettings &voice)
{
    if (m_busy > 0) {
        m_settingsToCheck = voice;
        return;
    }
    m_settingsToCheck.reset();
    // A model still loading counts as current, so a settings change can release it as well.
    const std::optional<QString> current = m_loadedModelPath ? m_loadedModelPath : m_loadingPath;
    if (!current)
        return;
    const std::optional<QString> wanted = preferredModelPath(voice);
    if (!wanted || *wanted != *current)
        releaseModel();
}

void WhisperEngine::beginUse()
{
    ++m_busy;
    m_idleRelease.stop();
}

void WhisperEngine::endUse()
{
    m_busy = std::max(0, m_busy - 1);
    if (m_busy == 0 && m_settingsToCheck)
        applyVoiceSettings(*m_settingsToCheck);
    scheduleIdleRelease();
}

void WhisperEngine::scheduleIdleRelease()
{
    m_idleRelease.stop();
    if (m_busy > 0 || !m_loadedModelPath)
        return;
    // A file that no longer exists has size 0 here and does not arm the timer.
    if (QFileInfo(*m_loadedModelPath).size() < idleReleaseMinimumBytes)
        return;
    m_idlePath = m_loadedModelPath;
    m_idleRelease.start(m_idleDelayMs);
}

QString WhisperEngine::cleanedText(const QString &raw)
{
    QString text = raw;
    text.remove(QStringLiteral("[BLANK_AUDIO]"));
    text = text.trimmed();
    // Letters and digits of any script count: "[BLANK_AUDIO] ..." leaves "..." and becomes empty,
    // while "5." stays.
    static const QRegularExpression letterOrDigit(QStringLiteral(R"([\p{L}\p{N}])"));
    if (!text.contains(letterOrDigit))
        return {};
    return text;
}

QCoro::Task<QString> WhisperEngine::transcribe(QVector<float> samples, std::optional<QString> prompt)
{
    if (!m_loadedModelPath)
        throw WhisperContext::ContextError::notLoaded();
    QPointer<WhisperEngine> self(this);
    // The countdown may already be running; its handler does nothing while m_busy is above 0.
    ++m_busy;
    // Pads with silence to one second at 16 kHz: 4000 samples get 12000 zeros appended.
    if (samples.size() < shortestPieceSamples)
        samples.resize(shortestPieceSamples, 0.0f);
    const std::optional<QString> language = LocalWhisperService::isMultilingualModel(*m_loadedModelPath)
        ? std::nullopt
        : std::optional<QString>(QStringLiteral("en"));
    QString raw;
    std::exception_ptr error;
    try {
        raw = co_await m_context.run(std::move(samples), language, std::move(prompt));
    } catch (...) {
        error = std::current_exception();
    }
    // The engine may be destroyed during the wait, so its members are touched only behind this
    // check, after success and failure alike.
    if (self) {
        m_busy = std::max(0, m_busy - 1);
        scheduleIdleRelease();
    }
    if (error)
        std::rethrow_exception(error);
    co_return cleanedText(raw);
}

QList<SpeechSegmenter::Piece> WhisperEngine::splitIntoPieces(const QVector<float> &samples)
{
    SpeechSegmenter segmenter;
    QList<SpeechSegmenter::Piece> pieces;
    // mid shortens the last block: 2000 samples go in as 800, 800 and 400. finish then yields the
    // piece still open at the end, if there is one.
    for (qsizetype at = 0; at < samples.size(); at += fileBlockSamples)
        pieces.append(segmenter.feed(samples.mid(at, fileBlockSamples)));
    if (auto last = segmenter.finish())
        pieces.append(std::move(*last));
    return pieces;
}

QCoro::Task<QString> WhisperEngine::transcribeFile(QString path, DictationCorrections corrections)
{
    using Cut = std::variant<QList<SpeechSegmenter::Piece>, AudioConditionerError>;
    // Decoding and cutting stay off the GUI thread.
    QFuture<Cut> cutting = QtConcurrent::run([path]() -> Cut {
        try {
            return splitIntoPieces(AudioConditioner::samples(path).samples);
        } catch (const AudioConditionerError &error) {
            // QtConcurrent turns an exception not derived from QException into
            // QUnhandledException, so the error travels as a value and is thrown again after the
            // wait.
            return error;
        }
    });
    co_await cutting;
    Cut cut = cutting.result();
    if (auto *error = std::get_if<AudioConditionerError>(&cut))
        throw *error;
    auto pieces = std::make_shared<PieceTranscription>(this, std::move(corrections), nullptr);
    for (const SpeechSegmenter::Piece &piece : std::get<QList<SpeechSegmenter::Piece>>(cut))
        pieces->add(piece.samples, piece.start, piece.end);
    QString text = co_await pieces->finish();
    co_return text;
}

} // namespace bramblet
