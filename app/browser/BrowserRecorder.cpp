/*
 * Records a tab's view as a movie together with a timeline of what happened in the page. start
 * checks the view, creates the folder, starts the capture and stores the layout. While it runs,
 * events are collected with absolute times. stop finishes the movie first, because its duration
 * goes into the timeline, then shifts the events to the recording's start and writes them beside
 * the movie. Failures come back as text.
 */
#include "browser/BrowserRecorder.h"

#include "browser/WindowCapture.h"

#include <QDir>
#include <QJsonArray>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>

namespace bramblet {

const QString BrowserRecorder::notOnScreenText = QStringLiteral(
    "The browser tab is not on screen. A recording captures the Bramblet window, so the tab has to be visible.");

BrowserRecorder::BrowserRecorder(QUuid sessionId, QString folder, RecordingTimeline layout)
    : m_sessionId(sessionId)
    , m_folder(std::move(folder))
    , m_layout(std::move(layout))
{}

// Defined here, where WindowCapture is a complete type, so that the owned capture can be deleted.
BrowserRecorder::~BrowserRecorder() = default;

// Returns the refusal text, or nothing when the view can be captured.
std::optional<QString> BrowserRecorder::checkCanCapture(const QWebEngineView *view)
{
    const QWidget *window = view ? view->window() : nullptr;
    // The page's own widget covers the view, so the view's own visible region says nothing: the
    // view must be shown, lie at least in part inside its window, and the window must be on
    // screen (a parked page's view never is).
    if (!view || !window || !window->isVisible() || window->isMinimized() || !view->isVisible() ||
        window->testAttribute(Qt::WA_DontShowOnScreen) ||
        !QRect(view->mapTo(window, QPoint(0, 0)), view->size()).intersected(window->rect()).isValid()) {
        return notOnScreenText;
    }
    return std::nullopt;
}

// Gives either a running recorder or the reason it could not start. The recorder is built last, so
// it never exists without a started capture.
std::variant<std::unique_ptr<BrowserRecorder>, QString> BrowserRecorder::start(const QUuid &sessionId,
                                                                               QWebEngineView *view,
                                                                               const QString &baseFolder)
{
    if (const std::optional<QString> refused = checkCanCapture(view)) {
        return *refused;
    }
    QWidget *window = view->window();
    const QString folder = QDir(baseFolder).filePath(recordingFolderName(QDateTime::currentDateTime()));
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("The folder “%1” could not be created.").arg(QDir::toNativeSeparators(folder));
    }
    // The page's viewport in its own pixels: the view's size at the page's zoom.
    const double zoom = view->page() ? view->page()->zoomFactor() : 1.0;
    // The view's rectangle in the window's coordinates, whereas the capture below gets the
    // rectangle in the view's own.
    const QRectF viewRect(view->mapTo(window, QPoint(0, 0)), view->size());

    auto capture = std::make_unique<WindowCapture>(QDir(folder).filePath(QStringLiteral("recording.mov")));
    if (const std::optional<QString> failed = capture->start(view, view->rect())) {
        return *failed;
    }
    RecordingTimeline layout;
    layout.url = view->url().isEmpty() ? QString() : view->url().toString(QUrl::FullyEncoded);
    layout.window = window->frameGeometry().size();
    layout.capturedRect = viewRect;
    layout.webView = viewRect;
    // A view of 1200 x 800 at zoom 1.25 has a viewport of 960 x 640 page pixels. A zoom of zero or
    // less falls back to the view's size.
    layout.viewport = zoom > 0 ? QSizeF(view->width() / zoom, view->height() / zoom) : QSizeF(view->size());
    layout.videoWidth = capture->pixelWidth();
    layout.videoHeight = capture->pixelHeight();
    layout.pointPixelScale = capture->pointPixelScale();
    std::unique_ptr<BrowserRecorder> recorder(new BrowserRecorder(sessionId, folder, std::move(layout)));
    recorder->m_view = view;
    recorder->m_capture = std::move(capture);
    return recorder;
}

QWebEngineView *BrowserRecorder::webView() const
{
    return m_view.data();
}

