#pragma once

#include <QWidget>

#include <functional>

namespace bramblet {

class Theme;

// A symbol drawn in one of the theme's colours at a font size, for layouts. Clicks pass through.
class SymbolView : public QWidget {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const Theme &)>;

    SymbolView(Theme &theme, const QString &name, qreal pointSize, ColorRole color, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    void setColorRole(ColorRole color);
    QColor color() const;

private:
    void paintEvent(QPaintEvent *event) override;

    Theme &m_theme;
    QString m_name;
    ColorRole m_color;
};

} // namespace bramblet
