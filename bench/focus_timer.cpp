// One frame of the break overlay's moving background, per look, painted into a window-sized image
// the way the overlay paints it on the GUI thread. The aim is under 8 ms at 1920x1080.

#include "focus_timer/PomodoroNebulaEngine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

using namespace bramblet;

namespace {

void ambientFrame(benchmark::State &state)
{
    const auto style = PomodoroVisualStyle(state.range(0));
    const int width = int(state.range(1));
    const int height = width * 9 / 16;
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    PomodoroNebulaEngine engine;
    double now = 100;
    for (auto _ : state) {
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        engine.renderFrame(painter, style, false, width, height, now);
        now += 1.0 / 60;
    }
}
BENCHMARK(ambientFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {1920, 2560}})
    ->ArgNames({"style", "width"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
