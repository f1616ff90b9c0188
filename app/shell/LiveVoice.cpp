/*
 * Builds the voice input manager once the profile folder is known and connects it to the rest of
 * the program through a set of hooks. The state hooks look up the application state at each call
 * and answer with a default, false or nothing while there is none. Toggles, pastes and settings
 * changes do nothing before attach(), while work given to whenAttached() is kept until then. The
 * first dictation waits for the stored key to be read, and later ones start directly.
 */
#include "shell/LiveVoice.h"

#include "browser/BrowserManager.h"
#include "model/AddressText.h"
#include "shell/ShortcutContext.h"
#include "state/LayoutStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "voice/MicrophoneCapture.h"
#include "voice/VoiceInputManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QTextEdit>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <utility>

namespace bramblet {

namespace {

// The program's own focused editable text field takes the text at its cursor, replacing a selection.
bool insertIntoFocusedField(const QString &text)
{
    // With no focused widget each cast gives null and the answer is false; a read-only field is
    // passed over the same way.
    QWidget *focus = QApplication::focusWidget();
    if (auto *edit = qobject_cast<QTextEdit *>(focus); edit && !edit->isReadOnly()) {
        // textCursor() returns a copy, yet inserting through it edits the document itself, so the
        // cursor needn't be set back.
        edit->textCursor().insertText(text);
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus); plain && !plain->isReadOnly()) {
        plain->textCursor().insertText(text);
        return true;
    }
    if (auto *line = qobject_cast<QLineEdit *>(focus); line && !line->isReadOnly()) {
        line->insert(text);
        return true;
    }
    return false;
}

} // namespace

LiveVoice::LiveVoice(std::function<AppState *()> state)
    : m_state(std::move(state))
{}

LiveVoice::~LiveVoice() = default;

bool LiveVoice::isAttached() const
{
    return m_manager != nullptr;
}

void LiveVoice::attach(const QString &configFolder)
{
    // A second call keeps the first manager, so another folder given later has no effect.
    if (m_manager)
        return;
    // The state hooks copy this function and don't hold the port. The two browser hooks at the end
    // capture the port itself, which owns the manager that calls them.
    const auto state = m_state;
    VoiceInputManager::Hooks hooks;
    hooks.settings = [state] {
        AppState *s = state();
        return s ? settingsStoreOf(*s).settings().voice : VoiceSettings::makeDefault();
    };
    hooks.updateSettings = [state](const VoiceSettings &voice) {
        if (AppState *s = state()) {
            // The voice part is replaced in a copy of the current settings, so the other settings
            // go back as they were.
            Configuration::Settings next = settingsStoreOf(*s).settings();
            next.voice = voice;
            settingsStoreOf(*s).updateSettings(next);
        }
    };
    hooks.completeGuideTask = [state](GuideTask task) {
        if (AppState *s = state())
            settingsStoreOf(*s).completeGuideTask(task);
    };
    hooks.sessionExists = [state](const QUuid &id) {
        AppState *s = state();
        return s && neighboursOf(*s).sessions->agentSessions.contains(id);
    };
    hooks.activeSession = [state]() -> std::optional<QUuid> {
        AppState *s = state();
        return s ? layoutStoreOf(*s).activeAgentSessionId() : std::nullopt;
    };
    hooks.pasteIntoTerminal = [state](const QUuid &id, const QString &text) {
        AppState *s = state();
        return s && neighboursOf(*s).terminals->pasteText(id, text);
    };
    hooks.bracketedPaste = [state](const QUuid &id) {
        AppState *s = state();
        return s && neighboursOf(*s).terminals->isBracketedPasteOn(id);
    };
    hooks.focusedTerminal = [state]() -> std::optional<QUuid> {
        AppState *s = state();
        return s ? neighboursOf(*s).terminals->focusedSessionId() : std::nullopt;
    };
    hooks.insertAtTextCursor = &insertIntoFocusedField;
    hooks.pasteIntoBrowser = [this](QUuid id, QString text) { return pasteIntoBrowser(id, std::move(text)); };
    hooks.focusedBrowser = [this]() -> std::optional<QUuid> {
        return m_browsers ? m_browsers->focusedBrowser() : std::nullopt;
    };
    // A config folder ending in "profiles/work" gives "voice-audio/work". The path must not end in
    // a slash, as its file name would then be empty and the profile would get no folder of its
    // own.
    const QString recordings =
        QDir(applicationSupportFolder()).filePath(QStringLiteral("voice-audio/") + QFileInfo(configFolder).fileName());
    m_manager = std::make_unique<VoiceInputManager>(
        configFolder, RecordingFolder(recordings), [] { return std::make_unique<MicrophoneCapture>(); },
        std::move(hooks));
    // The keyring is asked at the first dictation, not at every start of the program.
    m_manager->history().load();
    // At quit the model is released and the engine's worker ends after the work it was given.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_manager.get(), [manager = m_manager.get()] {
        // The manager is the connection's context, so this can't run once the manager is gone, and
        // the raw pointer stays good.
        manager->engine().releaseModel();
        manager->engine().context().shutdown(2000);
    });
    // The list is emptied before the callbacks run and the manager is already set, so a callback
    // that calls whenAttached() again is served at once and doesn't change the list being walked.
    for (auto &then : std::exchange(m_whenAttached, {}))
        then(*m_manager);
}

