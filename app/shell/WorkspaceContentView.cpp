/*
 * Shows the split view of the selected layout, or a short notice when there is none to show.
 * Changes to the selection and to the layouts both lead to showSelected(), which compares the
 * wanted id with the one on show and swaps the stacked widget only if they differ. The pane
 * context and environment are made once and passed to each split view, so they have to outlive it.
 */
#include "shell/WorkspaceContentView.h"

#include "agent_panes/AgentPaneActions.h"
#include "layout/LinkOpener.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/SplitLayoutView.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace bramblet {

namespace {

class NoViewState : public ThemeFill {
public:
    explicit NoViewState(Theme &theme, QWidget *parent = nullptr)
        : ThemeFill(
              theme, [](const Theme &t) { return t.window(); }, false, parent)
    {
        setObjectName(QStringLiteral("noViewState"));
        auto *column = new QVBoxLayout(this);
        column->setSpacing(6);
        column->addStretch(1);
        column->addWidget(new ThemedLabel(theme, QStringLiteral("No view is open"), systemFont(15, QFont::DemiBold),
                                          [](const Theme &t) { return t.text(); }),
                          0, Qt::AlignHCenter);
        column->addWidget(new ThemedLabel(theme,
                                          QStringLiteral("Create a view from the File menu to see its panes here."),
                                          systemFont(13), [](const Theme &t) { return t.textSecondary(); }),
                          0, Qt::AlignHCenter);
        column->addStretch(1);
    }
};

} // namespace

WorkspaceContentView::WorkspaceContentView(AppState &state, Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_operations(std::make_unique<AppStatePaneOperations>(state))
    , m_environment(std::make_unique<LayoutEnvironment>())
    , m_stack(new QStackedLayout(this))
    , m_empty(new NoViewState(theme))
{
    setObjectName(QStringLiteral("workspaceContent"));
    m_context = std::unique_ptr<PaneContext>(
        new PaneContext{state, theme, *m_operations, panelUIStoreOf(state), LinkOpener::desktop(theme), {}});
    PaneActions actions = makePanelActions(state, *m_operations);
    // Has to come before the actions are moved into the environment, after which the local object
    // must not be relied on.
    addAgentRenameAndDetach(actions, state, *m_operations);
    m_environment->setPaneActions(std::move(actions));
    // The first widget added to a stacked layout becomes the current one, so the notice shows
    // until a split view takes its place.
    m_stack->addWidget(m_empty);
    connect(&selectionStoreOf(state), &SelectionStore::selectedLayoutIdChanged, this,
            &WorkspaceContentView::showSelected);
    // A view deleted or added under the same selection changes what can be shown.
    connect(&layoutStoreOf(state), &LayoutStore::layoutsChanged, this, &WorkspaceContentView::showSelected);
    showSelected();
}

// Members are destroyed before QWidget deletes its children, which would leave split views with
// dangling references. The stacked layout makes each split view a direct child, and removeWidget()
// does not change that, so the search finds a replaced one too.
WorkspaceContentView::~WorkspaceContentView()
{
    // Split views (one may wait for its deleteLater) refer to the context and environment: they go first.
    qDeleteAll(findChildren<SplitLayoutView *>(Qt::FindDirectChildrenOnly));
}

void WorkspaceContentView::showSelected()
{
    std::optional<QUuid> id = selectionStoreOf(m_state).selectedLayoutId();
    // A selected id without a layout counts as no selection, so deleting the shown layout brings
    // up the notice, and adding it back under the same id builds a new view.
    if (id && !layoutStoreOf(m_state).layoutWithId(*id)) {
        id.reset();
    }
    if (id == m_shownLayoutId && (id.has_value() == (m_split != nullptr))) {
        return;
    }
    m_shownLayoutId = id;
    if (m_split) {
        m_stack->removeWidget(m_split);
        // Deletion waits for the event loop, so any code of the old view that is still running
        // further up the call stack can finish.
        m_split->deleteLater();
        m_split = nullptr;
    }
    if (!id) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_split = new SplitLayoutView(*m_context, m_environment.get());
    m_split->showLayout(id);
    m_stack->addWidget(m_split);
    m_stack->setCurrentWidget(m_split);
}

} // namespace bramblet
