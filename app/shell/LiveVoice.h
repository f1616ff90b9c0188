#pragma once

// Voice input as the application state sees it: made when the state attaches its profile folder,
// with the recordings in the data folder's "voice-audio/<profile>". The manager reaches the rest
// of the program through the state it is given: the voice settings, the agent sessions and their
// terminals, the browser tabs' focused fields, and the program's own focused text field for
// "Paste Last Transcription".

#include "shell/ShortcutContext.h"
#include "state/StateNeighbours.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace bramblet {

class AppState;
class BrowserManager;
class VoiceInputManager;

class LiveVoice : public VoicePort {
public:
    explicit LiveVoice(std::function<AppState *()> state);
    ~LiveVoice() override;

    void attach(const QString &configFolder) override;
    bool isAttached() const override;
    void applyVoiceSettings(const VoiceSettings &voice) override;
    void applyRetention(const VoiceSettings &voice) override;

    VoiceInputManager *manager() const { return m_manager.get(); }
    // The tabs whose focused fields take dictated text; none: browser fields take nothing.
    void setBrowsers(BrowserManager *browsers) { m_browsers = browsers; }
    // Runs `then` once the manager exists: now, or when the state's first load makes it.
    void whenAttached(std::function<void(VoiceInputManager &)> then);
    void toggleRecording(const VoiceContext &context);
    void pasteLastTranscription();

private:
    QCoro::Task<> readKeyThenToggle(VoiceContext context);
    QCoro::Task<bool> pasteIntoBrowser(QUuid sessionId, QString text);

    std::function<AppState *()> m_state;
    QPointer<BrowserManager> m_browsers;
    bool m_keyRead = false;
    std::unique_ptr<VoiceInputManager> m_manager;
    std::vector<std::function<void(VoiceInputManager &)>> m_whenAttached;
};

} // namespace bramblet
