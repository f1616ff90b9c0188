/*
 * Finds the camera shutter sound among the desktop's data folders and plays it through one
 * QSoundEffect, made at the first play and then reused.
 */
#include "browser/ShutterSound.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

namespace bramblet {

ShutterSound::ShutterSound(QObject *parent)
    : QObject(parent)
{}

ShutterSound::~ShutterSound() = default;

std::optional<QString> ShutterSound::soundFile()
{
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString path = folder + QStringLiteral("/sounds/freedesktop/stereo/camera-shutter.wav");
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

bool ShutterSound::play()
{
    // Looked up on each call, so a sound installed or removed meanwhile counts. True means a file
    // was found, not that it was heard.
    const std::optional<QString> file = soundFile();
    if (!file) {
        return false;
    }
    if (!m_effect) {
        m_effect = std::make_unique<QSoundEffect>();
    }
    m_effect->setSource(QUrl::fromLocalFile(*file));
    m_effect->play();
    return true;
}

} // namespace bramblet
