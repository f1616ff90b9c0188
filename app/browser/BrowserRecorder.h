#pragma once

// Records one browser tab as a video for an agent: the web view of the tab is captured into
// "recording.mov" (WindowCapture) and the pointer moves, clicks and page loads the agent's actions
// report are kept as a timeline, written beside the movie as "timeline.json" when the recording
// stops. Each recording gets a dated folder of its own under ~/Videos/Bramblet Recordings. GUI
// thread only; the end of the movie is written off it.
//
// Our window is grabbed by the program itself, so there is no screen-capture permission to ask
// for: a tab can be recorded whenever its view is on screen.

#include "browser/RecordingTimeline.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWebEngineView;

namespace bramblet {

class WindowCapture;

class BrowserRecorder {
public:
    struct Result {
        QString folder;
        double duration = 0;
        int moves = 0;
        int clicks = 0;
    };
    using Finished = std::function<void(std::variant<Result, QString>)>;

    static const QString notOnScreenText;

    // Whether the view can be recorded now: the reason when it cannot.
    static std::optional<QString> checkCanCapture(const QWebEngineView *view);
    // A running recorder, or the message for the agent.
    static std::variant<std::unique_ptr<BrowserRecorder>, QString> start(
        const QUuid &sessionId, QWebEngineView *view, const QString &baseFolder = recordingsBaseFolder());
    virtual ~BrowserRecorder();

    // The events of a page action ("at" in milliseconds since 1970), in order.
    void recordEvents(const QList<QJsonObject> &events);
    void recordNavigation(const QString &url);
    // Ends the movie and writes the timeline; `done` runs later on the GUI thread, never inside
    // this call, as long as the recorder lives.
    void stop(Finished done);

    QUuid sessionId() const { return m_sessionId; }
    QString folder() const { return m_folder; }
    bool isStopped() const { return m_stopped; }
    // The recorded view; null once it is gone.
    QWebEngineView *webView() const;
    // Where the page last saw the pointer; the page draws its own pointer while this is set.
    std::optional<QPointF> lastCursor() const { return m_lastCursor; }
    // The wall-clock time of the movie's first frame.
    virtual std::optional<QDateTime> startedAt() const;
    bool drawsCursor = true;

protected:
    BrowserRecorder(QUuid sessionId, QString folder, RecordingTimeline layout);
    // Finishes the movie: `done` gets its length in seconds, or none and the reason.
    virtual void finishMovie(std::function<void(std::optional<double>, QString)> done);

private:
    void writeTimeline(double duration, const Finished &done);

    QUuid m_sessionId;
    QString m_folder;
    QPointer<QWebEngineView> m_view;
    std::unique_ptr<WindowCapture> m_capture;
    RecordingTimeline m_layout;
    QList<QJsonObject> m_events;
    std::optional<QPointF> m_lastCursor;
    bool m_stopped = false;
};

} // namespace bramblet
