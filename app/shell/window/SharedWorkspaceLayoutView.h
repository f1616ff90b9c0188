#pragma once

// The area that shows the selected view of a workspace. It keeps the pane trees of the four most
// recently shown views built, stacked on each other with only the current one shown and active,
// so switching back to one of them shows its existing panes (logs, terminals, pages) at once
// instead of building them again. A view that falls out of the four is dropped.

#include "model/Layout.h"
#include "ui/ThemeFill.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace bramblet {

class AppState;
class LayoutEnvironment;
class SplitLayoutView;
class Theme;
struct PaneContext;

// The mounted views and their recency: the pure part of the area, tested on its own.
struct MountedLayouts {
    static constexpr int kLimit = 4;
    QList<QUuid> mounted; // in the order they were mounted
    QList<QUuid> recent;  // oldest first, the current view last

    // The current view becomes the most recent; deleted views (not in `exists`) and, beyond the
    // limit, the least recently current ones are dropped.
    void update(const QUuid &current, const std::function<bool(const QUuid &)> &exists);
    bool operator==(const MountedLayouts &) const = default;
};

class SharedWorkspaceLayoutView : public ThemeFill {
    Q_OBJECT

public:
    SharedWorkspaceLayoutView(AppState &state, Theme &theme, PaneContext &context, LayoutEnvironment *environment,
                              QWidget *parent = nullptr);
    ~SharedWorkspaceLayoutView() override;

    // Shows this view of the workspace; the same view again changes nothing.
    void showLayout(const QUuid &workspaceId, const Layout &layout);
    std::optional<QUuid> currentLayoutId() const { return m_current; }
    QUuid workspaceId() const { return m_workspaceId; }
    const MountedLayouts &mounted() const { return m_mounted; }
    // The split view of a mounted view; null when it is not mounted.
    SplitLayoutView *splitView(const QUuid &layoutId) const;
    // The place for banners above the views (the mailing list, memory growth).
    QVBoxLayout *bannerSlot() const { return m_banners; }

private:
    void syncEntries();

    AppState &m_state;
    Theme &m_theme;
    PaneContext &m_context;
    LayoutEnvironment *m_environment;
    QVBoxLayout *m_banners;
    QStackedLayout *m_stack;
    QUuid m_workspaceId;
    std::optional<QUuid> m_current;
    MountedLayouts m_mounted;
    struct Entry {
        QPointer<SplitLayoutView> view;
        LayoutEnvironment *environment = nullptr;
    };
    QHash<QUuid, Entry> m_entries;
};

} // namespace bramblet
