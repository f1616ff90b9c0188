#pragma once

// The microphone of the status bar (or, while the bar is hidden, of the window's corner): idle,
// recording with its running time in red, or a small spinner while transcribing. A click toggles
// dictation through the hook the window gives, which works out the agent session and the field
// the person is working in. While the status bar is hidden the control is empty and takes no
// room unless dictation is under way. The tooltip names the current Toggle Recording binding.

#include "voice_views/VoiceViewContext.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QTimer;

namespace bramblet {

class AudioRecorderService;
class Theme;
class VoiceInputManager;

class VoiceToolbarWidget : public QAbstractButton {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> toggle;
        // None: the bar counts as shown.
        std::function<bool()> statusBarVisible;
    };

    VoiceToolbarWidget(Theme &theme, VoiceInputManager &manager, AudioRecorderService &recorder,
                       VoiceViewContext context, Hooks hooks, QWidget *parent = nullptr);

    // Nothing to show: the bar is hidden and no dictation is under way.
    bool isEmpty() const;
    enum class Look { microphone, recording, spinner };
    Look look() const;
    // "1:05" while recording.
    QString runningTimeText() const;
    QColor symbolColor() const;
    QString helpText() const;

    // "%d:%02d" of whole seconds; minutes are not capped (3,725 s: "62:05").
    static QString runningTime(double seconds);

    // Asks the bar's visibility again (the window calls it when the bar is shown or hidden).
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    Theme &m_theme;
    VoiceInputManager &m_manager;
    AudioRecorderService &m_recorder;
    VoiceViewContext m_context;
    Hooks m_hooks;
    QTimer *m_spin;
    int m_spinStep = 0;
};

} // namespace bramblet
