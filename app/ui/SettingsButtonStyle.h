#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractButton;
class QPainter;
class QPushButton;

namespace bramblet {

class Theme;

// The button look of sheets and settings pages, attached to any push button: its text in
// 12-pixel medium type on a 26-pixel-high rounded body. `prominent` is the filled accent look of
// the primary action; `borderless` the quiet look without fill or border until hovered (with both,
// prominent decides the colours and borderless only the padding). Disabled buttons draw at 0.45,
// pressed ones at 0.8; a disabled button never shows hover colours.
//
// The application's KitStyle paints and sizes every push button; for a button that carries one
// of these it asks here for the colours and the padding, so the button keeps its own paint event
// and size hint.
class SettingsButtonStyle : public QObject {
    Q_OBJECT

public:
    SettingsButtonStyle(QAbstractButton *button, Theme &theme, bool prominent, bool borderless);

    // A push button that takes the style.
    static QPushButton *makeButton(Theme &theme, const QString &title, bool prominent = false, bool borderless = false,
                                   QWidget *parent = nullptr);
    static SettingsButtonStyle *of(const QAbstractButton *button);

    bool isProminent() const { return m_prominent; }
    bool isHovered() const { return m_hovered; }

    // A label colour of the caller's (for example the red of a destructive action); none follows
    // the rules above.
    void setLabelColor(std::optional<QColor> color);

    QColor labelColor() const;
    QColor fillColor() const;
    std::optional<QColor> borderColor() const;
    qreal opacity() const;
    int horizontalPadding() const { return m_borderless ? 7 : 10; }

    // Draws the body, the label and, with keyboard focus, the focus ring.
    void paint(QPainter &painter) const;

    static constexpr int height = 26;
    static constexpr int cornerRadius = 6;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAbstractButton> m_button;
    Theme &m_theme;
    bool m_prominent;
    bool m_borderless;
    bool m_hovered = false;
    std::optional<QColor> m_labelColor;
};

} // namespace bramblet
