#pragma once

#include "model/ProcessState.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace bramblet {

class Theme;

// Start, stop and restart controls for a service process in one of three arrangements. It only
// calls back; the owner changes the state as the process moves, and every change rebuilds the
// arrangement.
class ProcessControlButtons : public QWidget {
    Q_OBJECT

public:
    enum class Style { full, compact, minimal };
    enum class Size { small, medium, large };

    ProcessControlButtons(Theme &theme, ProcessState state, std::function<void()> onStart, std::function<void()> onStop,
                          std::function<void()> onRestart, Style style, Size size, QWidget *parent = nullptr);

    ProcessState state() const { return m_state; }
    void setState(ProcessState state);
    // Set while a split divider is dragged: hover changes are then ignored.
    void setSplitDragging(bool dragging);

    // What a button shows, for the owner's tests and accessibility.
    struct ButtonInfo {
        QString icon;
        QString label; // empty when no text is shown
        bool enabled;
        bool loading;
    };
    QList<ButtonInfo> buttons() const;
    QList<QAbstractButton *> buttonWidgets() const;

    static int fullSpacing(Size size);
    static int compactSpacing(Size size);
    static int compactSide(Size size);

private:
    void rebuild();

    Theme &m_theme;
    ProcessState m_state;
    std::function<void()> m_onStart;
    std::function<void()> m_onStop;
    std::function<void()> m_onRestart;
    Style m_style;
    Size m_size;
    bool m_splitDragging = false;
    QList<ButtonInfo> m_infos;
};

} // namespace bramblet
