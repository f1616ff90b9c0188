#pragma once

// Opens the set-up sheets when dictation asks for them: the method sheet when voice input is off,
// no method is chosen or the local program or model is missing, the key sheet when the cloud
// method has no key. Each sheet shows at most once at a time, over the window it is asked for
// (the main window for the manager's requests, the settings window for its Voice page). Linux
// asks no microphone permission, so there is no permission panel.

#include "voice_views/VoiceViewContext.h"
#include "voice_views/WhisperMethodSheet.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace bramblet {

class Theme;
class VoiceInputManager;

class VoiceSetupPresenter : public QObject {
    Q_OBJECT

public:
    VoiceSetupPresenter(Theme &theme, VoiceInputManager &manager, VoiceViewContext context,
                        std::function<QWidget *()> window, QObject *parent = nullptr);

    void showMethodSheet(QWidget *over = nullptr);
    void showKeySheet(QWidget *over = nullptr);

private:
    Theme &m_theme;
    VoiceInputManager &m_manager;
    VoiceViewContext m_context;
    std::function<QWidget *()> m_window;
    WhisperMethodSheet::Options m_methodOptions;
    QPointer<QDialog> m_methodDialog;
    QPointer<QDialog> m_keyDialog;
};

} // namespace bramblet
