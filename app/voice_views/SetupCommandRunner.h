#pragma once

// Downloads one speech model file and installs it, publishing where the download stands, the
// fraction done, "37 of 190 MB", an estimate of the seconds left and, after a failure, one
// sentence of what went wrong and one of what to do. It knows nothing of speech models beyond a
// source, a destination and the smallest size a whole file has.
//
// The body is written as it arrives into a temporary file beside the destination, and only a
// whole file of at least the minimum size replaces the destination, by one rename: an older model
// stays usable until the new one is complete, and stays when the download fails.
//
// A download belongs to its runner only while it is the current one: cancelling, or a new
// download after a cancel, makes every later callback of the old one count for nothing. A runner
// that goes away leaves its download to run to its end (the file is still installed), but
// nothing is published. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class ModelDownloadJob;

class SetupCommandRunner : public QObject {
    Q_OBJECT

public:
    struct RunState {
        enum class Kind { idle, running, success, failed };
        Kind kind = Kind::idle;
        QString message; // the failure's, for `failed`
        bool operator==(const RunState &) const = default;
    };
    // Monotonic seconds, replaceable in tests (the time-left estimate starts after 2 seconds).
    using Clock = std::function<double()>;

    explicit SetupCommandRunner(QObject *parent = nullptr);
    ~SetupCommandRunner() override;

    RunState state() const { return m_state; }
    std::optional<QString> failureAdvice() const { return m_failureAdvice; }
    std::optional<double> progress() const { return m_progress; }
    std::optional<QString> progressText() const { return m_progressText; }
    std::optional<qint64> secondsLeft() const { return m_secondsLeft; }

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Ignored while a download runs (callers restart with cancel() first).
    void download(const QUrl &source, const QString &destination, qint64 minimumBytes);
    // Stops the current download and returns every published value to its start.
    void cancel();
    // Stops the current download; what is published stays as it is.
    void stopDownload();

    // "about 1 second left", "about 45 seconds left", "about 2 minutes left".
    static QString timeLeftText(qint64 seconds);

    // A finished download's failure: the message and the advice; none when the file is in place.
    struct Failure {
        QString message;
        QString advice;
        bool operator==(const Failure &) const = default;
    };

signals:
    void changed();

private:
    void onProgress(const QUuid &id, qint64 received, qint64 expected);
    void onFinished(const QUuid &id, const std::optional<Failure> &failure);

    RunState m_state;
    std::optional<QString> m_failureAdvice;
    std::optional<double> m_progress;
    std::optional<QString> m_progressText;
    std::optional<qint64> m_secondsLeft;
    QPointer<ModelDownloadJob> m_job;
    std::optional<QUuid> m_downloadId;
    double m_downloadStart = 0;
    Clock m_clock;
};

} // namespace bramblet
