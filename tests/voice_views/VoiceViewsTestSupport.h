#pragma once

// What the dictation view tests share: a voice input manager over a temporary profile whose
// settings live in the harness, whose "microphone" plays a second of tone and whose whisper
// program is a script that prints a fixed text; the built-in dark and light themes; an English
// locale.

#include "model/BuiltInTheme.h"
#include "model/VoiceSettings.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "voice/AudioCaptureSource.h"
#include "voice/VoiceInputManager.h"

#include <QFile>
#include <QLocale>

#include <memory>

namespace bramblet::test {

struct VoiceViewHarness {
    TempDir dir;
    VoiceSettings voice = VoiceSettings::makeDefault();
    std::unique_ptr<VoiceInputManager> manager;

    VoiceViewHarness()
    {
        VoiceInputManager::Hooks hooks;
        hooks.settings = [this] { return voice; };
        hooks.updateSettings = [this](const VoiceSettings &v) { voice = v; };
        manager = std::make_unique<VoiceInputManager>(
            dir.filePath(QStringLiteral("profile")), RecordingFolder(dir.filePath(QStringLiteral("audio"))),
            []() -> std::unique_ptr<AudioCaptureSource> {
                return std::make_unique<FileCaptureSource>(QVector<float>(16000, 0.2f));
            },
            hooks);
        manager->recorder().speechRecorder().setTimings(1, 0);
        manager->history().load();
    }

    // Dictation through a whisper program that prints `text`.
    void useProgram(const QByteArray &text)
    {
        const QString path = dir.write(QStringLiteral("bin/whisper"), "#!/bin/sh\necho '" + text + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        voice.whisperMethod = WhisperMethod::local;
        voice.localWhisperPath = path;
    }
};

// An English locale for digit grouping and month names, put back afterwards.
class EnglishLocale {
public:
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(m_before); }

private:
    QLocale m_before;
};

inline const QList<BuiltInTheme> &snapshotThemes()
{
    static const QList<BuiltInTheme> themes{BuiltInTheme::graphite, BuiltInTheme::paper};
    return themes;
}

inline QString themeSuffix(BuiltInTheme theme)
{
    return theme == BuiltInTheme::paper ? QStringLiteral("light") : QStringLiteral("dark");
}

} // namespace bramblet::test
