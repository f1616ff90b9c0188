#pragma once

// The board's archive: a panel at the trailing edge of the column area listing the archived cards,
// each with a menu that restores it to a column or deletes it. The count in the header and the
// list follow the view model's board.

#include "model/KanbanCard.h"

#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class QMenu;

namespace bramblet {

class ChromeIconButton;
class KanbanViewModel;
class Theme;

class KanbanArchivePanel : public QWidget {
    Q_OBJECT

public:
    // `projectName` names a project folder; empty when no workspace has it.
    KanbanArchivePanel(KanbanViewModel &model, Theme &theme, std::function<QString(const QUuid &)> projectName,
                       QWidget *parent = nullptr);

    // The menu of an archived card's row: "Restore to <column>" per column, then "Delete".
    QMenu *menuFor(const QUuid &cardId, QWidget *parent);
    QList<QUuid> shownCardIds() const { return m_shown; }
    ChromeIconButton *closeButton() const { return m_close; }
    QString countText() const;

    static constexpr int panelWidth = 360;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    KanbanViewModel &m_model;
    Theme &m_theme;
    std::function<QString(const QUuid &)> m_projectName;
    ChromeIconButton *m_close;
    QScrollArea *m_scroll;
    QWidget *m_rows;
    QVBoxLayout *m_rowLayout;
    QWidget *m_empty;
    QList<QUuid> m_shown;
};

} // namespace bramblet
