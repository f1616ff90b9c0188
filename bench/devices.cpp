// Android devices: the screen's H.264 decode and conversion at 1080x2400, a screencap PNG of that
// size decoded, the agent screenshot at 1440x3120, the crash parser's throughput, the element list
// of a 5,000-node uiautomator dump, running emulators over 1,000 process rows, and a cached
// command parse.

#include "devices/AndroidAgentTools.h"
#include "devices/AndroidCrashes.h"
#include "devices/AndroidVideoDecoder.h"
#include "devices/DeviceUIElement.h"
#include "devices/MobileRunCommand.h"
#include "devices/RunningDevice.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// A recorder-like clip: 1080x2400 at 60 pictures a second, a key frame every 60.
const QByteArray &screenClip()
{
    // The lambda runs once, on the first call, and later calls return the same bytes. The file is
    // read into memory before the lambda returns, because the temporary folder goes away with dir
    // at that point.
    static const QByteArray clip = [] {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("clip.h264"));
        // Blocks until ffmpeg ends. Without ffmpeg or libx264 there is no clip to open, so the
        // array comes back empty and the benchmark tests for that. With no B-frames (-bf 0)
        // pictures are coded in the order they are shown.
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-hide_banner"),
                           QStringLiteral("-loglevel"),
                           QStringLiteral("error"),
                           QStringLiteral("-f"),
                           QStringLiteral("lavfi"),
                           QStringLiteral("-i"),
                           QStringLiteral("testsrc2=size=1080x2400:rate=60"),
                           QStringLiteral("-frames:v"),
                           QStringLiteral("120"),
                           QStringLiteral("-c:v"),
                           QStringLiteral("libx264"),
                           QStringLiteral("-preset"),
                           QStringLiteral("veryfast"),
                           QStringLiteral("-b:v"),
                           QStringLiteral("8M"),
                           QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"),
                           QStringLiteral("-g"),
                           QStringLiteral("60"),
                           QStringLiteral("-bf"),
                           QStringLiteral("0"),
                           QStringLiteral("-f"),
                           QStringLiteral("h264"),
                           out});
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return clip;
}

// Per picture: the clip fed in pipe-sized pieces, each picture decoded and converted to RGB32.
void BM_ScreenDecodePerFrame(benchmark::State &state)
{
    // The first call makes the clip, so it has to stay ahead of the timed loop.
    const QByteArray &clip = screenClip();
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg with libx264 is needed");
        return;
    }
    qint64 pictures = 0;
    double totalMs = 0;
    double worstMs = 0;
    for (auto _ : state) {
        // A new decoder each round, so every round starts at the clip's first key frame with
        // nothing held over from the round before.
        bramblet::AndroidVideoDecoder decoder;
        // 4 KiB pieces: the time of the piece that completes a picture bounds that picture's delay.
        for (qsizetype at = 0; at < clip.size(); at += 4096) {
            const auto begin = std::chrono::steady_clock::now();
            // The last piece is whatever remains: a 10,000-byte clip would go in as 4096, 4096 and
            // 1808 bytes.
            const auto frames = decoder.feed(clip.constData() + at, std::min<qsizetype>(4096, clip.size() - at));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            // Pieces that complete no picture still cost time, so they count in the total; only
            // pieces that return pictures compete for the worst.
            totalMs += ms;
            if (!frames.isEmpty())
                worstMs = std::max(worstMs, ms);
            pictures += frames.size();
        }
        // Pictures still held at the end are counted here. The flush runs outside the stopwatch,
        // so its time shows in the benchmark's own figure but not in ms_per_frame.
        pictures += decoder.flush().size();
    }
    // Both sums run over all rounds. If no picture came out, the counter is 0 instead of a
    // division by zero.
    state.counters["ms_per_frame"] = pictures ? totalMs / double(pictures) : 0;
    state.counters["worst_piece_ms"] = worstMs;
    state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_ScreenDecodePerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A screencap-sized PNG of a busy screen, decoded as the agent screenshot decodes it.
