#pragma once

#include <QLabel>

#include <functional>

namespace bramblet {

class Theme;

// A text in one of the theme's colours that follows theme changes: the kit's titles, details,
// footers and messages.
class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const Theme &)>;

    ThemedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color, QWidget *parent = nullptr);

    void setColorRole(ColorRole color);
    QColor textColor() const;
    // Wraps onto as many lines as the width needs.
    void setWrapping(bool wraps);

private:
    void applyColor();

    Theme &m_theme;
    ColorRole m_color;
};

} // namespace bramblet
