/*
 * Serves the Voice settings page: key questions go to the voice input manager, sheet requests to
 * the presenter and model downloads to a runner owned here. Manager and presenter are looked up at
 * each call, and a request does nothing while the one it needs is absent. One download is followed
 * at a time, as starting another first drops the callbacks of the last one and cancels it.
 */
#include "shell/LiveVoiceSetup.h"

#include "voice/VoiceApiKey.h"
#include "voice/VoiceInputManager.h"
#include "voice_views/SetupCommandRunner.h"
#include "voice_views/VoiceSetupPresenter.h"

#include <qcoro/qcorotask.h>

namespace bramblet {

LiveVoiceSetup::LiveVoiceSetup(std::function<VoiceInputManager *()> manager,
                               std::function<VoiceSetupPresenter *()> presenter)
    : m_manager(std::move(manager))
    , m_presenter(std::move(presenter))
    , m_runner(std::make_unique<SetupCommandRunner>())
{
    // The key is read from the keyring once, so the page shows whether one is stored. The runner
    // lives exactly as long as this port, so it bounds the connection.
    if (VoiceInputManager *voice = m_manager()) {
        QObject::connect(&voice->apiKey(), &VoiceApiKey::changed, m_runner.get(), [this] {
            // Tested at each signal, so a hook set or cleared after construction takes effect.
            if (onChange)
                onChange();
        });
        // Started after the connection above is made, so a change signalled by this read isn't
        // missed.
        QCoro::connect(voice->apiKey().refresh(), m_runner.get(), [] {});
    }
}

LiveVoiceSetup::~LiveVoiceSetup()
{
    m_runner->stopDownload();
}

bool LiveVoiceSetup::hasApiKey() const
{
    VoiceInputManager *voice = m_manager();
    return voice && voice->apiKey().hasKey();
}

void LiveVoiceSetup::removeApiKey()
{
    if (VoiceInputManager *voice = m_manager())
        QCoro::connect(voice->apiKey().remove(), m_runner.get(), [] {});
}

void LiveVoiceSetup::showMethodSetup(QWidget *window)
{
    if (VoiceSetupPresenter *presenter = m_presenter())
        presenter->showMethodSheet(window);
}

void LiveVoiceSetup::showApiKeySetup(QWidget *window)
{
    if (VoiceSetupPresenter *presenter = m_presenter())
        presenter->showKeySheet(window);
}

void LiveVoiceSetup::downloadModel(SpeechModel model, std::function<void(double, QString)> progress,
                                   std::function<void(std::optional<QString>)> finished)
{
    // Also removes the previous download's connection. Without this each download would add one
    // more, and the callbacks of earlier ones would be called again.
    stopDownload();
    SetupCommandRunner *runner = m_runner.get();
    QObject::connect(runner, &SetupCommandRunner::changed, runner, [runner, progress, finished] {
        switch (runner->state().kind) {
        case SetupCommandRunner::RunState::Kind::running:
            // Progress the runner can't tell yet is passed on as 0 with an empty text.
            if (progress)
                progress(runner->progress().value_or(0), runner->progressText().value_or(QString()));
            break;
        case SetupCommandRunner::RunState::Kind::success:
            // No text means success; a failure brings the runner's message instead.
            if (finished)
                finished(std::nullopt);
            break;
        case SetupCommandRunner::RunState::Kind::failed:
            if (finished)
                finished(runner->state().message);
            break;
        case SetupCommandRunner::RunState::Kind::idle:
            break;
        }
    });
    runner->download(model.downloadURL(), model.localPath(), model.minimumSize());
}

void LiveVoiceSetup::stopDownload()
{
    // A stopped download reports nothing: the page's hooks go before the runner is reset.
    QObject::disconnect(m_runner.get(), &SetupCommandRunner::changed, nullptr, nullptr);
    m_runner->cancel();
}

} // namespace bramblet
