#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QPainter;
class QVariantAnimation;

namespace bramblet {

// Press feedback shared by the kit's clickable controls: while the button is held down its
// drawing shrinks to `pressedScale` about its centre, eased like every hover change. Attach one to
// a button and call apply() at the start of the button's paintEvent.
class PressButtonStyle : public QObject {
    Q_OBJECT

public:
    PressButtonStyle(QAbstractButton *button, qreal pressedScale);

    qreal pressedScale() const { return m_pressedScale; }
    // The scale the button is drawn at right now (1 when released).
    qreal currentScale() const { return m_scale; }
    // Scales the painter about the button's centre.
    void apply(QPainter &painter) const;

private:
    void animateTo(qreal target);

    QPointer<QAbstractButton> m_button;
    qreal m_pressedScale;
    qreal m_scale = 1;
    QVariantAnimation *m_animation;
};

} // namespace bramblet
