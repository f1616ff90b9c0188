#pragma once

// The board's top strip: the workspace picker, which names the workspace on screen and switches
// the selected one from a popover, and one chip per project folder of the board's workspace. A chip
// filters the cards by its project and counts the project's open cards in the board's "to-do",
// "in progress" and "done" columns. The project filter lives in the view model.

#include "model/KanbanBoard.h"
#include "model/Project.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

class QHBoxLayout;
class QScrollArea;

namespace bramblet {

class KanbanChip;
class KanbanViewModel;
class Theme;

// What the workspace picker offers, read from the application state when it is drawn.
struct KanbanWorkspaceChoices {
    struct Workspace {
        QUuid id;
        QString name;
        QString color; // hex text
    };
    QList<Workspace> workspaces;     // in stored order
    qsizetype focusViewCount = 0;    // the Focus row is offered while this is above 0
    std::optional<QUuid> selectedId; // the selected workspace, or the Focus id
    QUuid focusId;
};

// The project's open cards in each counted column ("to-do", "in progress", "done", by name in
// any letter case), by column order; columns without such cards are left out.
QList<QPair<KanbanColumn, int>> kanbanProjectCounts(const KanbanBoard &board, const QUuid &projectId);
// The projects by name, compared as the user's locale does without regard to case; stable.
QList<Project> sortedProjectsByName(QList<Project> projects);

class KanbanProjectBar : public QWidget {
    Q_OBJECT

public:
    struct Context {
        std::function<QList<Project>()> projects;
        std::function<KanbanWorkspaceChoices()> workspaceChoices;
        std::function<void(const QUuid &)> selectWorkspace;
        QColor focusColor;
    };

    KanbanProjectBar(KanbanViewModel &model, Theme &theme, Context context, QWidget *parent = nullptr);

    // Draws again from the view model and the context.
    void refresh();

    QAbstractButton *workspacePicker() const { return m_picker; }
    // The project chips in their order, then "Show all" when it is shown.
    QList<KanbanChip *> chips() const { return m_chips; }
    QFrame *popover() const { return m_popover.data(); }
    bool isPickingWorkspace() const { return m_popover != nullptr; }
    void setPickingWorkspace(bool picking);

    static constexpr int barHeight = 36;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildChips();
    void openPopover();

    KanbanViewModel &m_model;
    Theme &m_theme;
    Context m_context;
    QAbstractButton *m_picker;
    QScrollArea *m_area;
    QWidget *m_chipRow;
    QHBoxLayout *m_chipLayout;
    QList<KanbanChip *> m_chips;
    QPointer<QFrame> m_popover;
};

} // namespace bramblet
