#pragma once

#include <QAbstractButton>

namespace bramblet {

class Theme;

// The small on/off switch of settings rows, tinted with the accent when on. Space toggles it
// while it has focus; keyboard focus draws an accent ring around the track.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SettingsSwitch(Theme &theme, bool isOn = false, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }

    // The track, inside a margin that leaves room for the focus ring.
    QRect trackRect() const { return {ringMargin, ringMargin, trackWidth, trackHeight}; }

    QSize sizeHint() const override { return {trackWidth + 2 * ringMargin, trackHeight + 2 * ringMargin}; }

    static constexpr int trackWidth = 26;
    static constexpr int trackHeight = 15;
    static constexpr int ringMargin = 3;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

} // namespace bramblet
