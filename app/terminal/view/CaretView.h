#pragma once

// The terminal's cursor as the person sees it: a small child widget over the cursor's cell, so that
// moving or blinking it never redraws the text. Block, underline or bar; without keyboard focus it is
// a hollow box in every style. A block caret redraws the character under it in the caret text colour.
//
// Blinking styles blink in two states, shown and hidden, 0.7 s each (a full cycle is 1.4 s), and come
// to rest shown after some seconds without input, as other terminals do: each blink repaints the
// caret's cell and nothing else, and in a window composed through OpenGL every repaint recomposes
// the window, so an idle terminal must not repaint at all. Input, focus and a change of style start
// the blink again.

#include "terminal/core/Attribute.h"
#include "terminal/core/TerminalOptions.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace Gossamvex {

class TerminalView;

class CaretView : public QWidget {
    Q_OBJECT

public:
    CaretView(QRect frame, CursorStyle style, TerminalView *terminal);

    CursorStyle style() const { return m_style; }
    void setStyle(CursorStyle style);
    bool tracksFocus = true;
    QColor caretColor;
    std::optional<QColor> caretTextColor;
    bool focused = false;

    // The cell under the cursor.
    void setText(int32_t code, const Attribute &attribute);
    const QString &text() const { return m_text; }
    void updateAnimation();
    void applyBlink(bool blink);
    // The person typed: a blinking caret shows at once and blinks for another rest period.
    void noteInput();
    bool isBlinking() const { return m_blink.isActive(); }
    double opacity() const { return m_opacity; }
    // One blink step, what the timer does every `blinkPhaseMs`: shown becomes hidden and back; the
    // caret comes to rest shown once `blinkPhasesBeforeRest` steps passed without input.
    void advanceBlink();

    static constexpr int blinkPhaseMs = 700;
    static constexpr int blinkPhasesBeforeRest = 14;

    static bool isBlinkingStyle(CursorStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TerminalView> m_terminal;
    CursorStyle m_style;
    QString m_text;
    Attribute m_attribute;
    QTimer m_blink;
    int m_phasesLeft = 0;
    double m_opacity = 1;
};

} // namespace Gossamvex
