#pragma once

// One column of a task board: a header with its colour mark, name and the number of cards it
// shows; the scrolling list of those cards with a placeholder where a dragged card would land; and
// the "Add card" button, which opens a field for a new card's title.

#include "model/KanbanColumn.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class KanbanCardView;
class KanbanViewModel;
class Theme;

class KanbanColumnView : public QWidget {
    Q_OBJECT

public:
    // `projectName` names a card's project in its footer; empty to show none.
    using ProjectName = std::function<QString(const QUuid &projectId)>;
    // The project a new card gets.
    using NewCardProject = std::function<QUuid()>;

    KanbanColumnView(KanbanViewModel &model, Theme &theme, ProjectName projectName, NewCardProject newCardProject,
                     QWidget *parent = nullptr);

    // Draws the column as the view model has it now; card views of cards still shown are kept.
    void setColumn(const KanbanColumn &column);
    const KanbanColumn &column() const { return m_column; }
    QUuid columnId() const { return m_column.id; }
    // The cards' views as laid out now, by card id.
    const QHash<QUuid, KanbanCardView *> &cardViews() const { return m_cards; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Places the drop placeholder as the view model's drop target says.
    void updateDropPlaceholder();

    static constexpr int headerHeight = 36;

Q_SIGNALS:
    // Something moved within the column (scrolling, a new layout): frames are to be reported again.
    void geometryMoved();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildCards();
    void openNewCard();
    void submitNewCard();
    QColor displayedColor() const;

    KanbanViewModel &m_model;
    Theme &m_theme;
    ProjectName m_projectName;
    NewCardProject m_newCardProject;
    KanbanColumn m_column;
    QWidget *m_header;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QWidget *m_placeholder;
    QWidget *m_addButton;
    QLineEdit *m_newCardField;
    QHash<QUuid, KanbanCardView *> m_cards;
    int m_shownCount = 0;
};

} // namespace bramblet
