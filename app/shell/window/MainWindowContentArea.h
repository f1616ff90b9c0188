#pragma once

// What fills the main window's content column: the first-run welcome, the first-project tour, the
// selected view of the selected workspace (the shared layout area), the overview of Focus or of a
// workspace without a view, or an empty state that asks for a workspace. It keeps no state: the
// choice follows the settings, the workspaces and the selection.
//
// The welcome and tour views belong to other parts of the program; they come through ContentViews,
// and a plain stand-in shows until one is given. Focus and a workspace without a view get their
// detail views unless ContentViews names others.

#include "model/Layout.h"
#include "model/Workspace.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace bramblet {

class AppState;
class LayoutEnvironment;
class SharedWorkspaceLayoutView;
class Theme;
struct PaneContext;

class MainWindowContentArea : public QWidget {
    Q_OBJECT

public:
    enum class Kind { welcome, tour, emptyState, layout, focusOverview, workspaceOverview };

    struct Choice {
        Kind kind = Kind::emptyState;
        QUuid workspaceId;
        std::optional<Layout> layout;       // for `layout`
        std::optional<Workspace> workspace; // for `workspaceOverview`
    };

    // The views of other parts; each call makes a new widget that the area owns.
    struct ContentViews {
        std::function<QWidget *()> welcome;
        std::function<QWidget *()> tour;
        std::function<QWidget *()> focusOverview;
        std::function<QWidget *(const Workspace &)> workspaceOverview;
        // Put into each views area's banner place when it is made (the mailing list's strip).
        std::function<QWidget *()> banner;
    };

    MainWindowContentArea(AppState &state, Theme &theme, PaneContext &context, LayoutEnvironment *environment,
                          QWidget *parent = nullptr);
    ~MainWindowContentArea() override;

    // The choice for the state as it is; drawerVisible is whether the file drawer shows.
    static Choice choose(AppState &state, bool drawerVisible);

    void setContentViews(ContentViews views);
    // Chooses again; the file drawer calls it when it shows or hides.
    void refresh();

    Kind kind() const { return m_choice.kind; }
    const Choice &choice() const { return m_choice; }
    // The shared layout area while a view shows; null otherwise.
    SharedWorkspaceLayoutView *layoutArea() const;
    QWidget *currentView() const { return m_current; }

signals:
    // The empty state's "Create Workspace".
    void createWorkspaceRequested();

private:
    QWidget *makeEmptyState();
    void logShownLayout(const Layout &layout);
    QWidget *makeStandIn(const QString &title, const QString &subtitle);
    QWidget *makeWelcomeStandIn();
    void show(QWidget *view);

    AppState &m_state;
    Theme &m_theme;
    PaneContext &m_context;
    LayoutEnvironment *m_environment;
    ContentViews m_views;
    QStackedLayout *m_stack;
    Choice m_choice;
    bool m_chosen = false;
    bool m_emptyHadNoWorkspaces = false;
    QPointer<QWidget> m_current;
    QPointer<SharedWorkspaceLayoutView> m_layoutArea;
};

} // namespace bramblet
