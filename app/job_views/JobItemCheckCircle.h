#pragma once

// The round mark at the leading edge of a result item row: the item's state at a glance (open,
// failed, running, a question, done, dismissed) and, when the row allows it, the button that marks
// the item done, with a short check-off animation (a disc grows and a tick is drawn) that is left
// out when motion is reduced. The row decides everything; the circle draws and reports the click.

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QPointer>

class QVariantAnimation;

namespace bramblet {

class Theme;

class JobItemCheckCircle : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { open, failed, running, question, done, dismissed };

    JobItemCheckCircle(Theme &theme, Kind kind, bool isChecked, bool canCheck, const QString &help,
                       bool reduceMotion = false, QWidget *parent = nullptr);

    void setState(Kind kind, bool isChecked, bool canCheck, const QString &help);
    Kind kind() const { return m_kind; }
    bool isCheckedLook() const { return m_kind == Kind::done || m_isChecked; }
    bool canCheck() const { return m_canCheck; }
    bool isHovered() const { return m_hovered; }
    // 0 (an empty ring) to 1 (the full disc and tick); moves over a short time unless motion is reduced.
    qreal checkProgress() const { return m_progress; }

    static QColor ringColor(const Theme &theme, Kind kind, bool canCheck, bool isHovered);
    // The tick in a square of the given side: (5.6, 9.3), (7.9, 11.6), (12.5, 6.7) at 18.
    static QPainterPath tickPath(qreal side);

    static constexpr int side = 18;
    QSize sizeHint() const override { return {side, side}; }

signals:
    void checkRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void animateTo(qreal target);

    Theme &m_theme;
    Kind m_kind;
    bool m_isChecked;
    bool m_canCheck;
    bool m_reduceMotion;
    bool m_hovered = false;
    qreal m_progress;
    QPointer<QVariantAnimation> m_animation;
    qreal m_spin = 0;
    QPointer<QVariantAnimation> m_spinner;
};

} // namespace bramblet
