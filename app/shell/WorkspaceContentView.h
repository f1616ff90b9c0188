#pragma once

// The main window's content: the selected view's panes as nested splits, built again whenever a
// different view is selected. With no view selected (or the selected one gone) it says so plainly
// in the theme's colours rather than showing an empty frame.

#include "layout/SplitLayoutView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;

namespace bramblet {

class AppState;
class AppStatePaneOperations;
class LayoutEnvironment;
class Theme;
struct PaneContext;

class WorkspaceContentView : public QWidget {
    Q_OBJECT

public:
    WorkspaceContentView(AppState &state, Theme &theme, QWidget *parent = nullptr);
    ~WorkspaceContentView() override;

    // The split view of the shown view; null while the empty state shows.
    SplitLayoutView *splitView() const { return m_split; }
    QWidget *emptyState() const { return m_empty; }
    std::optional<QUuid> shownLayoutId() const { return m_shownLayoutId; }

private:
    void showSelected();

    AppState &m_state;
    Theme &m_theme;
    std::unique_ptr<AppStatePaneOperations> m_operations;
    std::unique_ptr<PaneContext> m_context;
    std::unique_ptr<LayoutEnvironment> m_environment;
    QStackedLayout *m_stack;
    QWidget *m_empty;
    QPointer<SplitLayoutView> m_split;
    std::optional<QUuid> m_shownLayoutId;
};

} // namespace bramblet