void LiveVoice::whenAttached(std::function<void(VoiceInputManager &)> then)
{
    if (m_manager)
        then(*m_manager);
    else
        m_whenAttached.push_back(std::move(then));
}

void LiveVoice::applyVoiceSettings(const VoiceSettings &voice)
{
    if (m_manager)
        m_manager->engine().applyVoiceSettings(voice);
}

void LiveVoice::applyRetention(const VoiceSettings &voice)
{
    if (m_manager)
        m_manager->applyAudioRetention(voice);
}

void LiveVoice::toggleRecording(const VoiceContext &context)
{
    if (!m_manager)
        return;
    if (m_keyRead) {
        m_manager->toggleRecording(context.sessionId, context.projectId, context.projectName, context.target);
        return;
    }
    // Nothing is left to do when the task ends, since the toggle happens inside it; hence the
    // empty continuation.
    QCoro::connect(readKeyThenToggle(context), m_manager.get(), [] {});
}

QCoro::Task<> LiveVoice::readKeyThenToggle(VoiceContext context)
{
    // The context is a copy made at the key press, so it lasts through both waits. Migration comes
    // before the refresh, so that a key brought over from the voice folder can be found by it.
    VoiceInputManager *manager = m_manager.get();
    co_await manager->apiKey().migrateFromDisk(manager->history().voiceFolder());
    co_await manager->apiKey().refresh();
    m_keyRead = true;
    manager->toggleRecording(context.sessionId, context.projectId, context.projectName, context.target);
}

QCoro::Task<bool> LiveVoice::pasteIntoBrowser(QUuid sessionId, QString text)
{
    if (!m_browsers)
        co_return false;
    // Finished by the page's answer; a manager that goes first drops the callback, and the
    // promise going with it ends the wait as a failure.
    auto answer = std::make_shared<QPromise<bool>>();
    answer->start();
    QFuture<bool> pasted = answer->future();
    m_browsers->pasteTextIntoFocusedField(sessionId, text, [answer](bool ok) {
        answer->addResult(ok);
        answer->finish();
    });
    // Leaves the callback as the promise's only holder. Kept here as well, the promise would
    // outlive a dropped callback and the wait below would not end.
    answer.reset();
    co_await pasted;
    // A promise destroyed unfinished leaves its future without a result, so the count is checked
    // before the result is read.
    co_return pasted.resultCount() > 0 && pasted.result();
}

void LiveVoice::pasteLastTranscription()
{
    if (m_manager)
        m_manager->pasteLastTranscription();
}

} // namespace bramblet
