/*
 * Takes a dictation from the toggle to the pasted text. m_state guards the flow: idle or error
 * leads to recording, then transcribing, then back to idle or error, and a new recording or retry
 * starts only from idle or error. beginRecording starts either a plain recording or one cut into
 * pieces that are transcribed while the person speaks. stopAndTranscribe collects the text from
 * those pieces or through runRoute, stores a record and delivers the text; retry runs the same
 * route on a stored recording. The rest of the application is reached through m_hooks, each of
 * which may be unset.
 */
#include "voice/VoiceInputManager.h"

#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace bramblet {

namespace {

QString uuidText(const std::optional<QUuid> &id)
{
    return id ? json::uuidText(*id) : QStringLiteral("nil");
}

QString targetText(const std::optional<VoiceTarget> &target)
{
    if (!target)
        return QStringLiteral("nil");
    return QStringLiteral("%1(%2)").arg(target->kind == VoiceTarget::Kind::browser ? QStringLiteral("browser")
                                                                                   : QStringLiteral("agentTerminal"),
                                        uuidText(target->sessionId));
}

// A load whose outcome the pieces share; its failure is theirs, never thrown here.
QCoro::Task<> loadInto(QPointer<WhisperEngine> engine, QString path, std::shared_ptr<SharedOutcome> ready)
{
    try {
        // The engine is held weakly, so it may be gone by the time this runs. Those waiting on the
        // shared outcome then get a cancellation instead of waiting forever.
        if (!engine)
            throw CancellationError();
        co_await engine->load(path);
        ready->succeed();
    } catch (...) {
        ready->fail(std::current_exception());
    }
}

void reportVoiceFailure(CrashFailureOperation operation, const std::exception &error)
{
    CrashReporter::shared().captureFailure(operation, failureInfo(error), CrashLevel::error);
}

} // namespace

QString VoiceRecordingState::text() const
{
    switch (kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::recording:
        return QStringLiteral("recording(%1)").arg(startedAt.toString(Qt::ISODateWithMs));
    case Kind::transcribing:
        return QStringLiteral("transcribing");
    case Kind::error:
        return QStringLiteral("error(%1)").arg(message);
    }
    return {};
}

