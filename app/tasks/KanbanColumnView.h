#pragma once

// One column of a task board: a header with its colour mark or symbol, its name, the number of
// cards it shows and a menu (rename, colour, symbol, delete); the scrolling list of those cards
// with a placeholder where a dragged card would land; and the "Add card" button, which opens the
// form for new cards: a title, the project when there is a choice, "Add" and "Cancel".

#include "model/KanbanColumn.h"
#include "model/Project.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QFrame;
class QMenu;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bramblet {

class FlowLayout;
class KanbanCardView;
class KanbanViewModel;
class Theme;

class KanbanColumnView : public QWidget {
    Q_OBJECT

public:
    // `projectName` names a card's project in its footer; empty to show none.
    using ProjectName = std::function<QString(const QUuid &projectId)>;
    // The projects a new card may get: the view's folders first, then the workspace's others.
    using OfferedProjects = std::function<QList<Project>()>;

    KanbanColumnView(KanbanViewModel &model, Theme &theme, ProjectName projectName, OfferedProjects offeredProjects,
                     QWidget *parent = nullptr);
    ~KanbanColumnView() override;

    // Draws the column as the view model has it now; card views of cards still shown are kept.
    void setColumn(const KanbanColumn &column);
    const KanbanColumn &column() const { return m_column; }
    QUuid columnId() const { return m_column.id; }
    // The cards' views as laid out now, by card id.
    const QHash<QUuid, KanbanCardView *> &cardViews() const { return m_cards; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Places the drop placeholder as the view model's drop target says.
    void updateDropPlaceholder();

    // The header's menu and what it opens.
    QMenu *makeMenu(QWidget *parent);
    QWidget *menuButton() const { return m_menuButton; }
    void startRename();
    QLineEdit *renameField() const { return m_renameField; }
    bool isEditingName() const { return m_editingName; }
    void commitRename();
    void setShowColorPicker(bool show);
    QFrame *colorPopover() const { return m_colorPopover.data(); }
    void setHoveredColor(const std::optional<QString> &color);
    void setShowIconPicker(bool show);
    QFrame *iconPopover() const { return m_iconPopover.data(); }
    QColor displayedColor() const;

    // The new-card form.
    QWidget *newCardForm() const { return m_form; }
    QLineEdit *newCardField() const { return m_newCardField; }
    QPushButton *newCardAddButton() const { return m_formAdd; }
    QList<QAbstractButton *> projectChips() const;
    QScrollArea *projectChipScroll() const { return m_chipScroll; }
    std::optional<QUuid> selectedProjectId() const { return m_selectedProjectId; }
    void openNewCard();
    void submitNewCard();
    void cancelNewCard();

    static const QStringList &colorOptions();
    static constexpr int headerHeight = 36;

Q_SIGNALS:
    // Something moved within the column (scrolling, a new layout): frames are to be reported again.
    void geometryMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildCards();
    void rebuildProjectChips();
    void followForm();
    void updateFormButtons();

    KanbanViewModel &m_model;
    Theme &m_theme;
    ProjectName m_projectName;
    OfferedProjects m_offeredProjects;
    KanbanColumn m_column;
    QWidget *m_header;
    QWidget *m_menuButton;
    QLineEdit *m_renameField;
    bool m_editingName = false;
    QPointer<QFrame> m_colorPopover;
    QPointer<QFrame> m_iconPopover;
    std::optional<QString> m_hoveredColor;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QWidget *m_placeholder;
    QWidget *m_addButton;
    QWidget *m_form;
    QVBoxLayout *m_formLayout;
    QLineEdit *m_newCardField;
    QWidget *m_chipBox;
    FlowLayout *m_chipFlow;
    QScrollArea *m_chipScroll;
    QPushButton *m_formAdd;
    std::optional<QUuid> m_selectedProjectId;
    QHash<QUuid, KanbanCardView *> m_cards;
    QList<QUuid> m_shownOrder;
    int m_shownCount = 0;
};

} // namespace bramblet
