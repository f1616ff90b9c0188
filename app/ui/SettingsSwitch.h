#pragma once

#include <QAbstractButton>

namespace bramblet {

class Theme;

// The small on/off switch of settings rows, tinted with the accent when on.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(Theme &theme, bool isOn = false, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }

    QSize sizeHint() const override { return {26, 15}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

} // namespace bramblet
