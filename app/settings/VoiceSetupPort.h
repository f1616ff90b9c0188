#pragma once

// What the Voice page needs of voice input beyond its settings: the method and API key set-up
// sheets, the stored API key, and the download of speech model files. Without one (a build
// without voice input) those buttons are disabled and the page says so in one line.

#include "model/SpeechModel.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace bramblet {

class VoiceSetupPort {
public:
    virtual ~VoiceSetupPort() = default;

    virtual bool hasApiKey() const = 0;
    virtual void removeApiKey() = 0;
    virtual void showMethodSetup(QWidget *window) = 0;
    virtual void showApiKeySetup(QWidget *window) = 0;

    // One download at a time. `progress` gets the fraction and a text such as "12 of 59 MB";
    // `finished` gets none on success or the failure's message. A stopped download reports
    // nothing.
    virtual void downloadModel(SpeechModel model, std::function<void(double, QString)> progress,
                               std::function<void(std::optional<QString>)> finished) = 0;
    virtual void stopDownload() = 0;

    // Called when the key or the downloads change.
    std::function<void()> onChange;
};

} // namespace bramblet
