#pragma once

// The one look of the sidebar's item rows (services, agent sessions, worktrees, actions and the
// add-service row): a 12-pixel leading glyph, the name, an optional detail at the right edge, 26
// pixels high, with the marked or hovered background and the mark bar of `paintSidebarMark`,
// which the folder header row paints too. The concrete rows subclass it for their click, menu and
// data; the list hands each a fresh row value through `setRow` whenever the state changes.

#include "shell/sidebar/SidebarRow.h"

#include <QWidget>

#include <optional>

class QMenu;

namespace bramblet {

class Theme;

// The marked background (theme's sidebarMarked) with a 2-pixel bar in the workspace colour at the
// leading edge, or the hover background, or nothing.
void paintSidebarMark(QPainter &painter, const QRect &rect, const Theme &theme, bool isMarked, const QColor &markColor,
                      bool isHovered);

// A sidebar font at a size of the sidebar's type scale (sizes of half pixels round up).
QFont sidebarFont(qreal size, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// A row view of the list: kept while a row with the same identity stays in the list.
class SidebarRowView : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void setRow(const SidebarRow &row) = 0;
    const SidebarRow &row() const { return m_row; }

protected:
    SidebarRow m_row;
};

class SidebarItemRow : public SidebarRowView {
    Q_OBJECT

public:
    struct Leading {
        enum class Kind { none, dot, symbol };
        Kind kind = Kind::none;
        QString symbol;
        QColor color;
        int size = 10; // symbol pixel size; dots are 7
    };

    explicit SidebarItemRow(Theme &theme, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QString detail() const { return m_detail; }
    std::optional<QColor> detailColor() const { return m_detailColor; }
    const Leading &leading() const { return m_leading; }
    bool isMarked() const { return m_isMarked; }
    bool isHovered() const { return m_hovered; }
    QColor nameColor() const;

    // The context menu as it would open now; empty for rows without one.
    virtual void fillMenu(QMenu &) {}

    static constexpr int rowHeight = 26;
    static constexpr int leadingInset = 32;

signals:
    void clicked();

protected:
    void setContent(const QString &name, const QString &detail, std::optional<QColor> detailColor, bool isMarked,
                    const QColor &markColor, const Leading &leading);
    // What a click does; by default it emits clicked().
    virtual void activate() { emit clicked(); }
    // Drawn over the row at its trailing edge (the agent row's attention dot).
    virtual void paintOverlay(QPainter &) {}

    Theme &m_theme;

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QString m_name;
    QString m_detail;
    std::optional<QColor> m_detailColor;
    bool m_isMarked = false;
    QColor m_markColor;
    Leading m_leading;
    bool m_hovered = false;
    bool m_pressed = false;
};

} // namespace bramblet
