#pragma once

// The screen of one Android device, shared by every view that shows it: one stream per serial in
// an application-wide registry. The first view to attach starts a recording, a recording that
// reaches the recorder's time limit is followed by the next, and 8 seconds after the last view
// left the stream stops. Pictures cross from the video thread through the frame mailbox; a view
// is handed the newest picture of each delivery, and a view that attaches later the last one.
// GUI thread only.

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AndroidFrameMailbox;
class AndroidScreenConnection;

// What a stream asks of a view that shows it. A view detaches before it goes.
class AndroidScreenObserver {
public:
    virtual ~AndroidScreenObserver() = default;
    // The video's size, or none when the recording ended (the picture goes with it).
    virtual void screenVideoSizeChanged(const std::optional<QSize> &size) = 0;
    virtual void screenFrame(const QImage &image) = 0;
    // The stream failed and let go of the view; it attaches again when shown again.
    virtual void screenFailed(const QString &message) = 0;
};

class AndroidScreenStream : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdleStop{8000};

    // Runs `work` after the delay on the GUI thread; tests hand in their own clock.
    using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    static void setLaterForTesting(Later later);

    static AndroidScreenStream *attach(const QString &serial, AndroidScreenObserver *observer);
    static void detach(const QString &serial, AndroidScreenObserver *observer);
    static AndroidScreenStream *existing(const QString &serial);
    // At quit: every recording ends, the registry empties; views are not told.
    static void stopAll();
    // The device turned: a recording keeps the size it started with, so a new one starts (views
    // stay attached and get the new size). Nothing when no stream records the device.
    static void restartRecording(const QString &serial);

    QString serial() const { return m_serial; }
    std::optional<QSize> videoSize() const { return m_videoSize; }
    bool isRecording() const;
    bool isStopPending() const { return m_stopPending; }
    int observerCount() const { return int(m_observers.size()); }
    // How many recordings this stream started.
    int recordingCount() const { return m_recordings; }

    ~AndroidScreenStream() override;

private:
    explicit AndroidScreenStream(const QString &serial);
    void addObserver(AndroidScreenObserver *observer);
    void removeObserver(AndroidScreenObserver *observer);
    void start();
    void stop();
    void fail(const QString &message);
    void videoSizeChanged(quint64 generation, QSize size);
    void deliverFrames(quint64 generation);
    void connectionEnded(quint64 generation, const std::optional<QString> &message, bool hadPictures);

    QString m_serial;
    std::optional<QSize> m_videoSize;
    QImage m_lastPicture; // the newest of the current size, for views that attach later
    QList<AndroidScreenObserver *> m_observers;
    std::unique_ptr<AndroidScreenConnection> m_connection;
    std::shared_ptr<AndroidFrameMailbox> m_mailbox;
    quint64 m_generation = 0; // of the current recording; callbacks of older ones are dropped
    quint64 m_stopTicket = 0;
    bool m_stopPending = false;
    int m_recordings = 0;
};

} // namespace bramblet
