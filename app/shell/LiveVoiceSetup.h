#pragma once

// The settings window's Voice page reaches voice input through this: the set-up sheets (shown by
// the one presenter, over the settings window), the stored key, and model downloads through a
// download runner of its own. Until the state has made the voice input manager the key counts as
// absent and the sheets do not open.

#include "settings/VoiceSetupPort.h"

#include <functional>
#include <memory>

namespace bramblet {

class SetupCommandRunner;
class VoiceInputManager;
class VoiceSetupPresenter;

class LiveVoiceSetup : public VoiceSetupPort {
public:
    LiveVoiceSetup(std::function<VoiceInputManager *()> manager, std::function<VoiceSetupPresenter *()> presenter);
    ~LiveVoiceSetup() override;

    bool hasApiKey() const override;
    void removeApiKey() override;
    void showMethodSetup(QWidget *window) override;
    void showApiKeySetup(QWidget *window) override;
    void downloadModel(SpeechModel model, std::function<void(double, QString)> progress,
                       std::function<void(std::optional<QString>)> finished) override;
    void stopDownload() override;

private:
    std::function<VoiceInputManager *()> m_manager;
    std::function<VoiceSetupPresenter *()> m_presenter;
    std::unique_ptr<SetupCommandRunner> m_runner;
};

} // namespace bramblet