// The settings and the API key are passed on as functions, not values, so the history and the
// cloud service see changes without being rebuilt. The recordings folder is copied into both the
// history and the recorder, so the names stored by one resolve in the other.
VoiceInputManager::VoiceInputManager(const QString &profileFolder, RecordingFolder recordings,
                                     SpeechRecorder::SourceFactory sources, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_history(profileFolder, recordings, [this] { return settings(); })
    , m_recorder(recordings, std::move(sources))
    , m_apiKey(this)
    , m_cloud([this]() { return m_apiKey.read(); }, this)
    , m_program(this)
{}

VoiceSettings VoiceInputManager::settings() const
{
    return m_hooks.settings ? m_hooks.settings() : VoiceSettings::makeDefault();
}

void VoiceInputManager::setState(VoiceRecordingState state)
{
    // An equal state emits nothing, so listeners are not woken for a repeat.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

QCoro::Task<> VoiceInputManager::load()
{
    m_history.load();
    // The move from disk comes before refresh, which then finds a key that was just moved as well
    // as one that was already in the keyring.
    co_await m_apiKey.migrateFromDisk(m_history.voiceFolder());
    co_await m_apiKey.refresh();
}

// Turns a dictated text into what may be typed into a terminal. For "a\r\n\r\nb" the result is "a
// b" without bracketed paste, as a run of breaks becomes one space, and "a\r\rb" with it, as each
// break is kept. Other control characters vanish without a replacement, so "a\tb" becomes "ab".
QString VoiceInputManager::typedTerminalText(const QString &text, bool bracketedPaste)
{
    QString typed;
    // Each input character yields at most one output character, so this never has to grow.
    typed.reserve(text.size());
    bool lastWasBreak = false;
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Breaks must be tested before the control character filter below: "\r", "\n" and U+0085
        // all lie in the ranges it drops.
        if (u == u'\r' || u == u'\n' || u == 0x2028 || u == 0x2029 || u == 0x85) {
            if (bracketedPaste) {
                // Inside a bracketed paste a break is text; "\r\n" is one break.
                if (!(u == u'\n' && previous == u'\r'))
                    typed.append(QLatin1Char('\r'));
            } else if (!lastWasBreak) {
                // "\r\n" is one break; a line end never reaches the shell as Return.
                typed.append(QLatin1Char(' '));
            }
            lastWasBreak = true;
            previous = u;
            continue;
        }
        previous = u;
        lastWasBreak = false;
        // Dropping ESC and the range around U+009B also means that the text cannot contain the
        // sequence that ends a bracketed paste.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            continue;
        typed.append(c);
    }
    return typed;
}

// Counts the changes from space to non-space, so leading, trailing and repeated spaces add
// nothing: "  one  two " gives 2. Text written without spaces counts as one word.
qint64 VoiceInputManager::wordCount(const QString &text)
{
    qint64 words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

void VoiceInputManager::toggleRecording(std::optional<QUuid> session, std::optional<QUuid> projectId,
                                        std::optional<QString> projectName, std::optional<VoiceTarget> target)
{
    log(u"VoiceInput",
        QStringLiteral("toggleRecording called, state: %1, sessionId: %2, target: %3")
            .arg(m_state.text(), uuidText(session), targetText(target)));
    switch (m_state.kind) {
    case VoiceRecordingState::Kind::idle:
    case VoiceRecordingState::Kind::error:
        // Starting replaces the remembered session even with none, so a session left from an
        // earlier dictation cannot receive this text.
        m_session = session;
        beginRecording();
        return;
    case VoiceRecordingState::Kind::transcribing:
        log(u"VoiceInput", u"Already transcribing, ignoring toggle");
        return;
    case VoiceRecordingState::Kind::recording:
        // On stopping, a missing session keeps the one noted at the start; a given one moves the
        // delivery there.
        if (session)
            m_session = session;
        // A QCoro task runs at once up to its first wait, so the state is already transcribing
        // when this returns, and a quick second toggle is ignored.
        QCoro::connect(stopAndTranscribe(Stop{projectId, projectName, target}), this, [] {});
        return;
    }
}

// Checks that the chosen method can work before the microphone is opened. Each refusal asks for
// the fitting setup sheet and leaves m_state alone, so the next toggle tries again.
void VoiceInputManager::beginRecording()
{
    const VoiceSettings voice = settings();
    if (!voice.whisperMethod) {
        log(u"VoiceInput", u"No whisper method chosen — showing the setup sheet");
        emit setupSheetRequested();
        return;
    }
    switch (*voice.whisperMethod) {
    case WhisperMethod::api:
        // Uses the flag rather than reading the keyring, because the answer is needed here without
        // waiting.
        if (!m_apiKey.hasKey()) {
            log(u"VoiceInput", u"No API key — showing setup sheet");
            emit apiKeySetupRequested();
            return;
        }
        break;
    case WhisperMethod::none:
        log(u"VoiceInput", u"Voice input disabled — showing the setup sheet");
        emit setupSheetRequested();
        return;
    case WhisperMethod::local:
        if (!LocalWhisperService::isLocalTranscriptionAvailable(voice)) {
            log(u"VoiceInput", u"Local whisper program or speech model not found — showing the setup sheet");
            emit setupSheetRequested();
            return;
        }
        break;
    }
    // Without a program of its own the local method cuts pieces for the in-process engine.
    std::optional<QString> pieceModel;
    if (*voice.whisperMethod == WhisperMethod::local && WhisperContext::isEngineInstalled())
        pieceModel = WhisperEngine::preferredModelPath(voice);
    try {
        // Without a piece model the recorder writes a plain recording, and the transcription
        // starts only after the stop.
        if (pieceModel)
            startPieceRecording(*pieceModel, voice.corrections);
        else
            m_recorder.startRecording();
    } catch (const std::exception &e) {
        setState(VoiceRecordingState::error(errorDescription(e)));
        log(u"VoiceInput", QStringLiteral("Failed to start recording: %1").arg(errorDescription(e)));
        reportVoiceFailure(CrashFailureOperation::voiceRecording, e);
        return;
    }
    // Set only after the recorder has started, so a failed start goes straight to error and never
    // shows as recording.
    setState(VoiceRecordingState::recording(QDateTime::currentDateTimeUtc()));
    Analytics::shared().track(QStringLiteral("voice_recording_started"));
    if (m_hooks.completeGuideTask)
        m_hooks.completeGuideTask(GuideTask::voiceInput);
    log(u"VoiceInput", u"Recording started");
}

QString VoiceInputManager::startPieceRecording(const QString &modelPath, const DictationCorrections &corrections)
{
    // The model loads while the person speaks; every piece waits for it.
    auto ready = std::make_shared<SharedOutcome>();
    // Not awaited, so recording starts without waiting for the model. A failed load lands in ready
    // and surfaces when the pieces are finished, not here.
    QCoro::connect(loadInto(&m_engine, modelPath, ready), this, [] {});
    auto pieces = std::make_shared<PieceTranscription>(&m_engine, corrections, ready);
    // The callback holds the transcription weakly: the recorder does not keep it alive, and a
    // piece that arrives after it is gone is ignored.
    const QString path = m_recorder.startRecordingInPieces(
        [weak = std::weak_ptr<PieceTranscription>(pieces)](const SpeechSegmenter::Piece &piece) {
            if (const auto alive = weak.lock())
                alive->add(piece.samples, piece.start, piece.end);
        });
    // Comes after the start, which can throw: a failed start then leaves no engine use open and no
    // m_library behind. stopAndTranscribe ends this use once the pieces are finished.
    m_engine.beginUse();
    m_library = LibraryRecording{pieces};
    return path;
}

QCoro::Task<QString> VoiceInputManager::transcribeWithEngine(QString audio, VoiceSettings voice, WhisperEngine &engine)
{
    std::optional<QString> model;
    // A chosen model file that is not usable is passed over in favour of one that findModel finds,
    // rather than failing the transcription.
    if (voice.localWhisperModelPath && LocalWhisperService::isUsableModelFile(*voice.localWhisperModelPath))
        model = voice.localWhisperModelPath;
    else
        model = LocalWhisperService::findModel(std::nullopt);
    if (!model)
        throw LocalWhisperError::modelNotFound();
    // The engine can be destroyed while this coroutine waits; the guard turns null then, and
    // endUse is skipped.
    QPointer<WhisperEngine> guard(&engine);
    engine.beginUse();
    QString text;
    std::exception_ptr error;
    try {
        co_await engine.load(*model);
        text = co_await engine.transcribeFile(audio, voice.corrections);
        if (text.isEmpty())
            throw LocalWhisperError::emptyOutput();
    } catch (...) {
        // The exception is kept for later, so that endUse balances beginUse on failure as well as
        // on success.
        error = std::current_exception();
    }
    if (guard)
        engine.endUse();
    if (error)
        std::rethrow_exception(error);
    co_return text;
}

// Picks the way to transcribe a whole file. An unset method counts as cloud, and a local method
// without an executable program of its own falls to the in-process engine. It never returns
// pieces: stopAndTranscribe sets that route itself when a piece recording was running.
VoiceInputManager::Route VoiceInputManager::routeFor(const VoiceSettings &voice)
{
    if (!voice.whisperMethod || *voice.whisperMethod == WhisperMethod::api)
        return {Route::Kind::cloud};
    if (*voice.whisperMethod == WhisperMethod::none)
        return {Route::Kind::off};
    if (voice.localWhisperPath && LocalWhisperService::isExecutableFile(*voice.localWhisperPath))
        return {Route::Kind::program};
    return {Route::Kind::engine};
}

// Transcribes one whole file along a route that routeFor chose from the same settings. The program
// route dereferences localWhisperPath without a check and relies on that. Failures leave as
// exceptions, which both callers turn into the error state.
QCoro::Task<QString> VoiceInputManager::runRoute(Route route, VoiceSettings voice, QString audio, double duration)
{
    const std::optional<QString> prompt = voice.corrections.prompt();
    switch (route.kind) {
    case Route::Kind::program: {
        std::optional<QString> model;
        if (voice.localWhisperModelPath && LocalWhisperService::isUsableModelFile(*voice.localWhisperModelPath))
            model = voice.localWhisperModelPath;
        else
            model = LocalWhisperService::findModel(voice.localWhisperPath);
        QString text = co_await m_program.transcribe(audio, prompt, *voice.localWhisperPath, model, duration);
        co_return text;
    }
    case Route::Kind::cloud: {
        std::optional<QUrl> base;
        if (voice.apiBaseAddress) {
            // An address that is not usable is logged and the default one takes its place, so the
            // request is still made.
            base = WhisperService::usableBaseAddress(*voice.apiBaseAddress);
            if (!base)
                log(u"Whisper",
                    QStringLiteral("Ignoring the API address %1: only https, or http to this computer")
                        .arg(*voice.apiBaseAddress));
        }
        // Set before each request, so a changed or cleared address counts from the next
        // transcription on.
        m_cloud.setBaseAddress(base.value_or(WhisperService::defaultBaseAddress()));
        QString text = co_await m_cloud.transcribe(audio, prompt, voice.maxRetries, voice.requestTimeoutSeconds);
        co_return text;
    }
    case Route::Kind::engine: {
        QString text = co_await transcribeWithEngine(audio, voice, m_engine);
        co_return text;
    }
    case Route::Kind::pieces:
    case Route::Kind::off:
        // The text of a piece recording comes from its own finish(), so that route has nothing to
        // run here and ends in the error with off.
        break;
    }
    throw Error(QStringLiteral("Voice input is turned off."));
}

QCoro::Task<> VoiceInputManager::stopAndTranscribe(Stop stop)
{
    // Transcribing from the toggle on: a second toggle during the stop's tail is ignored.
    setState(VoiceRecordingState::transcribing());
    std::optional<AudioRecorderService::Stopped> stopped;
    std::shared_ptr<PieceTranscription> pieces;
    if (m_library) {
        // Returns once the last piece is handed over.
        stopped = co_await m_recorder.stopRecordingInPieces();
        // Taking the pieces out of m_library leaves it empty, so the next stop does not mistake a
        // plain recording for one in pieces.
        if (stopped)
            pieces = std::exchange(m_library, std::nullopt)->pieces;
    }
    // Reached by plain recordings, and also when the stop in pieces returned nothing.
    if (!stopped)
        stopped = co_await m_recorder.stopRecording();
    if (!stopped) {
        // Nothing was recorded after all: back to idle, never stuck.
        log(u"VoiceInput", u"No recording to transcribe");
        setState(VoiceRecordingState::idle());
        co_return;
    }
    log(u"VoiceInput",
        QStringLiteral("Recording stopped, duration: %1s, target: %2")
            .arg(QString::number(stopped->duration, 'f', 1), targetText(stop.target)));
    const QUuid recordId = QUuid::createUuid();
    // One snapshot serves the route, the corrections and the retention, so a change made in the
    // settings while waiting cannot mix two configurations.
    const VoiceSettings voice = settings();
    const QString fileName = QFileInfo(stopped->path).fileName();
    // Copied because m_session may already belong to another dictation once the state has left
    // transcribing.
    const std::optional<QUuid> session = m_session;
    const Route route = pieces ? Route{Route::Kind::pieces} : routeFor(voice);

    QElapsedTimer processing;
    // Starts after the stop, so for a recording in pieces it measures only the remaining wait, not
    // the work done while the person spoke.
    processing.start();
    QString raw;
    std::optional<QString> failure;
    try {
        if (pieces) {
            std::exception_ptr error;
            try {
                raw = co_await pieces->finish();
                log(u"VoiceInput",
                    QStringLiteral("Library transcription done %1s after the stop (%2 pieces)")
                        .arg(QString::number(double(processing.elapsed()) / 1000.0, 'f', 2))
                        .arg(pieces->count()));
            } catch (...) {
                // Kept until endUse has run, which balances the beginUse of startPieceRecording
                // whether or not the pieces succeeded.
                error = std::current_exception();
            }
            m_engine.endUse();
            if (error)
                std::rethrow_exception(error);
            // Silence gives an empty text. It counts as a failure, so that no blank record is
            // stored as a success or pasted.
            if (raw.isEmpty())
                throw LocalWhisperError::emptyOutput();
        } else {
            raw = co_await runRoute(route, voice, stopped->path, stopped->duration);
        }
    } catch (const std::exception &e) {
        failure = errorDescription(e);
        reportVoiceFailure(CrashFailureOperation::voiceTranscription, e);
    }

    TranscriptionRecord record;
    record.id = recordId;
    record.timestamp = QDateTime::currentDateTimeUtc();
    record.projectId = stop.projectId;
    record.projectName = stop.projectName;
    record.agentSessionId = session;
    record.recordingDuration = stopped->duration;
    record.processingDuration = double(processing.elapsed()) / 1000.0;
    if (failure) {
        record.success = false;
        record.errorMessage = failure;
        // Only the file name is stored; the history resolves it in the recordings folder.
        record.audioFilePath = fileName;
        record.isPending = true;
        // A stored record keeps its audio for a retry. If failures are not stored and no audio
        // retention is set, nothing would refer to the recording any more, so it is deleted at
        // once; with a retention set it stays until it is old enough.
        if (voice.saveFailedTranscriptions)
            m_history.add(record);
        else if (!voice.audioRetentionDays)
            m_recorder.folder().deleteRecording(fileName);
        setState(VoiceRecordingState::error(*failure));
        log(u"VoiceInput", QStringLiteral("Transcription failed: %1").arg(*failure));
        co_return;
    }
    // The order matters: completeRecord fills in the text, cost and word count that the history
    // totals and the analytics use, and clearing the audio path there is why fileName is passed on
    // separately. The paste comes last, after the record is stored and the state is idle.
    completeRecord(record, raw, route, voice);
    m_history.add(record);
    finishSuccess(record, route, voice, fileName);
    const QString &text = record.transcription;
    deliver(text, stop.target, session);
    log(u"VoiceInput",
        QStringLiteral("Transcription successful: %1 words, cost: $%2")
            .arg(record.wordCount)
            .arg(QString::number(*record.estimatedCost, 'f', 4)));
}

// Shared by a first success and a retry, so it also clears the marks of an earlier failure.
// recordingDuration must be set before: 90 s through the cloud give 1.5 minutes, so 0.009 dollars,
// and any other route gives 0. Words are counted after the corrections, as the person will see
// them.
void VoiceInputManager::completeRecord(TranscriptionRecord &record, const QString &raw, Route route,
                                       const VoiceSettings &voice)
{
    record.transcription = voice.corrections.apply(raw);
    record.success = true;
    record.errorMessage.reset();
    record.audioFilePath.reset();
    record.isPending = false;
    record.wordCount = wordCount(record.transcription);
    // The cloud service's price: $0.006 a minute of audio.
    record.estimatedCost = route.kind == Route::Kind::cloud ? record.recordingDuration / 60.0 * 0.006 : 0.0;
}

void VoiceInputManager::finishSuccess(const TranscriptionRecord &record, Route route, const VoiceSettings &voice,
                                      const QString &recordingName)
{
    // The program, the engine and the pieces are all reported as "local".
    Analytics::shared().track(
        QStringLiteral("voice_transcription_completed"),
        {{QStringLiteral("method"), route.kind == Route::Kind::cloud ? QStringLiteral("api") : QStringLiteral("local")},
         {QStringLiteral("duration_seconds"), record.recordingDuration},
         {QStringLiteral("word_count"), record.wordCount}});
    setState(VoiceRecordingState::idle());
    // With no audio retention a recording is useless once it has been transcribed; with one,
    // applyAudioRetention removes it later by age.
    if (!voice.audioRetentionDays)
        m_recorder.folder().deleteRecording(recordingName);
}

// The signal goes out whether or not there is a place to paste. An explicit target beats the
// session noted during recording; with neither, nothing is pasted and the text remains in the
// history.
void VoiceInputManager::deliver(const QString &text, const std::optional<VoiceTarget> &target,
                                const std::optional<QUuid> &session)
{
    emit transcriptionDelivered(text);
    if (target && target->kind == VoiceTarget::Kind::agentTerminal)
        postPaste(text, target->sessionId);
    else if (target && target->kind == VoiceTarget::Kind::browser)
        QCoro::connect(pasteIntoBrowserOrTerminal(text, target->sessionId), this, [] {});
    else if (session)
        postPaste(text, *session);
}

void VoiceInputManager::postPaste(const QString &text, const QUuid &session)
{
    // Without the hook no session counts as existing, so the paste is dropped.
    const auto exists = [this](const QUuid &id) { return m_hooks.sessionExists && m_hooks.sessionExists(id); };
    QUuid to = session;
    if (!exists(session)) {
        const std::optional<QUuid> active = m_hooks.activeSession ? m_hooks.activeSession() : std::nullopt;
        // The active session is checked as well, since its id may also belong to a session that is
        // gone.
        if (!active || !exists(*active)) {
            log(u"VoiceInput",
                QStringLiteral("Session %1 no longer exists and no active session — paste dropped")
                    .arg(uuidText(session)));
            return;
        }
        log(u"VoiceInput",
            QStringLiteral("Session %1 no longer exists, falling back to active session %2")
                .arg(uuidText(session), uuidText(active)));
        to = *active;
    }
    // Asks about the session that really receives the text: after a fallback its paste mode may
    // differ from that of the original one.
    const QString typed = typedTerminalText(text, m_hooks.bracketedPaste && m_hooks.bracketedPaste(to));
    log(u"VoiceInput",
        QStringLiteral("Posting paste notification for session %1, text length: %2")
            .arg(uuidText(to))
            .arg(typed.size()));
    if (m_hooks.pasteIntoTerminal)
        m_hooks.pasteIntoTerminal(to, typed);
}

QCoro::Task<> VoiceInputManager::pasteIntoBrowserOrTerminal(QString text, QUuid browser)
{
    // An unset hook counts as a failed paste, so the text still goes to the active terminal.
    bool pasted = false;
    if (m_hooks.pasteIntoBrowser)
        pasted = co_await m_hooks.pasteIntoBrowser(browser, text);
    if (pasted)
        co_return;
    log(u"VoiceInput", u"Browser paste failed (no focused field?), falling back to active terminal");
    if (const auto active = m_hooks.activeSession ? m_hooks.activeSession() : std::nullopt)
        postPaste(text, *active);
}

void VoiceInputManager::pasteLastTranscription()
{
    // The text is read before the task starts, so a dictation that completes meanwhile does not
    // change what is inserted.
    const std::optional<QString> text = m_history.lastSuccessfulTranscription();
    if (!text) {
        log(u"VoiceInput", u"pasteLastTranscription: no successful transcription found");
        return;
    }
    QCoro::connect(insertIntoCurrentTarget(*text), this, [] {});
}

// Tries the native text cursor, then the focused browser, then the focused terminal, and stops at
// the first that applies. A failed browser paste ends here with a log line; unlike
// pasteIntoBrowserOrTerminal it does not move on to a terminal the person is not in.
QCoro::Task<> VoiceInputManager::insertIntoCurrentTarget(QString text)
{
    if (m_hooks.insertAtTextCursor && m_hooks.insertAtTextCursor(text)) {
        log(u"VoiceInput", u"pasteLastTranscription: inserting into native text cursor");
        co_return;
    }
    if (const auto browser = m_hooks.focusedBrowser ? m_hooks.focusedBrowser() : std::nullopt) {
        log(u"VoiceInput", QStringLiteral("pasteLastTranscription: inserting into browser %1").arg(uuidText(browser)));
        bool pasted = false;
        if (m_hooks.pasteIntoBrowser)
            pasted = co_await m_hooks.pasteIntoBrowser(*browser, text);
        if (!pasted)
            log(u"VoiceInput", u"pasteLastTranscription: no current insertion target");
        co_return;
    }
    if (const auto terminal = m_hooks.focusedTerminal ? m_hooks.focusedTerminal() : std::nullopt) {
        log(u"VoiceInput",
            QStringLiteral("pasteLastTranscription: inserting into terminal %1").arg(uuidText(terminal)));
        postPaste(text, *terminal);
        co_return;
    }
    log(u"VoiceInput", u"pasteLastTranscription: no current insertion target");
}

void VoiceInputManager::setWhisperMethod(WhisperMethod method, std::optional<QString> modelPath)
{
    // Changes a copy of the current settings and hands it back whole, so the other voice settings
    // survive.
    VoiceSettings voice = settings();
    voice.whisperMethod = method;
    // The whisper program the person chose stays: it is what transcribes with the new model.
    if (method == WhisperMethod::local)
        voice.localWhisperModelPath = std::move(modelPath);
    if (m_hooks.updateSettings)
        m_hooks.updateSettings(voice);
    // Choosing the API without a key does not complete the task, because recording would still
    // stop at the key sheet.
    if (!(method == WhisperMethod::api && !m_apiKey.hasKey()) && m_hooks.completeGuideTask)
        m_hooks.completeGuideTask(GuideTask::voiceInput);
    log(u"VoiceInput", QStringLiteral("Whisper method set to: %1").arg(enumText(WhisperMethod::Value(method))));
}

void VoiceInputManager::applyAudioRetention(const VoiceSettings &voice)
{
    // The recorder's current name goes along because the recording in progress is not in the
    // history yet.
    m_history.applyAudioRetention(voice, m_recorder.currentRecordingName());
}

void VoiceInputManager::retryTranscription(const QUuid &recordId)
{
    // One dictation at a time: a retry waits for the microphone and any transcription.
    if (m_state.kind != VoiceRecordingState::Kind::idle && m_state.kind != VoiceRecordingState::Kind::error) {
        log(u"VoiceInput", QStringLiteral("Retry of %1 refused while %2").arg(uuidText(recordId), m_state.text()));
        return;
    }
    const std::optional<TranscriptionRecord> record = m_history.record(recordId);
    // Also refuses a record that has succeeded meanwhile or whose audio has been deleted, without
    // touching the state.
    if (!record || !m_history.hasRecording(*record))
        return;
    const VoiceSettings voice = settings();
    // Checked before the state changes; runRoute would throw for this route and leave an error
    // showing.
    if (routeFor(voice).kind == Route::Kind::off) {
        log(u"VoiceInput", QStringLiteral("Retry of %1 refused: voice input is turned off").arg(uuidText(recordId)));
        return;
    }
    const std::optional<QString> audio = m_history.recordingPath(*record);
    // Set before the task starts, so a second retry or a toggle is refused from here on.
    setState(VoiceRecordingState::transcribing());
    QCoro::connect(retry(*record, *audio, voice), this, [] {});
}

// Works on its own copy of the record. A failure changes only the state, so the stored record
// stays pending with its audio and can be tried again. The route follows the current settings, not
// the method used the first time.
QCoro::Task<> VoiceInputManager::retry(TranscriptionRecord record, QString audio, VoiceSettings voice)
{
    const Route route = routeFor(voice);
    QElapsedTimer processing;
    processing.start();
    QString raw;
    try {
        raw = co_await runRoute(route, voice, audio, record.recordingDuration);
    } catch (const std::exception &e) {
        setState(VoiceRecordingState::error(errorDescription(e)));
        log(u"VoiceInput", QStringLiteral("Retry failed for %1: %2").arg(uuidText(record.id), errorDescription(e)));
        reportVoiceFailure(CrashFailureOperation::voiceRetry, e);
        co_return;
    }
    // Read before completeRecord clears the path; finishSuccess needs the name to delete the
    // recording.
    const QString fileName = record.audioFilePath.value_or(QString());
    record.processingDuration = double(processing.elapsed()) / 1000.0;
    completeRecord(record, raw, route, voice);
    // Replaces the failed record instead of adding one, so the dictation keeps its id, timestamp
    // and place in the list.
    m_history.recordRetrySuccess(record);
    finishSuccess(record, route, voice, fileName);
    emit transcriptionDelivered(record.transcription);
    // The target of the first attempt is not stored, so the text goes to the record's session, or
    // to the active one when it has none.
    if (record.agentSessionId)
        postPaste(record.transcription, *record.agentSessionId);
    else if (const auto active = m_hooks.activeSession ? m_hooks.activeSession() : std::nullopt)
        postPaste(record.transcription, *active);
    log(u"VoiceInput", QStringLiteral("Retry successful for %1").arg(uuidText(record.id)));
}

} // namespace bramblet
