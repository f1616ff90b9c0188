#pragma once

// The terminal's cursor as the person sees it: a small child widget over the cursor's cell, so that
// moving or blinking it never redraws the text. Block, underline or bar; blinking styles fade in and
// out; without keyboard focus it is a hollow box in every style. A block caret redraws the character
// under it in the caret text colour.

#include "terminal/core/Attribute.h"
#include "terminal/core/TerminalOptions.h"

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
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
    bool isBlinking() const { return m_blink.state() == QAbstractAnimation::Running; }
    double opacity() const { return m_opacity; }

    static bool isBlinkingStyle(CursorStyle style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TerminalView> m_terminal;
    CursorStyle m_style;
    QString m_text;
    Attribute m_attribute;
    QVariantAnimation m_blink;
    double m_opacity = 1;
};

} // namespace Gossamvex
