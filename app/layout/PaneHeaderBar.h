#pragma once

// The 36-pixel row at the top of every pane: 14 pixels in from the left, 6 from the right, in
// the theme's pane-header colour (the selection colour while the pane is in the window's
// multi-selection). It is the pane's handle: pressing and moving drags the pane, a click is
// handed to the pane as a tap with the keyboard modifiers held, and hover is reported so the pane
// can show its controls. A tap is dropped while the pane's header taps are held back (just after
// one of its controls was pressed).

#include "layout/PaneDragData.h"

#include "ui/LayoutEnvironment.h"
#include "ui/ThemeFill.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace bramblet {

class LayoutEnvironment;
struct PaneContext;

class PaneHeaderBar : public ThemeFill {
    Q_OBJECT

public:
    static constexpr int kHeight = 36;

    PaneHeaderBar(PaneContext &context, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }
    void setEnvironment(LayoutEnvironment *environment) { m_environment = environment; }
    // The pane this header moves; none outside a view.
    void setPanel(std::optional<QUuid> panelId) { m_panelId = panelId; }
    // What a drag carries; empty: the header is no drag source.
    std::function<QMimeData *()> dragData;
    std::function<void(Qt::KeyboardModifiers)> onTap;
    std::function<void(bool)> onHover;
    // Holds back header taps of the pane for 0.22 s whenever `control` is pressed.
    void guardControl(QWidget *control);

    QColor background() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PaneContext &m_context;
    QPointer<LayoutEnvironment> m_environment;
    QHBoxLayout *m_row;
    std::optional<QUuid> m_panelId;
    std::optional<QPoint> m_pressAt;
    bool m_dragStarted = false;
};

} // namespace bramblet
