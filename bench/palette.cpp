// The command palette at size: the refresh behind each keystroke over 10 workspaces of 40
// services with 10 quick commands each, 300 views and 100 jobs (catalogue, word test, ranking and
// last-run texts); scoring 200,000 file paths against a query; ranking 20,000 remembered uses and
// saving state.json as the program does (the GUI thread's part; the synced write is reported beside).

#include "config/FileOps.h"
#include "config/FolderStorageManager.h"
#include "model/Json.h"
#include "model/TransientState.h"
#include "palette/CommandPaletteCatalogue.h"
#include "palette/CommandPaletteMatching.h"
#include "palette/PaletteFileSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace bramblet;

namespace {

struct BenchJobs : PaletteJobs {
    bool isPaused() const override { return false; }
    QList<JobRun> runsForJob(const QUuid &) const override { return {}; }
    bool canOpenRunConversation(const JobRun &) const override { return false; }
};

struct PaletteModel {
    CommandPaletteContext context;
    QMap<QString, QDateTime> lastUsed;
    BenchJobs jobs;
};

std::unique_ptr<PaletteModel> paletteModel()
{
    auto model = std::make_unique<PaletteModel>();
    CommandPaletteContext &context = model->context;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int jobCount = 0;
    for (int w = 0; w < 10; ++w) {
        Workspace workspace;
        workspace.id = QUuid::createUuid();
        workspace.name = QStringLiteral("Workspace %1").arg(w);
        Project folder{};
        folder.id = QUuid::createUuid();
        folder.name = QStringLiteral("repo%1").arg(w);
        folder.rootPath = QStringLiteral("/srv/repo%1").arg(w);
        workspace.folders = {folder};
        for (int s = 0; s < 40; ++s) {
            Service service;
            service.id = QUuid::createUuid();
            service.name = QStringLiteral("service-%1-%2").arg(w).arg(s);
            service.command = QStringLiteral("npm run dev");
            service.projectId = folder.id;
            for (int c = 0; c < 10; ++c) {
                QuickCommand command{};
                command.id = QUuid::createUuid();
                command.name = QStringLiteral("Command %1 of %2").arg(c).arg(service.name);
                command.command = c % 2 ? QStringLiteral("npm run deploy -- --env prod") : QStringLiteral("make test");
                service.quickCommands.append(command);
                if ((s * 10 + c) % 7 == 0) {
                    model->lastUsed.insert(QStringLiteral("command:") + palette::uuidText(command.id),
                                           now.addSecs(-s * 60 - c));
                }
            }
            workspace.projects.append(service);
        }
        for (int j = 0; j < 10; ++j, ++jobCount) {
            Job job{};
            job.id = QUuid::createUuid();
            job.name = QStringLiteral("Nightly job %1").arg(jobCount);
            workspace.jobs.append(job);
        }
        context.workspaces.append(workspace);
    }
    for (int v = 0; v < 300; ++v) {
        const Workspace &workspace = context.workspaces[v % 10];
        Layout layout = Layout::makeNew(workspace.id);
        layout.name = QStringLiteral("View %1").arg(v);
        layout.order = v;
        layout.root = LayoutNode::split(
            QUuid::createUuid(), SplitAxis::horizontal, 0.5,
            LayoutNode::panel(QUuid::createUuid(), PanelContent::project(workspace.projects[v % 40].id)),
            LayoutNode::panel(QUuid::createUuid(), PanelContent::project(workspace.projects[(v + 7) % 40].id)));
        context.layouts.append(layout);
        context.layoutColors.insert(layout.id, QStringLiteral("6366F1"));
    }
    context.selectedWorkspaceId = context.workspaces[0].id;
    context.selectedLayout = context.layouts[0];
    for (const Service &service : context.workspaces[0].projects) {
        context.viewModelServices.insert(service.id, service);
    }
    context.viewProjects = context.workspaces[0].folders;
    context.agents = {{AgentType::claude(), QStringLiteral("Claude")},
                      {AgentType(QStringLiteral("shell")), QStringLiteral("Terminal")}};
    context.workingDirectory = [](const Service &service) { return service.workingDirectory; };
    context.linkItems = [](const Project &, const Workspace &) { return QList<ProjectLinkItem>(); };
    context.jobs = &model->jobs;
    return model;
}

void refresh(const PaletteModel &model, const QString &query, std::optional<CommandPaletteGroup> group = std::nullopt)
{
    palette::VisibleListInput input;
    input.catalogue = palette::catalogueItems(model.context);
    input.query = query;
    input.groupFilter = group;
    const QList<CommandPaletteItem> items = palette::visibleItems(input, model.lastUsed);
    const auto texts = palette::lastRunTexts(items, model.lastUsed, QDateTime::currentDateTimeUtc());
    benchmark::DoNotOptimize(items.size() + texts.size());
}

// Every keystroke: one typed letter more, the whole list rebuilt.
void BM_RefreshPerKeystroke(benchmark::State &state)
{
    auto model = paletteModel();
    // Focus chosen: every workspace is in scope, so all 4,000 quick commands are listed.
    model->context.isFocusWorkspaceSelected = true;
    model->context.selectedWorkspaceId = palette::focusWorkspaceId();
    const QStringList queries{QStringLiteral("d"), QStringLiteral("de"), QStringLiteral("dep"), QStringLiteral("depl")};
    int i = 0;
    for (auto _ : state) {
        refresh(*model, queries[i++ % queries.size()]);
    }
    state.counters["catalogue"] = double(palette::catalogueItems(model->context).size());
}
BENCHMARK(BM_RefreshPerKeystroke)->Unit(benchmark::kMillisecond);

// Nothing typed: the limited list, ranked.
void BM_RefreshOnOpen(benchmark::State &state)
{
    const auto model = paletteModel();
    for (auto _ : state) {
        refresh(*model, QString());
    }
}
BENCHMARK(BM_RefreshOnOpen)->Unit(benchmark::kMillisecond);

// The background match over a large index: every path scored, the best 40 kept.
void BM_Score200000Paths(benchmark::State &state)
{
    QList<IndexedFile> files;
    files.reserve(200000);
    for (int i = 0; i < 200000; ++i) {
        files.append(IndexedFile::make(
            QStringLiteral("/srv/repo"),
            QStringLiteral("packages/pkg%1/src/components/module%2/Widget%3.tsx").arg(i % 97).arg(i % 1013).arg(i)));
    }
    const QStringList queries{QStringLiteral("widget"), QStringLiteral("module12 widget"), QStringLiteral("wdgt")};
    int i = 0;
    for (auto _ : state) {
        const QString query = queries[i++ % queries.size()];
        benchmark::DoNotOptimize(
            palette::matchFiles(files, palette::normalisedQuery(query), palette::queryWords(query)));
    }
}
BENCHMARK(BM_Score200000Paths)->Unit(benchmark::kMillisecond);

// 20,000 remembered uses: one group ranked by them, then the transient state saved as the
// program saves it. With `foreignKey` the file holds a key of another version, so each save merges
// the file's unknown keys through the JSON tree (what every save did before the text writer).
void rankAndWriteState(benchmark::State &state, bool foreignKey)
{
    QTemporaryDir dir;
    TransientState transient;
    QList<CommandPaletteItem> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 20000; ++i) {
        CommandPaletteItem item;
        item.id = QStringLiteral("file:/srv/repo/src/file%1.ts").arg(i);
        item.kind = CommandPaletteItem::Kind::file;
        items.append(item);
        transient.commandPaletteLastUsed.insert(item.id, now.addSecs(-i * 7 % 86400));
    }
    FolderStorageManager storage(dir.path());
    (void)storage.loadTransientState();
    storage.saveTransientState(transient);
    if (foreignKey) {
        QJsonObject object =
            QJsonDocument::fromJson(fileops::read(dir.filePath(QStringLiteral("state.json")))).object();
        object.insert(QStringLiteral("keyFromANewerVersion"), true);
        fileops::writeAtomically(dir.filePath(QStringLiteral("state.json")), json::profileBytes(object));
    }
    double rankMs = 0, saveMs = 0, textMs = 0, writeMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(palette::rankedByRecentUse(items, transient.commandPaletteLastUsed));
        const qint64 ranked = timer.nsecsElapsed();
        // The debounced save as the program makes it: the text here, the synced write on a worker.
        storage.saveTransientStateInBackground(transient);
        const qint64 saved = timer.nsecsElapsed();
        rankMs += ranked / 1e6;
        saveMs += (saved - ranked) / 1e6;
        state.PauseTiming();
        // The worker's write, which the GUI thread does not wait for (saves come 300 ms apart).
        timer.restart();
        storage.finishBackgroundSave();
        writeMs += timer.nsecsElapsed() / 1e6;
        // The text alone, without the file.
        timer.restart();
        benchmark::DoNotOptimize(transient.profileText());
        textMs += timer.nsecsElapsed() / 1e6;
        state.ResumeTiming();
    }
    state.counters["rank_ms"] = benchmark::Counter(rankMs, benchmark::Counter::kAvgIterations);
    state.counters["save_ms"] = benchmark::Counter(saveMs, benchmark::Counter::kAvgIterations);
    state.counters["text_ms"] = benchmark::Counter(textMs, benchmark::Counter::kAvgIterations);
    state.counters["write_wait_ms"] = benchmark::Counter(writeMs, benchmark::Counter::kAvgIterations);
}

void BM_Rank20000AndWriteState(benchmark::State &state)
{
    rankAndWriteState(state, false);
}
BENCHMARK(BM_Rank20000AndWriteState)->Unit(benchmark::kMillisecond);

void BM_Rank20000AndWriteStateKeepingUnknownKeys(benchmark::State &state)
{
    rankAndWriteState(state, true);
}
BENCHMARK(BM_Rank20000AndWriteStateKeepingUnknownKeys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
