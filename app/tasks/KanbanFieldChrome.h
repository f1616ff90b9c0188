#pragma once

// The board's text-field decoration: the field sits 8 pixels in from the sides and 5 from the top
// and bottom of a rounded `control` ground whose border turns `accent` while the field has the
// keyboard focus. The field itself draws no frame or background; the chrome makes it so.

#include <QWidget>

namespace bramblet {

class Theme;

class KanbanFieldChrome : public QWidget {
    Q_OBJECT

public:
    using TextColor = QColor (Theme::*)() const;
    // Takes `field` (a QLineEdit, QTextEdit or QPlainTextEdit) as its child; its text is drawn in
    // the theme's `textColor` and its prompt in `textFaint`.
    KanbanFieldChrome(Theme &theme, QWidget *field, TextColor textColor = nullptr, QWidget *parent = nullptr);

    QWidget *field() const { return m_field; }
    bool isFocused() const { return m_focused; }
    QColor borderColor() const;

    static constexpr int horizontalInset = 8;
    static constexpr int verticalInset = 5;
    static constexpr int minimumHeight = 26;
    static constexpr int cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme();

    Theme &m_theme;
    QWidget *m_field;
    TextColor m_textColor;
    bool m_focused = false;
};

} // namespace bramblet
