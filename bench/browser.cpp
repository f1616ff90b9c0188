// The built-in browser at work, with the real engine (run it on a display: xvfb-run -a
// bench_browser): lending a parked tab to a pane (no reload), 20 tabs through create, park and
// attach, console messages arriving at 10,000 a second, a click log call, the screenshot the API
// answers with, of a 2560x1600 page, JPEG-encoded, and a 1280x800 page recorded at 60 frames a
// second.
//
// Pages come from files in a temporary folder: nothing goes to the network.

#include "browser/BrowserManager.h"
#include "browser/BrowserManagerPort.h"
#include "browser/ClickLog.h"
#include "browser/WebEngineSetup.h"
#include "browser/WindowCapture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace bramblet;

// Turns the event loop until `done` holds or `ms` pass; false on time-out.
bool spinUntil(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct BenchRig {
    QTemporaryDir folder;
    QMap<QUuid, BrowserSession> sessions;
    std::unique_ptr<BrowserManager> manager;
    QString pageUrl;

    BenchRig()
    {
        QFile page(QDir(folder.path()).filePath(QStringLiteral("page.html")));
        page.open(QIODevice::WriteOnly);
        page.write("<html><head><title>bench</title></head><body style='margin:0'>");
        for (int i = 0; i < 200; ++i) {
            page.write("<p>Row of the benchmark page with some text in it, one of many.</p>");
        }
        page.write("</body></html>");
        page.close();
        pageUrl = QUrl::fromLocalFile(page.fileName()).toString();
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        manager = std::make_unique<BrowserManager>(std::move(hooks));
    }

    QUuid loadedTab()
    {
        const BrowserSession session = BrowserSession::makeNew(pageUrl);
        sessions.insert(session.id, session);
        manager->createBrowser(session.id);
        spinUntil([&] { return sessions.value(session.id).lifecycleState == BrowserSession::LifecycleState::loaded; });
        return session.id;
    }
};

// One attach of a parked, loaded tab to a shown pane view, on the GUI thread (aim: under 16 ms,
// with no reload).
void BM_AttachParkedTab(benchmark::State &state)
{
    BenchRig rig;
    const QUuid tab = rig.loadedTab();
    QWebEngineView pane;
    pane.resize(1280, 800);
    pane.show();
    spinUntil([&] { return pane.isVisible(); });
    QUrl before = rig.manager->page(tab)->url();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        rig.manager->attach(tab, &pane);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        QCoreApplication::processEvents();
        rig.manager->parkWebView(tab);
        QCoreApplication::processEvents();
    }
    if (rig.manager->page(tab)->url() != before ||
        rig.sessions.value(tab).lifecycleState != BrowserSession::LifecycleState::loaded) {
        state.SkipWithError("the tab loaded again");
    }
}
BENCHMARK(BM_AttachParkedTab)->UseManualTime()->Unit(benchmark::kMillisecond);

// 20 tabs made and loaded, each lent to the pane and parked again.
void BM_TwentyTabsCreateParkAttach(benchmark::State &state)
{
    for (auto _ : state) {
        BenchRig rig;
        QWebEngineView pane;
        pane.resize(1280, 800);
        pane.show();
        QList<QUuid> tabs;
        for (int i = 0; i < 20; ++i) {
            const BrowserSession session = BrowserSession::makeNew(rig.pageUrl);
            rig.sessions.insert(session.id, session);
            rig.manager->createBrowser(session.id);
            tabs.append(session.id);
        }
        spinUntil([&] {
            return std::all_of(tabs.cbegin(), tabs.cend(), [&](const QUuid &id) {
                return rig.sessions.value(id).lifecycleState == BrowserSession::LifecycleState::loaded;
            });
        });
        for (const QUuid &id : tabs) {
            rig.manager->attach(id, &pane);
            QCoreApplication::processEvents();
            rig.manager->parkWebView(id);
        }
        for (const QUuid &id : tabs) {
            rig.manager->destroyBrowser(id);
        }
    }
}
BENCHMARK(BM_TwentyTabsCreateParkAttach)->Iterations(3)->Unit(benchmark::kMillisecond);

