#pragma once

#include <QWidget>

class QHBoxLayout;

namespace bramblet {

class Theme;

// The rounded 26-pixel-high body that custom buttons and pop-up triggers share with the kit's
// controls: `control` fill (`hover` under the pointer), 1-pixel `hairline` border, 10 pixels of
// padding at the sides. Put the content into layout().
class SettingsControlChrome : public QWidget {
    Q_OBJECT

public:
    explicit SettingsControlChrome(Theme &theme, QWidget *parent = nullptr);

    QHBoxLayout *contentLayout() const { return m_layout; }
    // The widget whose keyboard focus the chrome shows as an accent ring (the chrome itself when
    // none is set); that widget calls update() on the chrome when its focus changes.
    void setFocusSource(QWidget *source) { m_focusSource = source; }
    bool isHovered() const { return m_hovered; }

    static constexpr int controlHeight = 26;
    static constexpr int cornerRadius = 6;
    static constexpr int padding = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    QHBoxLayout *m_layout;
    bool m_hovered = false;
    QWidget *m_focusSource = nullptr;
};

// Wraps `content` into the control chrome.
SettingsControlChrome *settingsControlChrome(Theme &theme, QWidget *content, QWidget *parent = nullptr);

} // namespace bramblet
