#pragma once

// The camera shutter that sounds when the program takes a screenshot of a tab: the desktop sound
// theme's "camera-shutter" in its plain wave form, when one is installed; without it nothing
// sounds. A short effect, not a media pipeline, so a desktop without audio stays quiet.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSoundEffect;

namespace bramblet {

class ShutterSound : public QObject {
    Q_OBJECT
public:
    explicit ShutterSound(QObject *parent = nullptr);
    ~ShutterSound() override;

    // The sound file of the desktop's sound theme (the user's own first), or none.
    static std::optional<QString> soundFile();

    // Plays it once; false when there is none.
    bool play();

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

} // namespace bramblet
