#pragma once

// A real AppState over a temporary profile, with one window's pane context around it: the pane
// operations, the pane state, a recording link opener, and a split view of one view at a fixed
// size, shown offscreen.

#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/PaneView.h"
#include "layout/SplitLayoutView.h"
#include "state/PanelUIStore.h"
#include "state/StateHarness.h"
#include "support/TestSupport.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QTest>

#include <memory>

namespace bramblet::test {

struct PaneHarness {
    StateHarness h;
    AppState *state = nullptr;
    Theme theme;
    PanelUIStore *ui = nullptr;
    std::unique_ptr<AppStatePaneOperations> operations;
    std::unique_ptr<PaneContext> context;
    std::unique_ptr<LayoutEnvironment> environment;
    std::unique_ptr<SplitLayoutView> view;
    QList<QUrl> opened;
    QList<QUrl> asked;
    bool answer = false;
    Workspace workspace;

    // `prepare` sets up the state's stand-ins before the state is made.
    explicit PaneHarness(BuiltInTheme themeName = BuiltInTheme::graphite, bool load = true,
                         const std::function<void(StateHarness &)> &prepare = {})
        : theme(builtInThemeColors(themeName))
    {
        if (prepare)
            prepare(h);
        {
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        state = &h.make();
        if (load)
            h.load();
        StateHarness::settle();
        ui = &state->panelUIStore();
        operations = std::make_unique<AppStatePaneOperations>(*state);
        context = std::unique_ptr<PaneContext>(new PaneContext{*state, theme, *operations, *ui, {}, {}});
        context->links.openExternally = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        context->links.ask = [this](const QUrl &url, QWidget *, std::function<void(bool)> reply) {
            asked.append(url);
            reply(answer);
        };
        environment = std::make_unique<LayoutEnvironment>();
        environment->setPaneActions(makePanelActions(*state, *operations));
    }

    ~PaneHarness()
    {
        view.reset();
        environment.reset();
    }

    // A workspace of these services (and project folders) and a view holding `root`, shown at `size`.
    QUuid showView(const QList<Service> &services, const LayoutNode &root, QSize size = {1000, 600},
                   const QList<Project> &folders = {})
    {
        workspace = makeWorkspace(QStringLiteral("W"), services);
        workspace.folders = folders;
        state->addWorkspace(workspace);
        Layout layout = Layout::makeNew(workspace.id);
        layout.name = QStringLiteral("Main");
        layout.root = root;
        state->addLayout(layout);
        view = std::make_unique<SplitLayoutView>(*context, environment.get());
        view->resize(size);
        view->showLayout(layout.id);
        view->show();
        StateHarness::settle();
        return layout.id;
    }

    LayoutNode tree(const QUuid &layoutId) const { return state->layoutWithId(layoutId)->root; }

    // Waits until the view shows the stored tree again.
    bool waitForRebuild(int since)
    {
        return QTest::qWaitFor([&] { return view->buildCount() > since; }, bramblet::test::kProgramDeadlineMs);
    }
};

inline LayoutNode panelOf(const QUuid &panelId, const QUuid &serviceId, bool minimized = false)
{
    return LayoutNode::panel(panelId, PanelContent::project(serviceId), minimized);
}

} // namespace bramblet::test
