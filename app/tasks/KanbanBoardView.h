#pragma once

// The task board of one workspace: a search bar over the row of columns, the "Add column" control
// at the end of the row, and the card being dragged drawn under the pointer. It owns the board's
// view model for as long as it lives, and when it goes it lets the queued changes land and writes
// the board at once.

#include "model/Project.h"
#include "tasks/KanbanViewModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace bramblet {

class ConfigurationManager;
class KanbanColumnView;
class Theme;

class KanbanBoardView : public QWidget {
    Q_OBJECT

public:
    struct Context {
        QUuid workspaceId;
        QList<QUuid> viewProjectIds;
        // The workspace's project folders now, in stored order.
        std::function<QList<Project>()> folders;
        // The name of any workspace's project folder; empty when none has it.
        std::function<QString(const QUuid &)> projectName;
        // Told while the card detail or the label manager is open over the board.
        std::function<void(bool)> detailOpen;
        // The view model's analytics and load timing.
        KanbanViewModel::Hooks hooks;
    };

    KanbanBoardView(ConfigurationManager &config, Theme &theme, Context context, int columnWidth = 300,
                    QWidget *parent = nullptr);
    ~KanbanBoardView() override;

    KanbanViewModel &viewModel() const { return *m_model; }
    KanbanColumnView *columnView(const QUuid &columnId) const;
    QList<KanbanColumnView *> columnViews() const { return m_columns; }
    QLineEdit *searchField() const { return m_search; }
    // Reports every column's and card's frame to the view model now.
    void reportFrames();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildColumns();
    void scheduleFrameReport();
    void updateDragPreview();
    void addColumnFromField();
    QString shownProjectName(const QUuid &projectId) const;

    Theme &m_theme;
    Context m_context;
    int m_columnWidth;
    std::unique_ptr<KanbanViewModel> m_model;
    QLineEdit *m_search;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QWidget *m_addColumn;
    QPushButton *m_addColumnButton;
    QLineEdit *m_columnName;
    QWidget *m_preview;
    QList<KanbanColumnView *> m_columns;
    bool m_frameReportQueued = false;
};

} // namespace bramblet
