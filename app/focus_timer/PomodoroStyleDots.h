#pragma once

// The row of four coloured dots in the break overlay's corner that shows the background's looks
// and switches between them. The selected dot is enlarged, ringed in white and glows in its colour.

#include "model/PomodoroSettings.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace bramblet {

class PomodoroStyleDot : public QAbstractButton {
    Q_OBJECT

public:
    PomodoroStyleDot(PomodoroVisualStyle style, QWidget *parent = nullptr);

    PomodoroVisualStyle style() const { return m_style; }
    void setSelected(bool selected, bool animated = true);
    bool isSelected() const { return m_selected; }
    // 1.2 while selected, 1.0 otherwise (in between while it animates).
    double scale() const { return m_scale; }

    static QColor color(PomodoroVisualStyle style);
    static QString title(PomodoroVisualStyle style);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PomodoroVisualStyle m_style;
    bool m_selected = false;
    double m_scale = 1.0;
    QVariantAnimation *m_animation;
};

class PomodoroStyleDots : public QWidget {
    Q_OBJECT

public:
    PomodoroStyleDots(PomodoroVisualStyle selected, std::function<void(PomodoroVisualStyle)> onSelect,
                      QWidget *parent = nullptr);

    void setSelectedStyle(PomodoroVisualStyle style);
    PomodoroVisualStyle selectedStyle() const { return m_selected; }
    const QList<PomodoroStyleDot *> &dots() const { return m_dots; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PomodoroVisualStyle m_selected;
    std::function<void(PomodoroVisualStyle)> m_onSelect;
    QList<PomodoroStyleDot *> m_dots;
};

} // namespace bramblet
