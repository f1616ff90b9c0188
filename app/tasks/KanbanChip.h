#pragma once

// The board's toggle chip: an optional colour swatch, a title and what its owner puts after the
// title (the project bar's card counts), on a rounded ground that shows whether it is on. The chip
// only reports clicks; its owner decides what a click changes and sets `on` again.

#include <QAbstractButton>
#include <QColor>

#include <optional>

namespace bramblet {

class Theme;

class KanbanChip : public QAbstractButton {
    Q_OBJECT

public:
    KanbanChip(Theme &theme, const QString &title, std::optional<QColor> color, bool on, bool bordered,
               QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QString title() const { return text(); }
    std::optional<QColor> color() const { return m_color; }
    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool isBordered() const { return m_bordered; }
    bool isHovered() const { return m_hovered; }
    QWidget *trailing() const { return m_trailing; }

    // The colours the chip draws with now.
    QColor background() const;
    QColor titleColor() const;
    std::optional<QColor> border() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int chipHeight = 26;
    static constexpr int inset = 10;
    static constexpr int swatchSide = 8;
    static constexpr int gap = 6;
    static constexpr int cornerRadius = 6;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int titleWidth() const;
    int trailingWidth() const;
    void placeTrailing();

    Theme &m_theme;
    std::optional<QColor> m_color;
    bool m_on;
    bool m_bordered;
    bool m_hovered = false;
    QWidget *m_trailing;
};

} // namespace bramblet
