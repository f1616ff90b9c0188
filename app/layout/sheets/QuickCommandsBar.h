#pragma once

// The one-line bar of quick commands under a service's output: the service's own commands and,
// for a service inside a project folder, those of the enclosing folders and of the folder's other
// services; for a service of no folder, the workspace's own commands (those under "No Project").
// A button runs its command (or, once it has a run, asks to show that run), shows how the last run
// went, reruns a finished run on Ctrl-click, edits or deletes the command from its menu, and is
// reordered by dropping another of its owner's commands onto it. A run the parallel limit refuses
// shows a short message for 2.5 seconds. The bar keeps no model of its own.

#include "model/ProjectAction.h"
#include "ui/ThemeFill.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace bramblet {

class AppState;
class ServiceViewModel;
class Theme;
class ThemedLabel;

// One command's button: a status icon and the name on a rounded body.
class QuickCommandButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Status { idle, running, waitingForInput, failed, succeeded, runAgain };

    QuickCommandButton(Theme &theme, ProjectAction action, ServiceViewModel *runner, QWidget *parent = nullptr);

    const ProjectAction &action() const { return m_action; }
    ServiceViewModel *runner() const { return m_runner; }
    Status status() const;
    QString statusIcon() const;

    QSize sizeHint() const override;

signals:
    void run();
    void rerun();
    void dropped(const QUuid &draggedId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Theme &m_theme;
    ProjectAction m_action;
    QPointer<ServiceViewModel> m_runner;
    bool m_hovered = false;
    bool m_dropTarget = false;
    QPoint m_pressAt;
};

class QuickCommandsBar : public ThemeFill {
    Q_OBJECT

public:
    QuickCommandsBar(AppState &state, Theme &theme, ServiceViewModel *viewModel, QWidget *parent = nullptr);

    // The commands the bar offers, in order.
    QList<ProjectAction> actions() const;
    QList<QuickCommandButton *> buttons() const { return m_buttons; }
    std::optional<QString> message() const { return m_message; }
    ThemedLabel *messageLabel() const { return m_messageLabel; }

    void runCommand(const ProjectAction &action);
    void rerunCommand(const ProjectAction &action);
    void editCommand(const ProjectAction &action);
    void deleteCommand(const ProjectAction &action);
    void clearSession(const QUuid &commandId);
    // `draggedId` dropped onto the button of `target`; false when refused.
    bool handleDrop(const QUuid &draggedId, const ProjectAction &target);
    QMenu *buildMenu(QuickCommandButton *button, QWidget *parent = nullptr);

    static constexpr int height = 38;
    static constexpr std::chrono::milliseconds messageDuration{2500};

signals:
    // A run was started, or a command with a run was clicked: whoever shows runs shows this one.
    void showRunRequested(const QUuid &commandId);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void showMessage(std::optional<QString> text);
    void placeMessage();

    AppState &m_state;
    Theme &m_theme;
    QPointer<ServiceViewModel> m_viewModel;
    QHBoxLayout *m_row;
    QList<QuickCommandButton *> m_buttons;
    // The commands the buttons were made for.
    QList<ProjectAction> m_builtActions;
    std::optional<QString> m_message;
    ThemedLabel *m_messageLabel;
    QTimer m_messageTimer;
    bool m_rebuildPending = false;
};

} // namespace bramblet