void BM_ScreencapPngDecode(benchmark::State &state)
{
    QImage screen(1080, 2400, QImage::Format_RGB32);
    QPainter painter(&screen);
    QLinearGradient gradient(0, 0, 1080, 2400);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(screen.rect(), gradient);
    // Fifty rows, the last at y 2352. The text gives the PNG more detail to pack than the smooth
    // gradient alone.
    for (int y = 0; y < 2400; y += 48)
        painter.drawText(20, y + 30, QStringLiteral("Row %1 of a settings list with a switch and some words").arg(y));
    painter.end();
    QByteArray png;
    // The PNG is written to memory, so the timed loop decodes it without touching the disk.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    screen.save(&buffer, "PNG");
    for (auto _ : state) {
        QImage decoded;
        decoded.loadFromData(png, "PNG");
        benchmark::DoNotOptimize(decoded.bits());
    }
    state.counters["png_kib"] = double(png.size()) / 1024.0;
}
BENCHMARK(BM_ScreencapPngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The agent screenshot at 1440x3120: the PNG decoded, scaled by 4 and encoded as JPEG 80.
void BM_AgentScreenshot(benchmark::State &state)
{
    QImage screen(1440, 3120, QImage::Format_RGB32);
    QPainter painter(&screen);
    QLinearGradient gradient(0, 0, 1440, 3120);
    gradient.setColorAt(0, Qt::darkGreen);
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(screen.rect(), gradient);
    for (int y = 0; y < 3120; y += 60)
        painter.drawText(30, y + 40, QStringLiteral("Message %1 in a chat with pictures and words").arg(y));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    screen.save(&buffer, "PNG");
    for (auto _ : state) {
        QImage decoded;
        decoded.loadFromData(png, "PNG");
        // The target size is worked out from the decoded picture, so this step is timed together
        // with the decode and the encode.
        const QSizeF size = bramblet::AndroidAgentTools::imageSize(QSizeF(decoded.size()));
        benchmark::DoNotOptimize(
            bramblet::AndroidAgentTools::encodeDeviceScreenshot(decoded, 0, int(size.width()), int(size.height())));
    }
}
BENCHMARK(BM_AgentScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The crash parser over a crash buffer of runtime and native crashes.
void BM_CrashParser(benchmark::State &state)
{
    QStringList lines;
    for (int crash = 0; crash < 2000; ++crash) {
        // Process ids run from 1000 to 2999, so no two crashes share one. The time stamps do
        // repeat: crash 7 and crash 1007 both end in .007, padded to three digits.
        const QString pid = QString::number(1000 + crash);
        const QString time = QStringLiteral("1765878067.%1").arg(crash % 1000, 3, 10, QChar(u'0'));
        lines << time + u' ' + pid + u' ' + pid + QStringLiteral(" E AndroidRuntime: FATAL EXCEPTION: main")
              << time + u' ' + pid + u' ' + pid + QStringLiteral(" E AndroidRuntime: Process: com.example.app, PID: ") +
                pid
              << time + u' ' + pid + u' ' + pid +
                QStringLiteral(" E AndroidRuntime: java.lang.IllegalStateException: boom");
        // Twenty stack lines after the three header lines make 23 lines a crash, 46,000 in all.
        // Both %1 places take the same number, as in method5(Feature.kt:5).
        for (int frame = 0; frame < 20; ++frame)
            lines << time + u' ' + pid + u' ' + pid +
                    QStringLiteral(" E AndroidRuntime: \tat com.example.app.Feature.method%1(Feature.kt:%1)")
                        .arg(frame);
    }
    qint64 bytes = 0;
    // The parser is fed lines without their line ends; the extra 1 counts the newline each would
    // have in a real log.
    for (const QString &line : std::as_const(lines))
        bytes += line.toUtf8().size() + 1;
    for (auto _ : state) {
        bramblet::AndroidCrashes::Parser parser;
        for (const QString &line : std::as_const(lines))
            parser.feed(line);
        benchmark::DoNotOptimize(parser.crashes({QStringLiteral("com.example.app")}));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CrashParser)->Unit(benchmark::kMillisecond);

// A uiautomator dump of 5,000 nodes: lists of rows of a button and a label each.
void BM_ElementListOf5000Nodes(benchmark::State &state)
{
    QString nodes;
    for (int i = 0; i < 2500; ++i) {
        // Forty rows of 60 pixels fill the 2400 exactly, then the positions start over: row 39
        // spans 2340 to 2400, and row 41 lies at 60 to 120 like row 1.
        const int top = (i % 40) * 60;
        // Each arg call fills every place that has the lowest number left, so top and bottom land
        // in the bounds of both nodes. Two nodes a round over 2,500 rounds give the 5,000.
        nodes += QStringLiteral("<node class=\"android.widget.LinearLayout\" package=\"com.example.app\" "
                                "bounds=\"[0,%1][1080,%2]\"><node class=\"android.widget.Button\" text=\"Row %3\" "
                                "resource-id=\"com.example.app:id/row\" clickable=\"true\" bounds=\"[0,%1][540,%2]\"/>"
                                "</node>")
                     .arg(top)
                     .arg(top + 60)
                     .arg(i);
    }
    const QString dump =
        QStringLiteral("<?xml version='1.0' ?><hierarchy rotation=\"0\">") + nodes + QStringLiteral("</hierarchy>");
    for (auto _ : state) {
        bramblet::AndroidUIDumpParser parser(3, QRectF(0, 0, 1080, 2400));
        const auto roots = parser.parse(dump);
        // The dereference needs the parse to succeed, so an edit to the dump's text must keep it
        // well-formed XML.
        benchmark::DoNotOptimize(
            bramblet::DeviceUIElement::listText(*roots, QStringLiteral("Views"), std::nullopt, false));
    }
}
BENCHMARK(BM_ElementListOf5000Nodes)->Unit(benchmark::kMillisecond);

void BM_RunningDevicesOver1000Rows(benchmark::State &state)
{
    QList<bramblet::ProcessTableRow> rows;
    for (int pid = 2; pid < 1002; ++pid) {
        bramblet::ProcessTableRow row;
        row.pid = pid;
        // Builds short parent chains: 7 hangs from 1, 8 from 7 and so on to 13, then 14 hangs from
        // 1 again. Each parent is thus process 1 or the row just before.
        row.ppid = pid % 7 == 0 ? 1 : pid - 1;
        // Four rows are emulators (250, 500, 750 and 1000); the other 996 are ordinary processes
        // that the search has to pass over.
        row.command = pid % 250 == 0
            ? QStringLiteral("/opt/sdk/emulator/qemu/linux-x86_64/qemu-system-x86_64 -netdelay "
                             "none -avd Pixel_%1 -port 5554")
                  .arg(pid)
            : QStringLiteral("/usr/bin/node /home/me/app/node_modules/.bin/server --port %1").arg(pid);
        rows << row;
    }
    // An empty folder of the bench's own, so nothing stored in it can sway the result.
    QTemporaryDir running;
    for (auto _ : state)
        benchmark::DoNotOptimize(bramblet::RunningDevice::find(rows, running.path()));
}
BENCHMARK(BM_RunningDevicesOver1000Rows)->Unit(benchmark::kMicrosecond);

void BM_CachedCommandParse(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString command = QStringLiteral("flutter run --flavor dev -d emulator-5554");
    // One call ahead of the loop, with the same command and folder as inside it, so that work done
    // only on the first call is not timed.
    bramblet::MobileRunCommand::cachedParse(command, folder.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(bramblet::MobileRunCommand::cachedParse(command, folder.path()));
}
BENCHMARK(BM_CachedCommandParse)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which picks its platform plugin while it is
    // constructed. Offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
