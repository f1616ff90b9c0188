// The drawer's files at size: a line diff and a three-way merge of 5 MiB texts with 1 % of the
// lines changed; the Markdown colours of 100,000 UTF-16 units with unclosed fences and "**" runs,
// as each keystroke recomputes them; the file index of 50,000 files by git and by walking; 100
// thumbnails of 4000 x 3000 JPEGs on the thread pool; and restoring a drawer of 20 file tabs.

#include "drawer/FileDrawerStore.h"
#include "drawer/FileIndex.h"
#include "file_views/MarkdownHighlighter.h"
#include "file_views/MediaGalleryView.h"
#include "model/LineDiff.h"
#include "model/LineMerge.h"
#include "worktrees/ChangesReview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

using namespace bramblet;

namespace {

// About 5 MiB of code-like lines, and a copy with every hundredth line changed from `offset` on.
QString bigText(int changedFrom = -1)
{
    QString text;
    // A little above the 5,242,880 units at which the loop stops, so the last line fits without
    // growing the buffer.
    text.reserve(5'400'000);
    int line = 0;
    while (text.size() < 5 * 1024 * 1024) {
        if (changedFrom >= 0 && line % 100 == changedFrom)
            text += QStringLiteral("    changed line %1 with a different body\n").arg(line);
        else
            text += QStringLiteral("    const value%1 = compute(%1, \"some text of the line\");\n").arg(line);
        ++line;
    }
    return text;
}

void BM_DiffFiveMiB(benchmark::State &state)
{
    const QString before = bigText();
    const QString after = bigText(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(LineDiff::make(before, after));
}
BENCHMARK(BM_DiffFiveMiB)->Unit(benchmark::kMillisecond);

void BM_MergeFiveMiB(benchmark::State &state)
{
    const QString base = bigText();
    const QString mine = bigText(7);
    const QString theirs = bigText(53);
    for (auto _ : state)
        benchmark::DoNotOptimize(LineMerge::merge(base, mine, theirs));
}
BENCHMARK(BM_MergeFiveMiB)->Unit(benchmark::kMillisecond);

void BM_MarkdownSpansPerKeystroke(benchmark::State &state)
{
    QString text;
    int n = 0;
    // Stops just short of the highlighter's limit: the last piece may pass the mark, but the 200
    // units of room are more than the longest piece and the typed letter need.
    while (text.size() < MarkdownHighlighter::maximumLength - 200) {
        // Six kinds of line take turns. The counter has already moved on when a case reads it, so
        // the first heading is number 1.
        switch (n++ % 6) {
        case 0:
            text += QStringLiteral("# Heading %1\n").arg(n);
            break;
        case 1:
            text += QStringLiteral("Some **bold and *italic* text with `code` and a [link](https://example.com)\n");
            break;
        case 2:
            text += QStringLiteral("- [ ] a task **unclosed run ** ** ** of stars\n");
            break;
        case 3:
            text += QStringLiteral("```js\nconst x = 1; // a fence left open\n");
            break;
        case 4:
            text += QStringLiteral("> a quote with **strong** words\n");
            break;
        default:
            text += QStringLiteral("plain words in a paragraph that goes on for a while\n");
        }
    }
    const MarkdownHighlighter::Colors colors{Qt::white, Qt::yellow, Qt::gray, Qt::darkGray, Qt::blue, Qt::green};
    for (auto _ : state) {
        text.append(u'a'); // one keystroke
        benchmark::DoNotOptimize(MarkdownHighlighter::spans(text, colors));
        // Takes the letter back, so every round measures a text of the same length.
        text.chop(1);
    }
}
BENCHMARK(BM_MarkdownSpansPerKeystroke)->Unit(benchmark::kMillisecond);

// A repository of 500 folders with 100 empty files each, all added to git's index. The temporary
// folder is a member, so the tree stays on disk as long as the object lives.
struct IndexTree {
    QTemporaryDir dir;
    QString root;
    IndexTree()
    {
        root = dir.path() + QStringLiteral("/repo");
        for (int folder = 0; folder < 500; ++folder) {
            const QString path = root + QStringLiteral("/src/module%1").arg(folder);
            QDir().mkpath(path);
            for (int file = 0; file < 100; ++file) {
                // Opening for writing is enough to create the file, and the destructor closes it
                // at the end of each turn.
                QFile out(path + QStringLiteral("/file%1.ts").arg(file));
                out.open(QIODevice::WriteOnly);
            }
        }
        QProcess::execute(QStringLiteral("git"),
                          {QStringLiteral("-C"), root, QStringLiteral("init"), QStringLiteral("-q")});
        // Adding the files makes them tracked, so git can list them from its index; no commit is
        // needed for that.
        QProcess::execute(QStringLiteral("git"),
                          {QStringLiteral("-C"), root, QStringLiteral("add"), QStringLiteral(".")});
    }
};

IndexTree &indexTree()
{
    // Built on the first call and shared by the git and the walking benchmark, because creating
    // 50,000 files takes long. Both fetch it before their loop, which keeps the building out of
    // the timing, and neither may change it.
    static IndexTree tree;
    return tree;
}

void BM_IndexFiftyThousandByGit(benchmark::State &state)
{
    IndexTree &tree = indexTree();
    for (auto _ : state) {
        const QStringList files = FileIndex::listFiles(tree.root, true, {}, 30000);
        // 500 folders times 100 files. Without this check a failed git call that returned an empty
        // list would pass for a very quick one.
        if (files.size() != 50000)
            state.SkipWithError("git did not list the 50,000 files");
    }
}
BENCHMARK(BM_IndexFiftyThousandByGit)->Unit(benchmark::kMillisecond);

void BM_IndexFiftyThousandByWalk(benchmark::State &state)
{
    IndexTree &tree = indexTree();
    // Only the second argument differs from the git benchmark, so the two figures compare the two
    // ways over the same tree.
    for (auto _ : state)
        benchmark::DoNotOptimize(FileIndex::listFiles(tree.root, false, {}, 30000));
}
BENCHMARK(BM_IndexFiftyThousandByWalk)->Unit(benchmark::kMillisecond);

void BM_HundredThumbnailsOfLargeJpegs(benchmark::State &state)
{
    QTemporaryDir dir;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    // Rectangles at random places and in random hues give the JPEG edges and colours to code.
    // Those that reach past the border are clipped.
    for (int i = 0; i < 200; ++i)
        painter.fillRect(
            QRect(QRandomGenerator::global()->bounded(4000), QRandomGenerator::global()->bounded(3000), 400, 300),
            QColor::fromHsv(QRandomGenerator::global()->bounded(360), 180, 200));
    painter.end();
    const QString first = dir.filePath(QStringLiteral("photo0.jpg"));
    photo.save(first, "JPEG", 85);
    QStringList paths{first};
    // The picture is encoded once and copied 99 times: the thumbnails need 100 separate paths, not
    // 100 different pictures.
    for (int i = 1; i < 100; ++i) {
        paths.append(dir.filePath(QStringLiteral("photo%1.jpg").arg(i)));
        QFile::copy(first, paths.last());
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Spreads the paths over the global thread pool and returns when the last thumbnail is
        // done, so the timer reads the wall time of the whole batch.
        QtConcurrent::blockingMap(paths, [](const QString &path) {
            benchmark::DoNotOptimize(MediaThumbnails::make(path, MediaThumbnails::requestSide * 2));
        });
        state.counters["ms_each_wall"] =
            benchmark::Counter(timer.nsecsElapsed() / 1e6 / paths.size(), benchmark::Counter::kAvgIterations);
    }
    // The wall time depends on how many threads share the work, so the pool's size is reported
    // beside it.
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
}
BENCHMARK(BM_HundredThumbnailsOfLargeJpegs)->Unit(benchmark::kMillisecond)->Iterations(3);

// A folder with 2,000 changed tracked files and 600 untracked ones.
struct ReviewTree {
    QTemporaryDir dir;
    QString root;
    ReviewTree()
    {
        root = dir.path() + QStringLiteral("/repo");
        // Runs git in root and waits for it to end, so the steps below happen strictly in order.
        const auto git = [this](const QStringList &arguments) {
            QProcess::execute(QStringLiteral("git"), QStringList{QStringLiteral("-C"), root} + arguments);
        };
        // The folder has to exist before the first git call, since -C fails on a missing one.
        QDir().mkpath(root);
        git({QStringLiteral("init"), QStringLiteral("-q")});
        // A hundred files to a folder: file 250 goes to src/m2/f250.ts. The appending loop below
        // builds the same path and must stay in step with this one.
        for (int i = 0; i < 2000; ++i) {
            const QString folder = root + QStringLiteral("/src/m%1").arg(i / 100);
            QDir().mkpath(folder);
            QFile out(folder + QStringLiteral("/f%1.ts").arg(i));
            out.open(QIODevice::WriteOnly);
            for (int line = 0; line < 40; ++line)
                out.write(QByteArray("export const value") + QByteArray::number(line) + " = 1;\n");
        }
        git({QStringLiteral("add"), QStringLiteral(".")});
        // The name and address are given for this one commit, so it works on a machine where git
        // has no user set up.
        git({QStringLiteral("-c"), QStringLiteral("user.name=b"), QStringLiteral("-c"),
             QStringLiteral("user.email=b@b"), QStringLiteral("commit"), QStringLiteral("-qm"),
             QStringLiteral("base")});
        // Runs after the commit and is not staged, which is what turns the 2,000 files into
        // changed ones.
        for (int i = 0; i < 2000; ++i) {
            QFile out(root + QStringLiteral("/src/m%1/f%2.ts").arg(i / 100).arg(i));
            out.open(QIODevice::Append);
            out.write("export const added = 2;\n");
        }
        // Made after the only git add, so these 600 files stay untracked.
        QDir().mkpath(root + QStringLiteral("/new"));
        for (int i = 0; i < 600; ++i) {
            QFile out(root + QStringLiteral("/new/n%1.md").arg(i));
            out.open(QIODevice::WriteOnly);
            out.write("# New\n\nSome text.\n");
        }
    }
};

void BM_ReviewOfTwoThousandChanges(benchmark::State &state)
{
    static ReviewTree tree;
    double worstStallMs = 0;
    for (auto _ : state) {
        // The GUI thread's turns while the review reads: the longest gap is the stall.
        QElapsedTimer sinceTick;
        sinceTick.start();
        double worst = 0;
        QTimer tick;
        // The timer can fire only when the GUI thread gets back to its event loop, so a block of
        // 20 ms shows as a gap of at least that.
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        tick.start();
        // Waits in an event loop of its own until the review is read, which is what lets the timer
        // above fire meanwhile.
        const ChangesReview::Snapshot snapshot = QCoro::waitFor(ChangesReview::readSnapshot(tree.root, nullptr));
        tick.stop();
        benchmark::DoNotOptimize(snapshot.uncommitted.size());
        // 2,000 changed files and 600 untracked ones. A shorter list would mean the timing covers
        // less work than intended.
        if (snapshot.uncommitted.size() < 2600)
            state.SkipWithError("the review listed fewer files than changed");
        worstStallMs = std::max(worstStallMs, worst);
    }
    state.counters["gui_stall_ms"] = worstStallMs;
}
BENCHMARK(BM_ReviewOfTwoThousandChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RestoreTwentyFileTabs(benchmark::State &state)
{
    QTemporaryDir dir;
    FileDrawerState stored;
    for (int i = 0; i < 20; ++i) {
        const QString path = dir.filePath(QStringLiteral("notes%1.md").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray("# Notes\n\n").repeated(200));
        stored.tabs.append({FileDrawerState::Tab::File{path}});
    }
    stored.activeTabIndex = 3;
    // The restore alone; tearing the store down (its files' watchers) is measured apart.
    double restoreMs = 0, teardownMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // A new store each round, so no tabs are left from the last one. It is held by pointer so
        // that the teardown can be started and timed on its own.
        auto store = std::make_unique<FileDrawerStore>();
        store->restore(stored, [](const FileDrawerState &) {});
        benchmark::DoNotOptimize(store->tabs().size());
        restoreMs += timer.nsecsElapsed() / 1e6;
        // Restarted after the restore time is added, so the two sums do not overlap.
        timer.restart();
        store.reset();
        teardownMs += timer.nsecsElapsed() / 1e6;
    }
    // The sums cover all rounds, and the average flag divides them by the number of rounds.
    state.counters["restore_ms"] = benchmark::Counter(restoreMs, benchmark::Counter::kAvgIterations);
    state.counters["teardown_ms"] = benchmark::Counter(teardownMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestoreTwentyFileTabs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before the application is constructed, because that is when Qt reads it; the bench then
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
