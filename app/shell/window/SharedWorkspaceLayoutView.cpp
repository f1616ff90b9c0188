/*
 * Keeps a small set of split views built and shows one of them. showLayout() lets MountedLayouts
 * work out which ids stay, then syncEntries() makes the widgets match: it drops entries that left
 * the set, builds the new ones and activates the current one. That order matters, because
 * syncEntries() reads only the finished set and m_current.
 */
#include "shell/window/SharedWorkspaceLayoutView.h"

#include "layout/SplitLayoutView.h"
#include "state/LayoutStore.h"
#include "state/StateAccess.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace bramblet {

// With A, B, C, D mounted in that order of use, showing E gives five ids, so A, the oldest in use,
// goes and B, C, D, E remain. Showing B instead drops nothing: B keeps its place in `mounted` and
// only moves to the end of `recent`.
void MountedLayouts::update(const QUuid &current, const std::function<bool(const QUuid &)> &exists)
{
    QList<QUuid> keep;
    for (const QUuid &id : std::as_const(mounted)) {
        // The current view is kept even when `exists` denies it, so the view being shown cannot be
        // dropped here.
        if (id == current || exists(id)) {
            keep.append(id);
        }
    }
    QList<QUuid> order;
    for (const QUuid &id : std::as_const(recent)) {
        if (keep.contains(id) && id != current) {
            order.append(id);
        }
    }
    if (!keep.contains(current)) {
        keep.append(current);
    }
    // Appended last so that trimming from the front reaches the current view after all the others.
    order.append(current);
    while (keep.size() > kLimit && !order.isEmpty()) {
        keep.removeAll(order.takeFirst());
    }
    mounted = keep;
    recent = order;
}

SharedWorkspaceLayoutView::SharedWorkspaceLayoutView(AppState &state, Theme &theme, PaneContext &context,
                                                     LayoutEnvironment *environment, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.window(); }, false, parent)
    , m_state(state)
    , m_theme(theme)
    , m_context(context)
    , m_environment(environment)
    , m_banners(new QVBoxLayout)
    , m_stack(new QStackedLayout)
{
    setObjectName(QStringLiteral("sharedLayoutArea"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banners->setContentsMargins(0, 0, 0, 0);
    m_banners->setSpacing(0);
    column->addLayout(m_banners);
    column->addLayout(m_stack, 1);
}

SharedWorkspaceLayoutView::~SharedWorkspaceLayoutView()
{
    // The split views refer to their environments, which this view owns.
    for (const Entry &entry : std::as_const(m_entries)) {
        // This has to happen before the base destructor deletes the child environments. A view
        // that is already gone reads as null, and deleting null does nothing.
        delete entry.view.data();
    }
}

SplitLayoutView *SharedWorkspaceLayoutView::splitView(const QUuid &layoutId) const
{
    const auto it = m_entries.constFind(layoutId);
    return it == m_entries.cend() ? nullptr : it->view.data();
}

void SharedWorkspaceLayoutView::showLayout(const QUuid &workspaceId, const Layout &layout)
{
    // Stored before the early return, so the workspace is recorded even when the view stays the
    // same.
    m_workspaceId = workspaceId;
    if (m_current == layout.id) {
        return; // editing the current view changes its tree, not its id: nothing is remounted
    }
    m_current = layout.id;
    m_mounted.update(layout.id,
                     [this](const QUuid &id) { return layoutStoreOf(m_state).layoutWithId(id).has_value(); });
    syncEntries();
}

void SharedWorkspaceLayoutView::syncEntries()
{
    // Views that left the mounted set go with their panes.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!m_mounted.mounted.contains(it.key())) {
            if (it->view) {
                m_stack->removeWidget(it->view);
                // Queued ahead of its environment, so the view that refers to it is deleted first.
                it->view->deleteLater();
            }
            if (it->environment != nullptr) {
                it->environment->deleteLater();
            }
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const QUuid &id : std::as_const(m_mounted.mounted)) {
        if (m_entries.contains(id)) {
            continue;
        }
        Entry entry;
        entry.environment = LayoutEnvironment::child(m_environment, this);
        entry.view = new SplitLayoutView(m_context, entry.environment);
        entry.view->showLayout(id);
        m_stack->addWidget(entry.view);
        m_entries.insert(id, entry);
    }
    // Only the current view takes input; the hidden ones keep their panes but are inactive, and
    // the swap is immediate, never a cross-fade.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const bool current = it.key() == m_current;
        it->environment->setLayoutActive(current);
        if (it->view) {
            it->view->setEnabled(current);
        }
    }
    // An unknown id yields a default entry with a null view, so this one test covers both a
    // missing entry and a deleted view.
    if (m_current && m_entries.value(*m_current).view) {
        m_stack->setCurrentWidget(m_entries.value(*m_current).view);
    }
}

} // namespace bramblet
