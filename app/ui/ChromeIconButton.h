#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace bramblet {

class PressButtonStyle;
class Theme;

// The square icon button of toolbars, sheets, boards and panels: a 14-pixel symbol in a 28 x 28
// square that takes the hover colour under the pointer. The symbol is `textSecondary`, or
// `textStrong` while hovered, unless a tint overrides both.
class ChromeIconButton : public QAbstractButton {
    Q_OBJECT

public:
    ChromeIconButton(Theme &theme, const QString &icon, const QString &help, std::optional<QColor> tint = std::nullopt,
                     QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    void setTint(std::optional<QColor> tint);
    bool isHovered() const { return m_hovered; }

    // The colour the symbol is drawn in now.
    QColor glyphColor() const;

    QSize sizeHint() const override { return {side, side}; }

    static constexpr int side = 28;
    static constexpr int glyphSize = 14;
    static constexpr int cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    QString m_icon;
    std::optional<QColor> m_tint;
    bool m_hovered = false;
    PressButtonStyle *m_press;
};

} // namespace bramblet
