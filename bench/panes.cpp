// The split view of a main window: switching to a view of 20 service panes (from building its
// panes to the first frame drawn), and resizing a view of 12 panes (each relayout with the frame
// that follows), and switching back to a recently shown view that the main window kept built. A
// real application state on a throw-away profile, offscreen.

#include "layout/LinkOpener.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/SplitLayoutView.h"
#include "model/BuiltInTheme.h"
#include "shell/window/SharedWorkspaceLayoutView.h"
#include "state/AppState.h"
#include "state/PanelUIStore.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace bramblet;

namespace {

// Each call makes a fresh id, so the ids that addView collects from a batch are distinct even
// where i repeats between views.
Service service(int i)
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("service-%1").arg(i);
    s.command = QStringLiteral("sleep 30");
    s.workingDirectory = QDir::tempPath();
    s.createdAt = QDateTime::currentDateTimeUtc();
    s.updatedAt = s.createdAt;
    return s;
}

// `columns` side by side, each a stack of `rows` panes.
LayoutNode grid(const QList<QUuid> &ids, int columns, int rows)
{
    // ids is read column by column: the pane in column c and row r is ids[c * rows + r]. With 5
    // columns of 4 rows, column 2 takes ids 8 to 11. The list must therefore hold columns * rows
    // ids, and both counts must be at least 1.
    QList<LayoutNode> stacks;
    for (int c = 0; c < columns; ++c) {
        // A split holds two children, so a stack is nested: it starts with the bottom pane and is
        // wrapped once for each pane above it.
        LayoutNode stack = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(ids[c * rows + rows - 1]));
        for (int r = rows - 2; r >= 0; --r) {
            // Pane r is the first of the rows - r panes still to be placed. For 4 rows the loop
            // passes 1/2, 1/3 and 1/4 from the bottom up; taken as the first child's share, these
            // give each pane a quarter of the height.
            stack = LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 1.0 / (rows - r),
                                      LayoutNode::panel(QUuid::createUuid(), PanelContent::project(ids[c * rows + r])),
                                      stack);
        }
        stacks.append(stack);
    }
    // The finished stacks are folded the same way from the right, so 5 columns get 1/2, 1/3, 1/4
    // and 1/5. With a single column the loop does not run and the stack itself is the root; a 1 x
    // 1 grid is one bare panel.
    LayoutNode row = stacks.last();
    for (int c = columns - 2; c >= 0; --c)
        row = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 1.0 / (columns - c), stacks[c], row);
    return row;
}

// The order of the members matters. They are destroyed from the last to the first, so the widgets
// go before the environment, context and operations they were given, those before the state, and
// the temporary folder last. view is a raw pointer because the window, its parent, deletes it.
struct Window {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<AppState> state;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    std::unique_ptr<AppStatePaneOperations> operations;
    std::unique_ptr<PaneContext> context;
    std::unique_ptr<LayoutEnvironment> environment;
    std::unique_ptr<QWidget> window;
    SplitLayoutView *view = nullptr;
    QUuid workspaceId;

    Window()
    {
        defaults = std::make_unique<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        AppState::Options options;
        options.configuration.profileRoot = dir.filePath(QStringLiteral("root"));
        options.configuration.userDefaults = defaults.get();
        // The sink drops what it is handed, so nothing leaves the temporary profile this way.
        options.configuration.commitSink = [](const QString &) {};
        options.userDefaults = defaults.get();
        options.shellPath = QStringLiteral("/bin/sh");
        state = std::make_unique<AppState>(options);
        // The load is a coroutine. Waiting for it here means that the operations, the context and
        // the view are made over a state that has finished loading.
        QCoro::waitFor(state->loadInitialState());
        operations = std::make_unique<AppStatePaneOperations>(*state);
        context =
            std::unique_ptr<PaneContext>(new PaneContext{*state, theme, *operations, state->panelUIStore(), {}, {}});
        environment = std::make_unique<LayoutEnvironment>();
        environment->setPaneActions(makePanelActions(*state, *operations));
        window = std::make_unique<QWidget>();
        view = new SplitLayoutView(*context, environment.get(), window.get());
    }

