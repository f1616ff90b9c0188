#pragma once

// Small pieces the jobs pages share: plain-text labels in a role's colour, the fixed colours of
// marks, a 1-pixel rule, the clickable row that takes the hover and selection colours over its
// whole rectangle and shows the pointing hand, the "more" dots button and the split button.

#include "job_views/JobsPageModels.h"
#include "ui/ThemedLabel.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QMenu;
class QScrollArea;

namespace bramblet {

class Theme;

ThemedLabel::ColorRole jobRoleColor(JobTextRole role);
QColor jobMarkColor(const Theme &theme, JobMarkColor color);

// A label that never reads its text as markup; `wraps` gives it height-for-width.
ThemedLabel *jobLabel(Theme &theme, const QString &text, int pixelSize, QFont::Weight weight,
                      ThemedLabel::ColorRole color, bool wraps = false, QWidget *parent = nullptr);
// One line, cut at the end with an ellipsis when narrower than the text.
ThemedLabel *jobElidedLabel(Theme &theme, const QString &text, int pixelSize, QFont::Weight weight,
                            ThemedLabel::ColorRole color, QWidget *parent = nullptr);

// A vertical scroll area that shows what lies behind it (the page's fill), with no frame and no
// horizontal scrolling; setJobScrollContent keeps the content see-through as well.
QScrollArea *jobScrollArea(QWidget *parent = nullptr);
void setJobScrollContent(QScrollArea *scroll, QWidget *content);

// A tooltip made only when the pointer asks for it (texts with dates cost more than drawing).
void setJobLazyToolTip(QWidget *widget, std::function<QString()> text);
// The text such a tooltip shows now; empty without one.
QString jobLazyToolTip(const QWidget *widget);

// A horizontal (or vertical) 1-pixel rule in `hairline`.
QWidget *jobRule(Theme &theme, Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

// A row that reacts on its whole rectangle: `selection` while selected, `hover` while hovered,
// pointing hand, Space and Return act like a click. `radius` rounds the background.
class JobClickableRow : public QWidget {
    Q_OBJECT

public:
    JobClickableRow(Theme &theme, qreal radius = 0, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    // Called on a right click or the context-menu key, with the global position.
    std::function<void(const QPoint &)> onContextMenu;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Theme &m_theme;
    qreal m_radius;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
};

// The "more" button of a row, run or job: three dots in `textSecondary` on a rounded square that
// takes `hover` under the pointer. A click opens a fresh menu below it, filled by `fill` each time,
// so its entries follow the state at the moment of the click.
class JobMoreButton : public QAbstractButton {
    Q_OBJECT

public:
    JobMoreButton(Theme &theme, const QString &name, int width, std::function<void(QMenu &)> fill,
                  QWidget *parent = nullptr);

    // The menu of the last click while it is open.
    QMenu *openMenu() const;
    // The entries a click would show now, as a menu the caller owns.
    QMenu *makeMenu(QWidget *parent) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    std::function<void(QMenu &)> m_fill;
    QPointer<QMenu> m_open;
};

// A button with a menu part, in the sheet button look (26 high, 6 rounded, `control` with a
// hairline border, or the accent fill when prominent): the label acts, the chevron after a
// divider opens the menu. A tool button underneath, so the menu and the click keep Qt's keys.
class JobSplitButton : public QToolButton {
    Q_OBJECT

public:
    JobSplitButton(Theme &theme, const QString &title, bool prominent = false, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int menuWidth = 20;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Theme &m_theme;
    bool m_prominent;
    int m_hoverPart = 0; // 0 none, 1 label, 2 menu
};

} // namespace bramblet
