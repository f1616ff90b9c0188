#pragma once

// One card of a task board: its labels, title, description, screenshot thumbnail and a footer with
// the project and the due date. A click opens the card's detail, the context menu archives, deletes
// or relabels it, and the copy button under the pointer puts its text on the clipboard; pressing
// and moving the pointer 5 pixels drags it, and the view model works out where it lands from the
// frames the board reports.

#include "model/KanbanCard.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;

namespace bramblet {

class ChromeIconButton;

class KanbanViewModel;
class Theme;

class KanbanCardView : public QWidget {
    Q_OBJECT

public:
    // `showProject` shows the card's project name in its footer (workspaces of several folders).
    KanbanCardView(KanbanViewModel &model, Theme &theme, QWidget *parent = nullptr);
    ~KanbanCardView() override;

    void setCard(const KanbanCard &card, const QString &projectName);
    const KanbanCard &card() const { return m_card; }
    // Drawn faded while the card is dragged.
    void setFaded(bool faded);

    // "Open Card", "Archive", "Delete" and, on a board with labels, the "Labels" submenu.
    QMenu *makeContextMenu(QWidget *parent);
    // Puts the title (and, after an empty line, the description) on the clipboard.
    void copyCard();
    ChromeIconButton *copyButton() const { return m_copy; }
    bool showsCopied() const { return m_copies > 0; }
    std::optional<QImage> thumbnail() const { return m_thumbnail; }
    static QString copiedText(const KanbanCard &card);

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
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry;
    // Wrapping the title and description is what a board's layout pass spends its time on, and a
    // pass asks each card several times: the last answer is kept until the card, its labels or its
    // thumbnail change.
    std::shared_ptr<const Geometry> layoutFor(int width) const;
    void loadThumbnail();
    void followCopied();

    KanbanViewModel &m_model;
    Theme &m_theme;
    KanbanCard m_card;
    QString m_projectName;
    bool m_hovered = false;
    bool m_faded = false;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
    ChromeIconButton *m_copy;
    int m_copies = 0;
    std::optional<QImage> m_thumbnail;
    // The answers for the last few widths asked (a column asks with and without its scroll bar).
    struct KeptGeometry {
        int width = -1;
        bool hasLabels = false;
        std::shared_ptr<const Geometry> geometry;
    };
    mutable QList<KeptGeometry> m_geometry;
    quint64 m_thumbnailLoad = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
