// The unified log view under a busy service: 100,000 coloured lines arriving in flushes of 1,000,
// each flush appended and a frame drawn, as the pane sees them; a full rebuild of those lines (a
// zoom or theme change); the paint time of one frame of a full view; and the logs of a view of 20
// panes filled while hidden, then shown and drawn (the log's share of switching to that view).
// Offscreen.

#include "model/BuiltInTheme.h"
#include "processes/LogBuffer.h"
#include "ui/Theme.h"
#include "ui/logs/UnifiedLogView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>

using namespace bramblet;

namespace {

constexpr int totalLines = 100000;
constexpr int flushLines = 1000;

QString colouredLine(int i)
{
    static const char *levels[] = {"\x1b[32mINFO\x1b[0m", "\x1b[33mWARN\x1b[0m", "\x1b[1;31mERROR:\x1b[0m",
                                   "\x1b[38;5;244mDEBUG\x1b[0m"};
    return QString::fromUtf8(levels[i % 4]) +
        QStringLiteral(" GET /api/items/%1 \x1b[38;2;120;200;80m200\x1b[0m in "
                       "%2ms \u2713 request handled by worker %3")
            .arg(i)
            .arg(i % 97)
            .arg(i % 8);
}

QList<LogEntry> makeEntries(int count)
{
    QList<LogEntry> out;
    out.reserve(count);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        LogEntry e;
        e.content = colouredLine(i);
        e.stream = i % 4 == 2 ? LogEntry::StreamType::standardError : LogEntry::StreamType::standardOutput;
        e.timestamp = start.addMSecs(i / 8);
        out.append(std::move(e));
    }
    return out;
}

struct Pane {
    explicit Pane(QSize size = QSize(1000, 700))
        : theme(builtInThemeColors(BuiltInTheme::graphite))
        , view(theme)
        , frame(size, QImage::Format_ARGB32_Premultiplied)
    {
        view.resize(size);
        view.show();
        inputs.terminalFont = TerminalFontSettings{QStringLiteral("DejaVu Sans Mono"), 12};
    }
    // One frame of what is on screen.
    void draw() { view.textView()->viewport()->render(&frame); }
    Theme theme;
    UnifiedLogView view;
    UnifiedLogView::Inputs inputs;
    QImage frame;
};

// 100,000 lines in flushes of 1,000 into a buffer that holds `capacity` of them (when it holds
// fewer, old lines leave the view as new ones come). A frame is drawn after every flush unless
// `draw` is false; without `view` only the buffer takes the lines.
void appendAndDraw(benchmark::State &state, qsizetype capacity, bool view = true, bool draw = true)
{
    const QList<LogEntry> entries = makeEntries(totalLines);
    double lastFrameMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pane = std::make_unique<Pane>();
        LogBuffer buffer(capacity, 0.12);
        if (view) {
            pane->view.followBuffer(&buffer, pane->inputs);
        }
        state.ResumeTiming();
        for (int i = 0; i < totalLines; i += flushLines) {
            for (int j = i; j < i + flushLines; ++j) {
                buffer.append(entries[j]);
            }
            buffer.flush();
            if (draw) {
                pane->draw();
            }
        }
        state.PauseTiming();
        QElapsedTimer frame;
        frame.start();
        constexpr int frames = 50;
        for (int f = 0; f < frames; ++f) {
            pane->draw();
        }
        lastFrameMs = double(frame.nsecsElapsed()) / 1e6 / frames;
        pane.reset();
        state.ResumeTiming();
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(double(totalLines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frame_ms_at_end"] = lastFrameMs;
}

void BM_AppendHundredThousandLinesAndDraw(benchmark::State &state)
{
    appendAndDraw(state, totalLines);
}
BENCHMARK(BM_AppendHundredThousandLinesAndDraw)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same without frames, and the buffer alone: what the view's own bookkeeping costs.
void BM_AppendHundredThousandLinesWithoutDrawing(benchmark::State &state)
{
    appendAndDraw(state, totalLines, true, false);
}
BENCHMARK(BM_AppendHundredThousandLinesWithoutDrawing)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BufferAloneForComparison(benchmark::State &state)
{
    appendAndDraw(state, totalLines, false, false);
}
BENCHMARK(BM_BufferAloneForComparison)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendHundredThousandLinesThroughATenThousandLineBuffer(benchmark::State &state)
{
    appendAndDraw(state, 10000);
}
BENCHMARK(BM_AppendHundredThousandLinesThroughATenThousandLineBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);

// A zoom change: every one of 100,000 lines styled and measured again.
void BM_RebuildHundredThousandLines(benchmark::State &state)
{
    Pane pane;
    pane.inputs.logs = makeEntries(totalLines);
    pane.inputs.logVersion = 1;
    pane.view.update(pane.inputs);
    double zoom = 1;
    for (auto _ : state) {
        zoom = zoom == 1 ? 1.25 : 1;
        pane.inputs.zoomLevel = zoom;
        pane.view.update(pane.inputs);
        pane.draw();
    }
}
BENCHMARK(BM_RebuildHundredThousandLines)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of a full 1000x700 view of coloured lines, at the end and in the middle of 100,000.
void BM_PaintOneFrame(benchmark::State &state)
{
    Pane pane;
    pane.inputs.logs = makeEntries(totalLines);
    pane.inputs.logVersion = 1;
    pane.view.update(pane.inputs);
    QScrollBar *bar = pane.view.textView()->verticalScrollBar();
    bar->setValue(state.range(0) == 0 ? bar->maximum() : bar->maximum() / 2);
    for (auto _ : state) {
        pane.draw();
    }
    state.SetLabel(state.range(0) == 0 ? "end" : "middle");
}
BENCHMARK(BM_PaintOneFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 20 logs of 200 lines in a 5 x 4 grid, filled before the grid is shown (as a view's panes are
// built before it appears), then shown at 1600 x 1000 and drawn; then one resize of the shown grid.
void BM_TwentyLogsFilledThenShown(benchmark::State &state)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    QList<LogEntry> entries;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int line = 0; line < 200; ++line) {
        LogEntry e;
        e.content = QStringLiteral("\x1b[32mINFO\x1b[0m GET /api/items/%1 200 in %2ms").arg(line).arg(line % 97);
        e.timestamp = start.addMSecs(line);
        entries.append(e);
    }
    QImage frame(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    double resizeMs = 0;
    for (auto _ : state) {
        auto grid = std::make_unique<QWidget>();
        auto *layout = new QGridLayout(grid.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        for (int i = 0; i < 20; ++i) {
            auto *view = new UnifiedLogView(theme);
            layout->addWidget(view, i / 5, i % 5);
            UnifiedLogView::Inputs inputs;
            inputs.terminalFont = TerminalFontSettings{QStringLiteral("DejaVu Sans Mono"), 12};
            inputs.logs = entries;
            inputs.logVersion = 1;
            view->update(inputs);
        }
        grid->resize(1600, 1000);
        grid->show();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        grid->render(&frame);
        state.PauseTiming();
        QElapsedTimer clock;
        clock.start();
        grid->resize(1400, 1000);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        grid->render(&frame);
        resizeMs = double(clock.nsecsElapsed()) / 1e6;
        grid.reset();
        state.ResumeTiming();
    }
    state.counters["resize_ms"] = resizeMs;
}
BENCHMARK(BM_TwentyLogsFilledThenShown)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
