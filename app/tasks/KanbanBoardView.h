#pragma once

// The task board of one workspace: the project bar and the filter bar over the row of columns, the
// "Add column" control at the end of the row, the archive panel at the trailing edge, the card
// detail and the label manager laid over the whole board, and the card being dragged drawn under
// the pointer. It owns the board's view model for as long as it lives and hands it to every view of
// the board; when it goes it lets the queued changes land and writes the board at once.

#include "model/Project.h"
#include "tasks/KanbanProjectBar.h"
#include "tasks/KanbanViewModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace bramblet {

class ConfigurationManager;
class KanbanArchivePanel;
class KanbanCardDetailView;
class KanbanColumnView;
class KanbanFilterBar;
class KanbanLabelManagerView;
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
        // The project bar's workspace picker.
        std::function<KanbanWorkspaceChoices()> workspaceChoices;
        std::function<void(const QUuid &)> selectWorkspace;
        // Our reduce-motion setting: panels then come and go at once instead of fading and sliding.
        std::function<bool()> reduceMotion;
    };

    KanbanBoardView(ConfigurationManager &config, Theme &theme, Context context, int columnWidth = 300,
                    QWidget *parent = nullptr);
    ~KanbanBoardView() override;

    KanbanViewModel &viewModel() const { return *m_model; }
    KanbanColumnView *columnView(const QUuid &columnId) const;
    QList<KanbanColumnView *> columnViews() const { return m_columns; }
    QLineEdit *searchField() const;
    KanbanProjectBar *projectBar() const { return m_projectBar; }
    KanbanFilterBar *filterBar() const { return m_filterBar; }
    QAbstractButton *addColumnButton() const { return m_addColumnButton; }
    QLineEdit *columnNameField() const { return m_columnName; }
    QPushButton *addColumnConfirm() const { return m_addColumnConfirm; }
    KanbanArchivePanel *archivePanel() const { return m_archivePanel; }
    KanbanCardDetailView *cardDetail() const { return m_detail; }
    KanbanLabelManagerView *labelManager() const { return m_labelManager; }
    // The backdrops behind the archive, the card detail and the label manager; null while closed.
    QWidget *archiveBackdrop() const { return m_archiveBackdrop; }
    QWidget *detailBackdrop() const { return m_detailBackdrop; }
    QWidget *labelManagerBackdrop() const { return m_labelBackdrop; }
    // The project folders or the workspaces changed.
    void refreshWorkspaces();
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
    void setAddingColumn(bool adding);
    void followOverlays();
    void placeOverlays();
    QString shownProjectName(const QUuid &projectId) const;

    Theme &m_theme;
    Context m_context;
    int m_columnWidth;
    std::unique_ptr<KanbanViewModel> m_model;
    ConfigurationManager &m_config;
    KanbanProjectBar *m_projectBar;
    KanbanFilterBar *m_filterBar;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QWidget *m_addColumn;
    QAbstractButton *m_addColumnButton;
    QWidget *m_addColumnForm;
    QLineEdit *m_columnName;
    QPushButton *m_addColumnConfirm;
    QWidget *m_archiveBackdrop = nullptr;
    KanbanArchivePanel *m_archivePanel = nullptr;
    QWidget *m_detailBackdrop = nullptr;
    KanbanCardDetailView *m_detail = nullptr;
    QWidget *m_labelBackdrop = nullptr;
    KanbanLabelManagerView *m_labelManager = nullptr;
    QWidget *m_preview;
    QList<KanbanColumnView *> m_columns;
    bool m_frameReportQueued = false;
    bool m_detailReported = false;
};

} // namespace bramblet