    // A view of `columns` x `rows` services, each with 200 lines of output.
    QUuid addView(int columns, int rows)
    {
        QList<Service> services;
        for (int i = 0; i < columns * rows; ++i)
            services.append(service(i));
        Workspace w;
        w.id = QUuid::createUuid();
        w.name = QStringLiteral("Bench");
        w.projects = services;
        w.createdAt = QDateTime::currentDateTimeUtc();
        w.updatedAt = w.createdAt;
        // The loop below uses the result of viewModel directly, so the workspace with its services
        // goes into the state first.
        state->addWorkspace(w);
        QList<QUuid> ids;
        for (const Service &s : services) {
            ids.append(s.id);
            for (int line = 0; line < 200; ++line)
                state->viewModel(s.id)->appendLogLine(
                    QStringLiteral("\x1b[32mINFO\x1b[0m GET /api/items/%1 200 in %2ms").arg(line).arg(line % 97),
                    LogEntry::StreamType::standardOutput);
        }
        Layout layout = Layout::makeNew(w.id);
        layout.root = grid(ids, columns, rows);
        state->addLayout(layout);
        // Handles the events these additions have posted, so that they do not land in a timed
        // section later.
        QApplication::processEvents();
        return layout.id;
    }

    // The constructor gives the window no layout, so the view does not follow its size and is
    // resized by hand.
    void resize(QSize size)
    {
        window->resize(size);
        view->resize(size);
    }

    // render paints the window and its children into the image before it returns, so the cost of
    // the frame falls inside the timed section without waiting for a paint event.
    void drawFrame(QImage &frame) { window->render(&frame); }
};

void BM_SwitchToViewOfTwentyPanes(benchmark::State &state)
{
    Window w;
    const QUuid big = w.addView(5, 4);
    const QUuid small = w.addView(1, 1);
    w.resize({1600, 1000});
    w.window->show();
    QImage frame(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Going back to the small view is untimed, and so are the events it leaves behind.
        state.PauseTiming();
        w.view->showLayout(small);
        QApplication::processEvents();
        state.ResumeTiming();
        w.view->showLayout(big);
        // Delivers the posted layout requests, for every receiver, and leaves other events queued.
        // The relayout is thus timed and done before the frame is drawn.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.drawFrame(frame);
    }
    state.SetLabel("build 20 panes + first frame");
}
BENCHMARK(BM_SwitchToViewOfTwentyPanes)->Unit(benchmark::kMillisecond)->Iterations(20);

// The main window keeps the four most recently shown views built: switching back to one of them
// shows its existing panes. From another view to the 20-pane one, up to the first frame.
void BM_SwitchBackToRecentViewOfTwentyPanes(benchmark::State &state)
{
    Window w;
    const QUuid big = w.addView(5, 4);
    const QUuid small = w.addView(1, 1);
    // The area is a child of the window, which deletes it and draws it in drawFrame. It is sized
    // directly, since Window::resize would size w.view instead.
    auto *area = new SharedWorkspaceLayoutView(*w.state, w.theme, *w.context, w.environment.get(), w.window.get());
    area->resize(1600, 1000);
    w.window->resize(1600, 1000);
    w.window->show();
    const QUuid workspace = w.state->layoutWithId(big)->workspaceId;
    // Shown once before the loop, so its 20 panes are already built. The loop then alternates
    // between two views, which stays within the four that are kept.
    area->showLayout(workspace, *w.state->layoutWithId(big));
    QApplication::processEvents();
    QImage frame(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        // addView makes a workspace of its own for each view, so the small view has to be shown
        // with its own workspace id.
        area->showLayout(w.state->layoutWithId(small)->workspaceId, *w.state->layoutWithId(small));
        QApplication::processEvents();
        state.ResumeTiming();
        area->showLayout(workspace, *w.state->layoutWithId(big));
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.drawFrame(frame);
    }
    state.SetLabel("mounted 20 panes + first frame");
}
BENCHMARK(BM_SwitchBackToRecentViewOfTwentyPanes)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ResizeViewOfTwelvePanes(benchmark::State &state)
{
    Window w;
    const QUuid layout = w.addView(4, 3);
    w.resize({1400, 900});
    // The 12 panes are built and settled before the loop, so that the iterations time the relayout
    // and the drawing alone.
    w.view->showLayout(layout);
    w.window->show();
    QApplication::processEvents();
    QImage frame(1500, 1000, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // Dragging a window edge: a few pixels per event.
        const int d = (step++ % 40) * 3;
        // d climbs from 0 to 117 in steps of 3 and then drops back to 0, so the size runs from
        // 1400 x 900 to 1517 x 958. The first pass has d = 0 and keeps the size set above.
        w.resize({1400 + d, 900 + d / 2});
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w.drawFrame(frame);
    }
    state.SetLabel("relayout + frame");
}
BENCHMARK(BM_ResizeViewOfTwelvePanes)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen while QApplication is constructed, so this must come before it. A
    // platform set by the caller is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BRAMBLET_TEST_RUN", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