// A second of console traffic at 10,000 messages: the GUI thread's share of the second, and the
// longest single message (aims: under 10 %, no stall over 16 ms).
void BM_ConsoleTenThousandASecond(benchmark::State &state)
{
    BenchRig rig;
    const QUuid tab = rig.loadedTab();
    for (auto _ : state) {
        qint64 busy = 0;
        qint64 longest = 0;
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < 10000; ++i) {
            ConsoleLogEntry entry;
            entry.level = i % 10 == 0 ? ConsoleLogEntry::Level::warn : ConsoleLogEntry::Level::log;
            entry.message = QStringLiteral("[vite] hot update /src/components/Row%1.tsx").arg(i);
            entry.source = QStringLiteral("http://localhost:5173/src/main.tsx:12");
            QElapsedTimer one;
            one.start();
            rig.manager->appendConsoleLog(tab, entry);
            const qint64 spent = one.nsecsElapsed();
            busy += spent;
            longest = std::max(longest, spent);
            // Messages come spread over the second.
            if (i % 100 == 99) {
                QCoreApplication::processEvents();
                while (wall.nsecsElapsed() < qint64(i + 1) * 100000) {}
            }
        }
        state.counters["guiShare%"] = 100.0 * double(busy) / double(wall.nsecsElapsed());
        state.counters["longestMs"] = double(longest) / 1e6;
    }
}
BENCHMARK(BM_ConsoleTenThousandASecond)->Iterations(3)->Unit(benchmark::kMillisecond);

// One click log call on the GUI thread (aim: under 5 µs); the writing happens on its own thread.
void BM_ClickLogRecord(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        clicklog::record(QStringLiteral("abcdef12"),
                         QStringLiteral("didStart url=http://localhost:5173/app?token=secret&n=%1").arg(++i));
    }
}
BENCHMARK(BM_ClickLogRecord)->Unit(benchmark::kMicrosecond);

// The screenshot the API answers with: a 2560x1600 pane grabbed, scaled to 2048 and JPEG-encoded
// (aim: under 150 ms).
void BM_ScreenshotRoute2560x1600(benchmark::State &state)
{
    BenchRig rig;
    const QUuid tab = rig.loadedTab();
    QWebEngineView pane;
    pane.resize(2560, 1600);
    pane.show();
    rig.manager->attach(tab, &pane);
    spinUntil([&] { return rig.manager->isAttached(tab); });
    BrowserManagerPort port(*rig.manager);
    for (auto _ : state) {
        std::optional<QByteArray> jpeg;
        bool answered = false;
        port.takeScreenshot(tab, 2048, [&](std::optional<QByteArray> bytes, QString) {
            jpeg = std::move(bytes);
            answered = true;
        });
        spinUntil([&] { return answered; });
        if (!jpeg) {
            state.SkipWithError("no screenshot");
            break;
        }
        state.counters["kB"] = double(jpeg->size()) / 1024.0;
    }
}
BENCHMARK(BM_ScreenshotRoute2560x1600)->Unit(benchmark::kMillisecond);

// The recorder's frames: a shown 1280x800 page grabbed on the GUI thread and encoded to HEVC on
// the encoder's thread, for two seconds at 60 a second (aim: under 8 ms a frame on the GUI thread;
// frames the encoder cannot take are dropped, never queued without bound).
void BM_GrabAndEncode1280x800(benchmark::State &state)
{
    BenchRig rig;
    const QUuid tab = rig.loadedTab();
    QWebEngineView pane;
    pane.resize(1280, 800);
    pane.show();
    rig.manager->attach(tab, &pane);
    spinUntil([&] { return rig.manager->isAttached(tab); });
    for (auto _ : state) {
        WindowCapture capture(QDir(rig.folder.path()).filePath(QStringLiteral("recording.mov")));
        if (capture.start(&pane, pane.rect())) {
            state.SkipWithError("the recording did not start");
            break;
        }
        qint64 busy = 0;
        qint64 longest = 0;
        int grabs = 0;
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 2000) {
            QElapsedTimer one;
            one.start();
            capture.captureFrame();
            const qint64 spent = one.nsecsElapsed();
            busy += spent;
            longest = std::max(longest, spent);
            ++grabs;
            spinUntil([&] { return wall.nsecsElapsed() >= qint64(grabs) * 1000000000 / 60; });
        }
        capture.stop();
        state.counters["msPerFrame"] = double(busy) / grabs / 1e6;
        state.counters["longestMs"] = double(longest) / 1e6;
        state.counters["written"] = capture.writtenFrames();
        state.counters["dropped"] = capture.droppedFrames();
    }
}
BENCHMARK(BM_GrabAndEncode1280x800)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    webengine::prepareProcess();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
