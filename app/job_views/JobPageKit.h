#pragma once

// Small pieces the jobs pages share: plain-text labels in a role's colour, the fixed colours of
// marks, a 1-pixel rule, and the clickable row that takes the hover and selection colours over
// its whole rectangle and shows the pointing hand.

#include "job_views/JobsPageModels.h"
#include "ui/ThemedLabel.h"

#include <QFont>
#include <QWidget>

#include <functional>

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

} // namespace bramblet
