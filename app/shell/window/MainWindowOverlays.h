#pragma once

// The main window's full-window overlays of parts that plug in from outside: the quick task entry
// and the command palette, each over a dimmed backdrop, and the voice input's dictation control at
// the window's bottom-trailing corner while the status bar is hidden. The pane UI store's flags say
// which overlay is up (the keyboard commands toggle them, Escape hides them); this host follows the
// flags, builds an overlay's view from its hook when the flag goes up and throws it away when it
// goes down. A click on the backdrop, or on the overlay's own transparent area, closes it.
//
// The parts themselves fill the hooks once they exist. Until then a command asking for an overlay
// does nothing beyond one diagnostic line, and the flag falls back at once so Escape stays free.

#include "shell/ShortcutContext.h"
#include "ui/FadeAway.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace bramblet {

class AppState;
class Theme;

class MainWindowOverlays : public QObject {
    Q_OBJECT

public:
    // Builds an overlay's view; `dismiss` closes it as the backdrop does. The host owns the view.
    using Factory = std::function<QWidget *(std::function<void()> dismiss)>;

    struct Voice {
        // The dictation control; shown while the status bar is hidden.
        std::function<QWidget *()> widget;
        std::function<void(const VoiceContext &)> toggleRecording;
        std::function<void()> pasteLastTranscription;
    };

    struct Hooks {
        Factory quickAddTask;
        Factory commandPalette;
        Voice voice;
        // Our reduce-motion setting: the palette then goes at once instead of fading out.
        std::function<bool()> reduceMotion;
    };

    // How long the palette and its backdrop take to fade out, and to come in (the kit's spring,
    // as an ease-out of its response). The palette grows from and shrinks to this scale.
    static constexpr int paletteFadeMs = kitFadeMs;
    static constexpr int paletteOpenMs = 300;
    static constexpr qreal paletteScale = 0.98;

    enum class Kind { quickAddTask, commandPalette };

    // The backdrops' colours: black at 0.45 behind the task entry, near-black at 0.6 behind the palette.
    static QColor backdropColor(Kind kind);

    MainWindowOverlays(AppState &state, Theme &theme, QWidget *window, Hooks hooks, QObject *parent = nullptr);
    ~MainWindowOverlays() override;

    // What is up now; null while hidden.
    QWidget *view(Kind kind) const;
    QWidget *backdrop(Kind kind) const;
    QWidget *voiceWidget() const { return m_voiceWidget; }

    bool hasVoiceInput() const;
    // The voice keys; each logs one line and does nothing without voice input.
    void toggleRecording(const VoiceContext &context);
    void pasteLastTranscription();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Layer {
        QPointer<QWidget> backdrop;
        QPointer<QWidget> view;
        QPointer<QWidget> focusBefore;
        bool opening = false; // made this pass; grows in once placed
    };
    bool reducesMotion() const;

    Layer &layer(Kind kind) { return kind == Kind::quickAddTask ? m_quickAdd : m_palette; }
    const Layer &layer(Kind kind) const { return kind == Kind::quickAddTask ? m_quickAdd : m_palette; }
    void follow();
    void follow(Kind kind, bool wanted);
    // Takes a closed overlay's widget away: at once, or for the palette in a short fade during
    // which it takes no clicks or keys.
    void takeAway(Kind kind, QWidget *widget);
    void hide(Kind kind);
    void place();
    void updateVoice();

    AppState &m_state;
    Theme &m_theme;
    QPointer<QWidget> m_window;
    Hooks m_hooks;
    Layer m_quickAdd, m_palette;
    QPointer<QWidget> m_voiceWidget;
    bool m_following = false;
};

} // namespace bramblet
