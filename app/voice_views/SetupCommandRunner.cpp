/*
 * Downloads one file to a given path and keeps what a view needs to show it: the state, the
 * progress, a size text, the seconds left and advice after a failure. download() starts a
 * ModelDownloadJob, which does the transfer and the writing and reports through two callbacks.
 * Each download gets its own id, and a report with another id is ignored, so a stopped job cannot
 * alter the state of a later one. changed() is emitted after the fields are set.
 */
#include "voice_views/SetupCommandRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>

#include <cmath>

namespace bramblet {

namespace {

// Advice goes by the kind of failure: the connection for a broken transfer, waiting for a refusing
// status, and a plain retry for a file that is too short or could not be saved.
const QString kAdviceConnection = QStringLiteral("Check the internet connection, then click Try Again.");
const QString kAdviceLater = QStringLiteral("Click Try Again in a few minutes.");
const QString kAdviceAgain = QStringLiteral("Click Try Again.");

// Errors Qt raises for an HTTP status rather than for the transfer itself: those are told by the
// status code.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Qt numbers its content errors 201 to 299 and its server errors 401 to 499. These are its own
    // codes, not HTTP statuses: a 404 arrives as 203.
    const int code = int(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

double monotonicSeconds()
{
    // Started by the first call, so a value means something only as a difference from another one.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

// One download: the reply's body goes into a save file beside the destination, which is committed
// (renamed over the destination) only when the whole answer passed every check. It belongs to the
// application, not to the runner, so it runs to its end when the runner goes away; it deletes
// itself once it has reported.
class ModelDownloadJob : public QObject {
public:
    using Progress = std::function<void(qint64 received, qint64 expected)>;
    using Finished = std::function<void(const std::optional<SetupCommandRunner::Failure> &)>;

    ModelDownloadJob(const QUrl &source, const QString &destination, qint64 minimumBytes, Progress progress,
                     Finished finished)
        : QObject(QCoreApplication::instance())
        , m_destination(destination)
        , m_minimum(minimumBytes)
        , m_file(destination)
        , m_progress(std::move(progress))
        , m_finished(std::move(finished))
    {
        QNetworkRequest request(source);
        // Follows redirects, but not from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        m_reply = m_network.get(request);
        QObject::connect(m_reply, &QNetworkReply::readyRead, this, [this] { store(); });
        QObject::connect(m_reply, &QNetworkReply::finished, this, [this] { finish(); });
    }

    // The runner no longer listens: the download goes on without reports.
    void detach()
    {
        m_progress = nullptr;
        m_finished = nullptr;
    }

    void abort()
    {
        // Detaches first, because aborting the reply makes it finish, and that would otherwise be
        // reported as a failure.
        detach();
        if (m_reply)
            m_reply->abort();
    }

private:
    void store()
    {
        // Read before the checks so that unwanted data is drained from the reply too, after a
        // write error or with a refused status.
        const QByteArray chunk = m_reply->readAll();
        if (m_writeError || chunk.isEmpty())
            return;
        // Only an answer that can succeed is written: an error page never reaches the disk.
        if (m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 &&
            m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        // Opened with the first bytes worth keeping, so a refused answer creates neither folder
        // nor file.
        if (!m_file.isOpen()) {
            QDir().mkpath(QFileInfo(m_destination).absolutePath());
            if (!m_file.open(QIODevice::WriteOnly)) {
                m_writeError = m_file.errorString();
                return;
            }
        }
        if (m_file.write(chunk) != chunk.size()) {
            m_writeError = m_file.errorString();
            return;
        }
        m_written += chunk.size();
        // Every chunk reports (the reply's own progress signal is held back to once a second and
        // sends the received size as the total when the server gave none).
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // Sends -1 when the server names no length; the runner then has no fraction to show.
        if (m_progress)
            m_progress(m_written, length.isValid() ? length.toLongLong() : -1);
    }

    // Judges the finished reply and, if it passes, puts the file in place. The order counts:
    // transfer error, status, write error, size, and the commit last, so a bad download leaves an
    // existing destination as it was.
    std::optional<SetupCommandRunner::Failure> outcome()
    {
        const QNetworkReply::NetworkError error = m_reply->error();
        if (error != QNetworkReply::NoError && !isStatusError(error))
            return SetupCommandRunner::Failure{m_reply->errorString(), kAdviceConnection};
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            const QString host = m_reply->url().host();
            return SetupCommandRunner::Failure{(host.isEmpty() ? QStringLiteral("The server") : host) +
                                                   QStringLiteral(" answered with status ") +
                                                   QString::number(status.toInt()) + QLatin1Char('.'),
                                               kAdviceLater};
        }
        // Takes in bytes that are still unread, so that the write error and the byte count checked
        // below are final.
        store();
        const QString savedTo =
            QStringLiteral("The speech model could not be saved to ") + m_destination + QStringLiteral(": ");
        if (m_writeError)
            return SetupCommandRunner::Failure{savedTo + *m_writeError, kAdviceAgain};
        // A minimum of 0 or less turns the check off. The message cuts to whole megabytes:
        // 1,999,999 bytes read as 1 MB.
        if (m_minimum >= 1 && m_written < m_minimum) {
            return SetupCommandRunner::Failure{QStringLiteral("The downloaded file is ") +
                                                   QString::number(m_written / 1000000) +
                                                   QStringLiteral(" MB, smaller than the speech model."),
                                               kAdviceAgain};
        }
        if (!m_file.isOpen()) {
            // An empty answer with no size to meet: an empty file is what was asked for.
            QDir().mkpath(QFileInfo(m_destination).absolutePath());
            if (!m_file.open(QIODevice::WriteOnly))
                return SetupCommandRunner::Failure{savedTo + m_file.errorString(), kAdviceAgain};
        }
        if (!m_file.commit())
            return SetupCommandRunner::Failure{savedTo + m_file.errorString(), kAdviceAgain};
        return std::nullopt;
    }

    void finish()
    {
        const std::optional<SetupCommandRunner::Failure> failure = outcome();
        // A successful commit has closed the file, so an open one here belongs to a failed
        // download and is discarded.
        if (m_file.isOpen())
            m_file.cancelWriting();
        if (m_finished)
            m_finished(failure);
        m_reply->deleteLater();
        deleteLater();
    }

    QString m_destination;
    qint64 m_minimum;
    QSaveFile m_file;
    qint64 m_written = 0;
    // Once set, later chunks are dropped and outcome() reports this text.
    std::optional<QString> m_writeError;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    Progress m_progress;
    Finished m_finished;
};

SetupCommandRunner::SetupCommandRunner(QObject *parent)
    : QObject(parent)
    , m_clock(&monotonicSeconds)
{}

SetupCommandRunner::~SetupCommandRunner()
{
    // Detached, not aborted: the transfer may still complete its file, whereas cancel() throws it
    // away.
    if (m_job)
        m_job->detach();
}

// Does nothing while a download is running; after a failure or a success it starts afresh, with
// the old progress and advice cleared.
void SetupCommandRunner::download(const QUrl &source, const QString &destination, qint64 minimumBytes)
{
    if (m_state.kind == RunState::Kind::running)
        return;
    m_state = {RunState::Kind::running, {}};
    m_failureAdvice.reset();
    m_progress = 0.0;
    m_progressText.reset();
    m_secondsLeft.reset();
    m_downloadStart = m_clock();
    const QUuid id = QUuid::createUuid();
    m_downloadId = id;
    QPointer<SetupCommandRunner> self(this);
    m_job = new ModelDownloadJob(
        source, destination, minimumBytes,
        [self, id](qint64 received, qint64 expected) {
            if (self)
                self->onProgress(id, received, expected);
        },
        [self, id](const std::optional<Failure> &failure) {
            if (self)
                self->onFinished(id, failure);
        });
    emit changed();
}

void SetupCommandRunner::onProgress(const QUuid &id, qint64 received, qint64 expected)
{
    if (m_downloadId != id || m_state.kind != RunState::Kind::running)
        return;
    const double fraction = expected >= 1 ? std::clamp(double(received) / double(expected), 0.0, 1.0) : 0.0;
    // Skips a report that leaves the whole percentage unchanged. Of 150,000,000 bytes, 1,500,000
    // give 1% and "1 of 150 MB", and the next signal comes at 3,000,000. Without a known length no
    // text is set, so each chunk signals with progress 0.
    if (int(fraction * 100) == int(m_progress.value_or(0) * 100) && m_progressText)
        return;
    m_progress = fraction;
    if (expected >= 1) {
        m_progressText = QString::number(received / 1000000) + QStringLiteral(" of ") +
            QString::number(expected / 1000000) + QStringLiteral(" MB");
        const double elapsed = m_clock() - m_downloadStart;
        // Waits two seconds for a steadier rate. For example, 30 MB of 150 MB after 4 s is 7.5
        // MB/s, and the remaining 120 MB give 16 s.
        if (elapsed >= 2.0 && received > 0)
            m_secondsLeft = qint64(std::ceil(double(expected - received) / (double(received) / elapsed)));
    }
    emit changed();
}

void SetupCommandRunner::onFinished(const QUuid &id, const std::optional<Failure> &failure)
{
    if (m_downloadId != id)
        return;
    // The job deletes itself after this report, so the pointer is dropped now. With the state
    // settled before changed(), a listener may start the next download at once.
    m_job = nullptr;
    m_downloadId.reset();
    m_secondsLeft.reset();
    if (failure) {
        m_progress.reset();
        m_failureAdvice = failure->advice;
        m_state = {RunState::Kind::failed, failure->message};
    } else {
        m_progress = 1.0;
        m_state = {RunState::Kind::success, {}};
    }
    emit changed();
}

void SetupCommandRunner::stopDownload()
{
    // Cleared first so that no report from the old job can match. m_state is left alone, and
    // download() refuses while it says running; cancel() resets it.
    m_downloadId.reset();
    if (m_job)
        m_job->abort();
    m_job = nullptr;
}

void SetupCommandRunner::cancel()
{
    stopDownload();
    m_state = {};
    m_failureAdvice.reset();
    m_progress.reset();
    m_progressText.reset();
    m_secondsLeft.reset();
    emit changed();
}

QString SetupCommandRunner::timeLeftText(qint64 seconds)
{
    qint64 n = 0;
    QString unit;
    if (seconds >= 60) {
        // Rounds up to whole minutes: 60 gives 1, 61 gives 2 and 150 gives 3. Below a minute the
        // seconds are shown as they are, with 0 or less raised to 1.
        n = (seconds + 59) / 60;
        unit = QStringLiteral(" minute");
    } else {
        n = std::max<qint64>(seconds, 1);
        unit = QStringLiteral(" second");
    }
    return QStringLiteral("about ") + QString::number(n) + unit + (n == 1 ? QString() : QStringLiteral("s")) +
        QStringLiteral(" left");
}

} // namespace bramblet
