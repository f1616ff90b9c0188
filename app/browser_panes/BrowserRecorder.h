#pragma once

// Records one browser tab as a video for an agent: the web view of the tab is captured into
// "recording.mov" (WindowCapture) and the pointer moves, clicks and page loads the agent's actions
// report are kept as a timeline, written beside the movie as "timeline.json" when the recording
// stops. Each recording gets a dated folder of its own under ~/Videos/Bramblet Recordings. GUI
// thread only.

#include "browser_panes/RecordingTimeline.h"

#include <QJsonObject>
#include <QPointF>
#include <QPointer>
#include <QUuid>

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

    // A running recorder, or the message for the agent.
    static std::variant<std::unique_ptr<BrowserRecorder>, QString> start(
        const QUuid &sessionId, QWebEngineView *view, const QString &baseFolder = recordingsBaseFolder());
    ~BrowserRecorder();

    // The events of a page action ("at" in milliseconds since 1970), in order.
    void recordEvents(const QList<QJsonObject> &events);
    void recordNavigation(const QString &url);
    std::variant<Result, QString> stop();

    QUuid sessionId() const { return m_sessionId; }
    QString folder() const { return m_folder; }
    bool isStopped() const { return m_stopped; }
    // Where the page last saw the pointer; the page draws its own pointer while this is set.
    std::optional<QPointF> lastCursor() const { return m_lastCursor; }
    bool drawsCursor = true;

private:
    BrowserRecorder() = default;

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
