/*
 * Records a visible browser view to a video file and keeps the page's input and navigation events
 * beside it, so that both can be read against one clock. Starting checks the view, makes a folder,
 * starts the capture and only then builds a recorder holding the geometry. While it runs, events
 * pile up with absolute times. Stopping ends the capture, shifts those times to the capture's
 * start and writes the timeline into the same folder. Failures come back as message strings in the
 * variant.
 */
#include "browser_panes/BrowserRecorder.h"

#include "browser_panes/WindowCapture.h"

#include <QDir>
#include <QJsonArray>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>

namespace bramblet {

namespace {

const QString notOnScreen = QStringLiteral(
    "The browser tab is not on screen. A recording captures the Bramblet window, so the tab has to be visible.");

} // namespace

// Defined where WindowCapture.h is included, since destroying the owned capture needs its complete
// type.
BrowserRecorder::~BrowserRecorder() = default;

std::variant<std::unique_ptr<BrowserRecorder>, QString> BrowserRecorder::start(const QUuid &sessionId,
                                                                               QWebEngineView *view,
                                                                               const QString &baseFolder)
{
    QWidget *window = view ? view->window() : nullptr;
    // The page's own widget covers the view, so the view's own visible region says nothing: the
    // view must be shown and lie, at least in part, inside its window.
    if (!view || !window || !window->isVisible() || window->isMinimized() || !view->isVisible() ||
        !QRect(view->mapTo(window, QPoint(0, 0)), view->size()).intersected(window->rect()).isValid()) {
        return notOnScreen;
    }
    const QString folder = QDir(baseFolder).filePath(recordingFolderName(QDateTime::currentDateTime()));
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("The folder “%1” could not be created.").arg(QDir::toNativeSeparators(folder));
    }
    // The page's viewport in its own pixels: the view's size at the page's zoom.
    const double zoom = view->page() ? view->page()->zoomFactor() : 1.0;
    // In the window's coordinates, unlike the view->rect() given to the capture, which is in the
    // view's own.
    const QRectF viewRect(view->mapTo(window, QPoint(0, 0)), view->size());

    auto capture = std::make_unique<WindowCapture>(QDir(folder).filePath(QStringLiteral("recording.mov")));
    if (const std::optional<QString> failed = capture->start(view, view->rect())) {
        return *failed;
    }
    std::unique_ptr<BrowserRecorder> recorder(new BrowserRecorder);
    recorder->m_sessionId = sessionId;
    recorder->m_folder = folder;
    recorder->m_view = view;
    recorder->m_layout.url = view->url().isEmpty() ? QString() : view->url().toString(QUrl::FullyEncoded);
    recorder->m_layout.window = window->frameGeometry().size();
    recorder->m_layout.capturedRect = viewRect;
    recorder->m_layout.webView = viewRect;
    // A view 1200 points wide at zoom 1.5 shows 800 page pixels. A zoom of zero or less falls back
    // to the view's size, avoiding the division.
    recorder->m_layout.viewport = zoom > 0 ? QSizeF(view->width() / zoom, view->height() / zoom) : QSizeF(view->size());
    recorder->m_layout.videoWidth = capture->pixelWidth();
    recorder->m_layout.videoHeight = capture->pixelHeight();
    recorder->m_layout.pointPixelScale = capture->pointPixelScale();
    // Moved last: the size and scale above are read through the local pointer, which is null after
    // this.
    recorder->m_capture = std::move(capture);
    return recorder;
}

void BrowserRecorder::recordEvents(const QList<QJsonObject> &events)
{
    if (m_stopped) {
        return;
    }
    for (const QJsonObject &event : events) {
        m_events.append(event);
        const QJsonArray points = event.value(QStringLiteral("points")).toArray();
        // A move can carry several points, and the newest one wins: [[0,10,20],[16,30,40]] leaves
        // the cursor at (30,40). Events without usable coordinates leave it unchanged.
        const QJsonArray last = points.isEmpty() ? QJsonArray() : points.last().toArray();
        if (event.value(QStringLiteral("type")).toString() == u"move" && last.size() == 3 && last.at(1).isDouble() &&
            last.at(2).isDouble()) {
            m_lastCursor = QPointF(last.at(1).toDouble(), last.at(2).toDouble());
        } else if (event.value(QStringLiteral("x")).isDouble() && event.value(QStringLiteral("y")).isDouble()) {
            m_lastCursor =
                QPointF(event.value(QStringLiteral("x")).toDouble(), event.value(QStringLiteral("y")).toDouble());
        }
    }
}

void BrowserRecorder::recordNavigation(const QString &url)
{
    if (m_stopped) {
        return;
    }
    m_events.append({{QStringLiteral("type"), QStringLiteral("navigate")},
                     {QStringLiteral("at"), double(QDateTime::currentMSecsSinceEpoch())},
                     {QStringLiteral("url"), url}});
}

std::variant<BrowserRecorder::Result, QString> BrowserRecorder::stop()
{
    if (m_stopped) {
        return QStringLiteral("The recording has already stopped.");
    }
    // Set before the capture ends, so a failed stop also closes the recording to further events
    // and to a second stop.
    m_stopped = true;
    QString error;
    const std::optional<double> duration = m_capture->stop(&error);
    if (!duration) {
        return error;
    }
    const std::optional<QDateTime> startedAt = m_capture->startedAt();
    const double startMs = startedAt ? double(startedAt->toMSecsSinceEpoch()) : 0;
    RecordingTimeline timeline = m_layout;
    timeline.startedAt = startedAt.value_or(QDateTime::currentDateTimeUtc());
    timeline.duration = *duration;
    Result result{m_folder, *duration, 0, 0};
    for (QJsonObject event : std::as_const(m_events)) {
        const QJsonValue at = event.value(QStringLiteral("at"));
        // An event without a numeric time has no place on the timeline: it is neither written nor
        // counted.
        if (!at.isDouble()) {
            continue;
        }
        // With a start of 1000000, an event at 1002500 becomes 2500; one from before the start
        // turns negative and is kept.
        event.insert(QStringLiteral("at"), std::round(at.toDouble() - startMs));
        const QString type = event.value(QStringLiteral("type")).toString();
        result.moves += type == u"move" ? 1 : 0;
        result.clicks += type == u"click" ? 1 : 0;
        timeline.events.append(event);
    }
    if (const std::optional<QString> failed = timeline.write(m_folder)) {
        return *failed;
    }
    return result;
}

} // namespace bramblet
