/*
 * Keeps one recording per device serial and fans its pictures out to the attached views. attach()
 * finds or creates the stream in the registry and starts it; the connection's callbacks come in on
 * the video thread and are queued to the GUI thread, where they reach the observers. start(),
 * stop(), restartRecording() and fail() each raise the generation number, which tells calls queued
 * by an older recording from current ones. stop() and fail() take the stream out of the registry
 * before its deletion is scheduled, so a later attach() gets a fresh one.
 */
#include "devices/AndroidScreenStream.h"

#include "devices/AndroidDevices.h"
#include "devices/AndroidFrameMailbox.h"
#include "devices/AndroidScreenConnection.h"

#include "model/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace bramblet {

namespace {

QHash<QString, AndroidScreenStream *> &registry()
{
    static QHash<QString, AndroidScreenStream *> streams;
    return streams;
}

AndroidScreenStream::Later &laterOverride()
{
    static AndroidScreenStream::Later later;
    return later;
}

// The override is handed no context object, so the work has to check for itself that its stream
// still exists. The timer drops the work when the context is destroyed.
void runLater(std::chrono::milliseconds delay, QObject *context, std::function<void()> work)
{
    if (laterOverride())
        laterOverride()(delay, std::move(work));
    else
        QTimer::singleShot(delay, context, std::move(work));
}

// Runs `work` on the GUI thread while the stream still exists.
void onGuiThread(const QPointer<AndroidScreenStream> &stream, std::function<void(AndroidScreenStream *)> work)
{
    // Queued to the application object, which outlives a stream that goes meanwhile. The video
    // thread only copies the QPointer; it is tested and used on the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [stream, work = std::move(work)] {
            if (stream)
                work(stream.data());
        },
        Qt::QueuedConnection);
}

} // namespace

void AndroidScreenStream::setLaterForTesting(Later later)
{
    laterOverride() = std::move(later);
}

AndroidScreenStream::AndroidScreenStream(const QString &serial)
    : m_serial(serial)
{}

AndroidScreenStream::~AndroidScreenStream() = default;

AndroidScreenStream *AndroidScreenStream::attach(const QString &serial, AndroidScreenObserver *observer)
{
    // operator[] inserts a null entry for a new serial, and the reference lets the new stream be
    // written straight into it.
    AndroidScreenStream *&stream = registry()[serial];
    if (!stream)
        stream = new AndroidScreenStream(serial);
    // Copied because addObserver() can end in fail(), which removes the entry that the reference
    // points to.
    AndroidScreenStream *attached = stream;
    attached->addObserver(observer);
    // A start that failed at once has already left the registry.
    return registry().value(serial) == attached ? attached : nullptr;
}

void AndroidScreenStream::detach(const QString &serial, AndroidScreenObserver *observer)
{
    if (AndroidScreenStream *stream = registry().value(serial))
        stream->removeObserver(observer);
}

AndroidScreenStream *AndroidScreenStream::existing(const QString &serial)
{
    return registry().value(serial);
}

void AndroidScreenStream::stopAll()
{
    // The registry is emptied first, so the loop runs over a list of its own. The streams are
    // deleted directly, since deleteLater() would need an event loop that still runs.
    const QHash<QString, AndroidScreenStream *> streams = std::exchange(registry(), {});
    for (AndroidScreenStream *stream : streams) {
        if (stream->m_connection)
            stream->m_connection->stop();
        delete stream;
    }
}

bool AndroidScreenStream::isRecording() const
{
    return m_connection != nullptr;
}

void AndroidScreenStream::addObserver(AndroidScreenObserver *observer)
{
    // A new ticket disarms an idle stop that is still waiting: if the last detach took ticket 3,
    // its timer now finds 4 and does nothing.
    ++m_stopTicket;
    m_stopPending = false;
    if (!m_observers.contains(observer))
        m_observers.append(observer);
    if (m_connection) {
        observer->screenVideoSizeChanged(m_videoSize);
        // The recorder writes a picture only when the screen changes: a view that comes later
        // starts from the last one instead of waiting for the next change.
        if (!m_lastPicture.isNull())
            observer->screenFrame(m_lastPicture);
    } else {
        start();
    }
}

void AndroidScreenStream::removeObserver(AndroidScreenObserver *observer)
{
    m_observers.removeAll(observer);
    // With a stop already pending, another detach neither starts a second timer nor prolongs the
    // wait.
    if (!m_observers.isEmpty() || m_stopPending)
        return;
    m_stopPending = true;
    const quint64 ticket = ++m_stopTicket;
    runLater(kIdleStop, this, [stream = QPointer(this), ticket] {
        if (stream && stream->m_stopTicket == ticket && stream->m_observers.isEmpty())
            stream->stop();
    });
}

