// The task board at size: a board of 1,000 cards read from and written to its file; the cards a
// column shows and every project's counts at 2,000 cards and 30 projects; the board view's redraw
// after another writer changed a 500-card board (the view model adopting the store's board,
// rebuilding the columns and drawing a frame, all on the GUI thread); a flow layout of 500 chips.
// Offscreen.

#include "config/ConfigurationManager.h"
#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "config/KanbanBoardStore.h"
#include "model/BuiltInTheme.h"
#include "model/Json.h"
#include "model/KanbanOperations.h"
#include "tasks/KanbanBoardView.h"
#include "tasks/KanbanChip.h"
#include "tasks/KanbanProjectBar.h"
#include "tasks/KanbanViewModel.h"
#include "ui/FlowLayout.h"
#include "ui/KitStyle.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>

using namespace bramblet;

namespace {

const QUuid kBenchWorkspace = QUuid::fromString(QStringLiteral("{2B6D0C8E-4A1F-4E7B-9C3D-5E8F1A2B3C4D}"));

KanbanBoard boardOf(int cards, int projects)
{
    KanbanBoard board = KanbanBoard::makeDefault();
    QList<QUuid> projectIds;
    for (int i = 0; i < projects; ++i) {
        projectIds.append(QUuid::createUuid());
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < cards; ++i) {
        KanbanCard card;
        card.id = QUuid::createUuid();
        card.title = QStringLiteral("Task %1: tidy the %2 module").arg(i).arg(i % 17);
        card.description = i % 3 == 0 ? QStringLiteral("Some words about the task number %1.").arg(i) : QString();
        card.projectId = projectIds[i % projects];
        card.columnId = board.columns[i % board.columns.size()].id;
        if (i % 4 == 0) {
            card.labelIds = {board.labels[i % board.labels.size()].id};
        }
        if (i % 5 == 0) {
            card.dueDate = now.addDays(i % 30 - 10);
        }
        card.createdAt = card.updatedAt = now;
        kanban::addCard(board, card, false);
    }
    return board;
}

struct BenchProfile {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::unique_ptr<ConfigurationManager> manager;
    BenchProfile()
    {
        ConfigurationManager::Options options;
        options.profileRoot = dir.filePath(QStringLiteral("root"));
        options.userDefaults = &defaults;
        options.commitSink = [](const QString &) {};
        manager = std::make_unique<ConfigurationManager>(options);
        QCoro::waitFor(manager->load());
    }
};

void waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// The board file of 1,000 cards: decoded from its bytes, and encoded and written atomically.
void BM_BoardFileRead1000(benchmark::State &state)
{
    const QByteArray bytes = QJsonDocument(boardOf(1000, 10).toJson()).toJson();
    for (auto _ : state) {
        const KanbanBoard board = KanbanBoard::fromJson(QJsonDocument::fromJson(bytes).object());
        benchmark::DoNotOptimize(board.cards.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BoardFileRead1000)->Unit(benchmark::kMillisecond);

// As the program saves it: the board read once, then written to text and atomically each time.
// With `foreignKey` the file holds a key of another version, so each save merges the file's
// unknown keys through the JSON tree (what every save did before the text writer).
void writeBoardFile(benchmark::State &state, bool foreignKey)
{
    const KanbanBoard board = boardOf(1000, 10);
    QTemporaryDir dir;
    FolderStorageManager storage(dir.path());
    const QUuid workspaceId = QUuid::createUuid();
    storage.saveKanbanBoard(board, workspaceId);
    if (foreignKey) {
        const QString file = storage.kanbanBoardPath(workspaceId);
        QJsonObject object = QJsonDocument::fromJson(fileops::read(file)).object();
        object.insert(QStringLiteral("keyFromANewerVersion"), true);
        fileops::writeAtomically(file, json::profileBytes(object));
    }
    (void)storage.loadKanbanBoard(workspaceId);
    double textMs = 0;
    for (auto _ : state) {
        storage.saveKanbanBoard(board, workspaceId);
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(board.profileText());
        textMs += timer.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    state.counters["text_ms"] = benchmark::Counter(textMs, benchmark::Counter::kAvgIterations);
}

void BM_BoardFileWrite1000(benchmark::State &state)
{
    writeBoardFile(state, false);
}
BENCHMARK(BM_BoardFileWrite1000)->Unit(benchmark::kMillisecond);

void BM_BoardFileWrite1000KeepingUnknownKeys(benchmark::State &state)
{
    writeBoardFile(state, true);
}
BENCHMARK(BM_BoardFileWrite1000KeepingUnknownKeys)->Unit(benchmark::kMillisecond);

// The debounced save as the store makes it: the text on the GUI thread (timed), the write and
// its flush to disk on a worker (timed apart as write_ms, since the GUI thread does not wait).
void BM_BoardFileWrite1000OnTheGuiThread(benchmark::State &state)
{
    const KanbanBoard board = boardOf(1000, 10);
    QTemporaryDir dir;
    FolderStorageManager storage(dir.path());
    const QUuid workspaceId = QUuid::createUuid();
    storage.saveKanbanBoard(board, workspaceId);
    (void)storage.loadKanbanBoard(workspaceId);
    double writeMs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(storage.saveKanbanBoardInBackground(board, workspaceId));
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        storage.finishBackgroundBoardSave(workspaceId);
        writeMs += timer.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    state.counters["write_ms"] = benchmark::Counter(writeMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BoardFileWrite1000OnTheGuiThread)->Unit(benchmark::kMillisecond);

// What the columns and the project bar compute on every redraw, at 2,000 cards and 30 projects.
void BM_ColumnsAndProjectCounts2000(benchmark::State &state)
{
    BenchProfile profile;
    const KanbanBoard board = boardOf(2000, 30);
    KanbanViewModel model(kBenchWorkspace, {}, *profile.manager);
    waitFor([&] { return model.isLoaded(); });
    model.receiveStoreSnapshot({board, 1000});
    model.adoptLatestSnapshot();
    QSet<QUuid> projects;
    for (const KanbanCard &card : board.cards) {
        projects.insert(card.projectId);
    }
    model.setSearchText(QStringLiteral("module"));
    for (auto _ : state) {
        qsizetype shown = 0;
        for (const KanbanColumn &column : model.board().columns) {
            shown += model.cardsInColumn(column).size();
        }
        for (const QUuid &project : std::as_const(projects)) {
            shown += kanbanProjectCounts(model.board(), project).size();
        }
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_ColumnsAndProjectCounts2000)->Unit(benchmark::kMillisecond);

// Another writer (the task routes) changes one card of a 500-card board: the view model takes
// the store's board over and the board view rebuilds and draws a frame.
void BM_BoardRedrawAfterOutsideChange500(benchmark::State &state)
{
    BenchProfile profile;
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    KanbanBoardStore *store = profile.manager->kanbanBoardStore(kBenchWorkspace);
    QCoro::waitFor(store->loadBoard());
    store->setBoard(boardOf(500, 8));
    KanbanBoardView::Context context;
    context.workspaceId = kBenchWorkspace;
    KanbanBoardView view(*profile.manager, theme, context);
    view.resize(1400, 900);
    view.show();
    waitFor([&] { return view.viewModel().isLoaded() && view.viewModel().board().cards.size() == 500; });
    QApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        KanbanBoard changed = *store->cachedBoard();
        changed.cards[round % changed.cards.size()].title = QStringLiteral("Changed %1").arg(round);
        const qint64 before = view.viewModel().adoptedRevision();
        store->setBoard(changed);
        // The notification is posted; what the GUI thread then does is what is timed: the
        // adoption and the rebuilt columns, the layout, and one frame painted into the window.
        QElapsedTimer timer;
        timer.start();
        while (view.viewModel().adoptedRevision() <= before && timer.elapsed() < 10000) {
            QApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        const qint64 adopted = timer.nsecsElapsed();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const qint64 laidOut = timer.nsecsElapsed();
        view.repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        state.counters["adopt_ms"] = adopted / 1e6;
        state.counters["layout_ms"] = (laidOut - adopted) / 1e6;
        state.counters["paint_ms"] = (timer.nsecsElapsed() - laidOut) / 1e6;
        ++round;
    }
}
BENCHMARK(BM_BoardRedrawAfterOutsideChange500)->UseManualTime()->Unit(benchmark::kMillisecond);

// A flow of 500 chips measured and placed at a column's width.
void BM_FlowLayout500Chips(benchmark::State &state)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    QWidget box;
    auto *flow = new FlowLayout(&box, 4);
    for (int i = 0; i < 500; ++i) {
        flow->addWidget(new KanbanChip(theme, QStringLiteral("label %1").arg(i), QColor(Qt::red), i % 3 == 0, true));
    }
    int width = 280;
    for (auto _ : state) {
        flow->setGeometry(QRect(0, 0, width, flow->heightForWidth(width)));
        width = width == 280 ? 281 : 280;
    }
}
BENCHMARK(BM_FlowLayout500Chips)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The program's style: its scroll bars and controls are what a frame paints.
    Theme kitTheme(builtInThemeColors(BuiltInTheme::graphite));
    applyKitToApplication(kitTheme);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