std::optional<QDateTime> BrowserRecorder::startedAt() const
{
    return m_capture ? m_capture->startedAt() : std::nullopt;
}

// Stores events unchanged, with their absolute times; writeTimeline converts them. Once stop has
// been called they are ignored.
void BrowserRecorder::recordEvents(const QList<QJsonObject> &events)
{
    if (m_stopped) {
        return;
    }
    for (const QJsonObject &event : events) {
        m_events.append(event);
        const QJsonArray points = event.value(QStringLiteral("points")).toArray();
        const QJsonArray last = points.isEmpty() ? QJsonArray() : points.last().toArray();
        // A move carries a list of points, and its last one gives the cursor: [12, 340, 95] sets
        // (340, 95). Both coordinates must be numbers.
        if (event.value(QStringLiteral("type")).toString() == u"move" && last.size() == 3 && last.at(1).isDouble() &&
            last.at(2).isDouble()) {
            m_lastCursor = QPointF(last.at(1).toDouble(), last.at(2).toDouble());
        } else if (event.value(QStringLiteral("x")).isDouble() && event.value(QStringLiteral("y")).isDouble()) {
            // Other events carry x and y directly. An event without them leaves the last cursor as
            // it was.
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
    // Stamped in milliseconds since the epoch, the unit in which writeTimeline subtracts the
    // start.
    m_events.append({{QStringLiteral("type"), QStringLiteral("navigate")},
                     {QStringLiteral("at"), double(QDateTime::currentMSecsSinceEpoch())},
                     {QStringLiteral("url"), url}});
}

void BrowserRecorder::finishMovie(std::function<void(std::optional<double>, QString)> done)
{
    m_capture->stopInBackground(std::move(done));
}

void BrowserRecorder::stop(Finished done)
{
    if (m_stopped) {
        // Answers from the event loop, so `done` does not run inside the caller's own call to
        // stop.
        QTimer::singleShot(0, [done = std::move(done)] { done(QStringLiteral("The recording has already stopped.")); });
        return;
    }
    // Set before the movie is finished, so events arriving meanwhile are refused and a second stop
    // gets the error above.
    m_stopped = true;
    // The lambda uses `this`, so the recorder has to stay alive until the capture has answered.
    finishMovie([this, done = std::move(done)](std::optional<double> duration, QString error) {
        // No duration means the movie failed, and no timeline is written for it.
        if (!duration) {
            done(error);
            return;
        }
        writeTimeline(*duration, done);
    });
}

void BrowserRecorder::writeTimeline(double duration, const Finished &done)
{
    const std::optional<QDateTime> started = startedAt();
    const double startMs = started ? double(started->toMSecsSinceEpoch()) : 0;
    // Works on a copy, leaving the layout stored at the start unchanged.
    RecordingTimeline timeline = m_layout;
    timeline.startedAt = started.value_or(QDateTime::currentDateTimeUtc());
    timeline.duration = duration;
    Result result{m_folder, duration, 0, 0};
    // Taken by value, because the time is rewritten while m_events keeps the original.
    for (QJsonObject event : std::as_const(m_events)) {
        const QJsonValue at = event.value(QStringLiteral("at"));
        // An event without a numeric time cannot be placed on the timeline; it is left out and not
        // counted.
        if (!at.isDouble()) {
            continue;
        }
        // With a start at 1000000 ms, an event at 1001500.4 is written as 1500. An event from
        // before the start gets a negative time.
        event.insert(QStringLiteral("at"), std::round(at.toDouble() - startMs));
        const QString type = event.value(QStringLiteral("type")).toString();
        result.moves += type == u"move" ? 1 : 0;
        result.clicks += type == u"click" ? 1 : 0;
        timeline.events.append(event);
    }
    // A write error is reported instead of the result, although the movie itself has been finished
    // by now.
    if (const std::optional<QString> failed = timeline.write(m_folder)) {
        done(QStringLiteral("The recording could not be saved: ") + *failed + u'.');
        return;
    }
    done(result);
}

} // namespace bramblet
