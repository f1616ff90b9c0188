#pragma once

// One card of a task board: its labels, title, description and a footer with the project and the
// due date. A click opens the card's detail; pressing and moving the pointer 5 pixels drags it, and
// the view model works out where it lands from the frames the board reports.

#include "model/KanbanCard.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace bramblet {

class KanbanViewModel;
class Theme;

class KanbanCardView : public QWidget {
    Q_OBJECT

public:
    // `showProject` shows the card's project name in its footer (workspaces of several folders).
    KanbanCardView(KanbanViewModel &model, Theme &theme, QWidget *parent = nullptr);

    void setCard(const KanbanCard &card, const QString &projectName);
    const KanbanCard &card() const { return m_card; }
    // Drawn faded while the card is dragged.
    void setFaded(bool faded);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Pixels the pointer moves before a press becomes a drag.
    static constexpr int dragThreshold = 5;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Geometry;
    Geometry layoutFor(int width) const;

    KanbanViewModel &m_model;
    Theme &m_theme;
    KanbanCard m_card;
    QString m_projectName;
    bool m_hovered = false;
    bool m_faded = false;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
};

} // namespace bramblet