void AndroidScreenStream::start()
{
    const std::optional<QString> adb = AndroidDevices::adbPath();
    // fail() empties the observer list and the registry entry, so an attach() that led here
    // returns null after the view has been told.
    if (!adb) {
        fail(QStringLiteral("adb isn't installed."));
        return;
    }
    const quint64 generation = ++m_generation;
    ++m_recordings;
    // Each recording gets its own mailbox. The frame callback holds a reference to it, so late
    // pictures of an old video thread land in the old mailbox and not in this one.
    m_mailbox = std::make_shared<AndroidFrameMailbox>();
    m_connection = std::make_unique<AndroidScreenConnection>(m_serial, *adb);
    const QPointer<AndroidScreenStream> self(this);
    AndroidScreenConnection::Callbacks callbacks;
    callbacks.onVideoSize = [self, generation](QSize size) {
        onGuiThread(self,
                    [generation, size](AndroidScreenStream *stream) { stream->videoSizeChanged(generation, size); });
    };
    callbacks.onFrame = [self, generation, mailbox = m_mailbox](AndroidVideoFrame frame) {
        // Decoded pictures stand alone, so a backlog needs no new key frame from the recorder;
        // the mailbox still drops it and waits for one, which keeps the delay bounded.
        if (mailbox->push(std::move(frame)).scheduleDelivery)
            onGuiThread(self, [generation](AndroidScreenStream *stream) { stream->deliverFrames(generation); });
    };
    callbacks.onEnd = [self, generation](std::optional<QString> message, bool hadPictures) {
        onGuiThread(self, [generation, message, hadPictures](AndroidScreenStream *stream) {
            stream->connectionEnded(generation, message, hadPictures);
        });
    };
    m_connection->start(std::move(callbacks));
}

void AndroidScreenStream::restartRecording(const QString &serial)
{
    AndroidScreenStream *stream = existing(serial);
    if (stream == nullptr || !stream->m_connection || stream->m_observers.isEmpty())
        return;
    ++stream->m_generation; // the old recording's last callbacks are dropped
    stream->m_connection->stop();
    // m_videoSize and m_lastPicture stay as they are, so a view that attaches before the new
    // recording's first picture still gets the old one.
    stream->m_connection.reset();
    stream->start();
}

void AndroidScreenStream::stop()
{
    m_stopPending = false;
    ++m_generation;
    if (m_connection)
        m_connection->stop();
    m_connection.reset();
    m_videoSize.reset();
    // The entry is removed only if it is this stream's own; a newer stream may hold the serial by
    // then.
    if (registry().value(m_serial) == this)
        registry().remove(m_serial);
    deleteLater();
}

void AndroidScreenStream::fail(const QString &message)
{
    // The list is moved out first: a view that attaches again from screenFailed() gets a new
    // stream and doesn't disturb the loop below.
    const QList<AndroidScreenObserver *> observers = std::exchange(m_observers, {});
    ++m_generation;
    if (m_connection)
        m_connection->stop();
    m_connection.reset();
    if (registry().value(m_serial) == this)
        registry().remove(m_serial);
    log(u"AndroidScreen", m_serial + QStringLiteral(": ") + message);
    for (AndroidScreenObserver *observer : observers) {
        // Without a known size no view has a picture to take down.
        if (m_videoSize)
            observer->screenVideoSizeChanged(std::nullopt);
        observer->screenFailed(message);
    }
    m_videoSize.reset();
    // Deferred because callers may still be running on this object, as when attach() leads through
    // addObserver() and start() to here.
    deleteLater();
}

void AndroidScreenStream::videoSizeChanged(quint64 generation, QSize size)
{
    if (generation != m_generation || !m_connection)
        return;
    // A picture of another size must not be handed to a view that attaches between this change and
    // the next picture.
    if (m_videoSize != size)
        m_lastPicture = QImage();
    m_videoSize = size;
    for (AndroidScreenObserver *observer : std::as_const(m_observers))
        observer->screenVideoSizeChanged(size);
}

void AndroidScreenStream::deliverFrames(quint64 generation)
{
    if (!m_mailbox)
        return;
    QList<AndroidVideoFrame> frames = m_mailbox->takeFrames();
    if (generation != m_generation || frames.isEmpty())
        return;
    // Every waiting picture is complete in itself: the newest stands for the delivery.
    const QImage newest = frames.last().image;
    m_lastPicture = newest;
    for (AndroidScreenObserver *observer : std::as_const(m_observers))
        observer->screenFrame(newest);
}

void AndroidScreenStream::connectionEnded(quint64 generation, const std::optional<QString> &message, bool hadPictures)
{
    if (generation != m_generation || !m_connection)
        return;
    // The recorder has been reaped before this call arrives, so dropping the connection signals
    // nothing.
    m_connection.reset();
    // A recording that ended normally is followed by another only if it brought pictures and
    // someone is watching. If it runs out during the idle wait, there are no observers: fail()
    // then tells nobody, logs the end and removes the stream.
    if (!message && hadPictures && !m_observers.isEmpty()) {
        // The recorder's time limit: the next recording follows at once, with the size it finds.
        start();
        return;
    }
    fail(message.value_or(QStringLiteral("The connection to the device ended.")));
}

} // namespace bramblet
