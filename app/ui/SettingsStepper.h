#pragma once

#include <QWidget>

#include <optional>

namespace bramblet {

class Theme;

// An integer with minus and plus buttons. The buttons never leave [lower, upper] and never
// overflow: a step past a bound lands on the bound. A button that cannot act is faint and ignores
// clicks. A value already outside the range is shown as it is. With keyboard focus (an accent
// ring), Left/Down and minus step down, Right/Up and plus step up, Home and End go to the bounds.
class SettingsStepper : public QWidget {
    Q_OBJECT

public:
    SettingsStepper(Theme &theme, qint64 value, qint64 lower, qint64 upper, qint64 step,
                    std::optional<QString> unit = std::nullopt, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    QString valueText() const;

    bool canDecrement() const { return m_value > m_lower; }
    bool canIncrement() const { return m_value < m_upper; }
    void decrement();
    void increment();

    QRect minusRect() const { return {0, 0, buttonSide, buttonSide}; }
    QRect plusRect() const { return {width() - buttonSide, 0, buttonSide, buttonSide}; }

    static constexpr int buttonSide = 26;
    static constexpr int minimumValueWidth = 44;

signals:
    void valueChanged(qint64 value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateWidth();

    Theme &m_theme;
    qint64 m_value;
    qint64 m_lower;
    qint64 m_upper;
    qint64 m_step;
    std::optional<QString> m_unit;
};

} // namespace bramblet
