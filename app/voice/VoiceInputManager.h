#pragma once

// Dictation from start to text: a toggle checks the chosen method, starts the recorder, and the
// next toggle stops it and transcribes the recording by the route the settings name (a whisper
// program, or the cloud service with the stored key). The text is corrected, recorded in the
// history and statistics, and inserted where the dictation was meant to go: an agent session's
// terminal (through the insertion hooks the program installs), a browser field, or for "Paste
// Last Transcription" whatever holds the focus. Every path ends in idle or error: a stop without
// a file, voice input turned off during a recording, a failing start. A retry of a stored
// recording starts only from idle or error.
//
// Text for a terminal is typed, not run: control characters are dropped and line breaks become
// spaces (a reply from the cloud or a program's output is outside input), except for a program
// that takes bracketed paste, which gets the breaks as text.
//
// The local method runs a whisper program the person names or, without one, the in-process engine
// with a downloaded speech model: then the recording is cut at pauses and its pieces are
// transcribed while the person still speaks, the model loading meanwhile.
// GUI thread; the settings are read anew from the source at each use.

#include "model/GuideTask.h"
#include "model/VoiceSettings.h"
#include "model/VoiceTarget.h"
#include "voice/AudioRecorderService.h"
#include "voice/LocalWhisperService.h"
#include "voice/PieceTranscription.h"
#include "voice/VoiceApiKey.h"
#include "voice/VoiceHistoryStore.h"
#include "voice/VoiceRecordingState.h"
#include "voice/WhisperEngine.h"
#include "voice/WhisperService.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet {

class VoiceInputManager : public QObject {
    Q_OBJECT

public:
    // What the rest of the program lends dictation; each one may be missing (then: nothing there).
    struct Hooks {
        std::function<VoiceSettings()> settings;
        std::function<void(const VoiceSettings &)> updateSettings;
        std::function<void(GuideTask)> completeGuideTask;
        std::function<bool(const QUuid &)> sessionExists;
        std::function<std::optional<QUuid>()> activeSession;
        // Types text into an agent session's terminal; false when it has no terminal.
        std::function<bool(const QUuid &, const QString &)> pasteIntoTerminal;
        // The session's terminal program asked for bracketed paste.
        std::function<bool(const QUuid &)> bracketedPaste;
        std::function<QCoro::Task<bool>(QUuid, QString)> pasteIntoBrowser;
        // The program's own focused editable text field, for "Paste Last Transcription".
        std::function<bool(const QString &)> insertAtTextCursor;
        std::function<std::optional<QUuid>()> focusedBrowser;
        std::function<std::optional<QUuid>()> focusedTerminal;
    };

    VoiceInputManager(const QString &profileFolder, RecordingFolder recordings, SpeechRecorder::SourceFactory sources,
                      Hooks hooks, QObject *parent = nullptr);

    VoiceRecordingState state() const { return m_state; }
    // The voice settings as the application has them now.
    VoiceSettings settings() const;
    VoiceHistoryStore &history() { return m_history; }
    AudioRecorderService &recorder() { return m_recorder; }
    VoiceApiKey &apiKey() { return m_apiKey; }
    WhisperService &cloud() { return m_cloud; }
    LocalWhisperService &program() { return m_program; }
    WhisperEngine &engine() { return m_engine; }
    // A dictation whose pieces the engine transcribes as they come.
    bool isRecordingInPieces() const { return m_library.has_value(); }

    // Loads the history, moves a legacy key and reads whether a key is stored.
    QCoro::Task<> load();

    void toggleRecording(std::optional<QUuid> session, std::optional<QUuid> projectId,
                         std::optional<QString> projectName, std::optional<VoiceTarget> target);
    void setWhisperMethod(WhisperMethod method, std::optional<QString> modelPath = {});
    void retryTranscription(const QUuid &recordId);
    void pasteLastTranscription();
    void applyAudioRetention(const VoiceSettings &voice);

    // Text a terminal may be given: no control characters, and line breaks as spaces, unless the
    // program takes a bracketed paste (then each break is a carriage return inside the paste, as
    // a pasted line end is).
    static QString typedTerminalText(const QString &text, bool bracketedPaste = false);
    static qint64 wordCount(const QString &text);
    // The engine's route for a whole file: loads the settings' model and transcribes; throws
    // LocalWhisperError (no model, empty output) or the engine's errors.
    static QCoro::Task<QString> transcribeWithEngine(QString audio, VoiceSettings voice, WhisperEngine &engine);

signals:
    void stateChanged();
    void setupSheetRequested();
    void apiKeySetupRequested();
    // A transcription reached its target (or was meant to): the text, for views and tests.
    void transcriptionDelivered(const QString &text);

private:
    struct Stop {
        std::optional<QUuid> projectId;
        std::optional<QString> projectName;
        std::optional<VoiceTarget> target;
    };
    struct Route {
        enum class Kind { program, cloud, engine, pieces, off };
        Kind kind = Kind::off;
    };

    void setState(VoiceRecordingState state);
    void beginRecording();
    QString startPieceRecording(const QString &modelPath, const DictationCorrections &corrections);
    QCoro::Task<> stopAndTranscribe(Stop stop);
    static Route routeFor(const VoiceSettings &voice);
    QCoro::Task<QString> runRoute(Route route, VoiceSettings voice, QString audio, double duration);
    QCoro::Task<> retry(TranscriptionRecord record, QString audio, VoiceSettings voice);
    // A transcription that came back, for a new record or a retried one: the corrected text, its
    // words and cost; the record no longer waits for a retry.
    static void completeRecord(TranscriptionRecord &record, const QString &raw, Route route,
                               const VoiceSettings &voice);
    // After the record is saved: counted, idle again, and the recording gone unless kept.
    void finishSuccess(const TranscriptionRecord &record, Route route, const VoiceSettings &voice,
                       const QString &recordingName);
    QCoro::Task<> pasteIntoBrowserOrTerminal(QString text, QUuid browser);
    QCoro::Task<> insertIntoCurrentTarget(QString text);
    void postPaste(const QString &text, const QUuid &session);
    void deliver(const QString &text, const std::optional<VoiceTarget> &target, const std::optional<QUuid> &session);

    Hooks m_hooks;
    VoiceHistoryStore m_history;
    AudioRecorderService m_recorder;
    VoiceApiKey m_apiKey;
    WhisperService m_cloud;
    LocalWhisperService m_program;
    WhisperEngine m_engine;
    struct LibraryRecording {
        std::shared_ptr<PieceTranscription> pieces;
    };
    std::optional<LibraryRecording> m_library;
    VoiceRecordingState m_state;
    std::optional<QUuid> m_session;
};

} // namespace bramblet
