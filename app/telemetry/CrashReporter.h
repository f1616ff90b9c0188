#pragma once

// The front end every subsystem reports failures and breadcrumbs through. Reporting is off until a
// crash-report client is installed and switched on; while it is off every call returns at once and
// records nothing, so callers never need to check first.

#include "model/EnumText.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace bramblet {

enum class CrashLevel { debug, info, warning, error, fatal };

EnumNames<CrashLevel> enumNames(CrashLevel);

// What a report says about an error: where it comes from, its code, its text, and whether it was
// only a cancellation (which is not reported as a failure).
struct FailureInfo {
    QString domain;
    qint64 code = 0;
    QString description;
    bool cancelled = false;
};

// What a report says about any error: the domain and code our errors give (bramblet::Error), or
// "std::exception" for the rest; a CancellationError is marked as such.
FailureInfo failureInfo(const std::exception &error);

struct Breadcrumb {
    QString category;
    CrashLevel level = CrashLevel::info;
    QString message;
    QMap<QString, QString> data;
};

// An exception that reached the application's event dispatch or std::terminate.
struct CapturedException {
    QString type;           // the exception's type name
    QString value;          // its what() text, "No reason" when it has none
    QString mechanism;      // where it was caught: "QApplication.notify", "std::terminate"
    QList<quintptr> frames; // return addresses, innermost first
};

struct CapturedEvent {
    QString operation;
    CrashLevel level = CrashLevel::error;
    std::optional<FailureInfo> error;
    QMap<QString, QString> context;
    QMap<QString, QString> tags;
    QString message; // empty: "<operation> failed"
    std::optional<CapturedException> exception;
};

// The crash-report client behind the front end.
class CrashReportClient {
public:
    virtual ~CrashReportClient();
    virtual void addBreadcrumb(const Breadcrumb &breadcrumb) = 0;
    // The capture limiter: false when events with this key were captured too often lately.
    virtual bool shouldCapture(const QString &key) = 0;
    virtual void captureEvent(const CapturedEvent &event) = 0;
    virtual void setTag(const QString & /*key*/, const QString & /*value*/) {}
    virtual void setContext(const QString & /*name*/, const QVariantMap & /*values*/) {}
};

class CrashReporter {
public:
    // The shared instance, made on first use. Safe from any thread.
    static CrashReporter &shared();

    // True only while a client is installed and reporting is switched on.
    bool isEnabled() const;

    void setClient(std::shared_ptr<CrashReportClient> client);
    void setEnabled(bool enabled);

    // Reports a failed operation. Does nothing while reporting is off. Adds "error_domain" and
    // "error_code" of the error to the context; a cancellation leaves only an info breadcrumb
    // "<operation> stopped"; anything else an error breadcrumb "<operation> failed" and, unless the
    // limiter refuses "<operation>|<domain>#<code>", an event at the given level tagged with the
    // operation. Never fails.
    void captureFailure(const QString &operation, const std::optional<FailureInfo> &error, CrashLevel level,
                        QMap<QString, QString> context = {});

    // A caller's own breadcrumb; recorded only while reporting is on.
    void addBreadcrumb(const QString &category, CrashLevel level, const QString &message,
                       const QMap<QString, QString> &data = {});

    // A message event "message|<message>" within the limits, its data as the "extra" context.
    void captureMessage(const QString &message, CrashLevel level, const QMap<QString, QString> &data = {});
    // An exception that reached the event dispatch or std::terminate, within the limits
    // ("exception|<type>"); written to the outbox at once, so it survives the end that follows.
    void reportException(const CapturedException &exception);

    // Tags that changed since they were last set reach the client; "launch_phase" and the context
    // "startup" are kept here too and set on the client as it comes.
    void setTags(const QMap<QString, QString> &tags);
    void mergeStartupContext(const QVariantMap &values);
    QVariantMap startupContext() const;

    // The session sentinel: a small file that exists while a run with crash reports on has not
    // ended cleanly, so the next start can tell an abnormal end the client did not see. Its entries
    // ("key=value" lines sorted by key) are kept in memory all along and written, atomically, only
    // while reporting is on; switching reporting off or a clean shutdown removes it.
    void setSentinelPath(const QString &path);
    QString sentinelPath() const;
    void updateSentinel(const QMap<QString, QString> &values);
    // The sentinel's text for these entries.
    static QByteArray sentinelText(const QMap<QString, QString> &values);

    // The start of a run with reporting on, in this order: the tags and contexts every report
    // carries, what the last run left behind (`clientCrashed`: the client found a crash record of
    // its own), then this run's sentinel.
    struct BuildFacts {
        QString version; // without the "v"
        qint64 build = 0;
        QString installId;
        QString deviceIdHash;
        QString launchId;
        bool isInternal = false;
    };
    void applyTags(const BuildFacts &facts);
    void checkPreviousSession(bool clientCrashed);
    bool previousSessionEndedAbnormally() const;
    void setLaunchContext(const QDateTime &now = QDateTime::currentDateTimeUtc());

    // One step of the start-up: the "startup" context, the "launch_phase" tag, the sentinel and a
    // launch breadcrumb.
    void recordLaunchPhase(const QString &phase, const QMap<QString, QString> &data = {});
    // Once a run: the time since the process started; a launch of 10 to 119 s is reported as slow.
    void markMainWindowVisible(const std::optional<QDateTime> &processStart, const QDateTime &now);
    // The run ends cleanly: the sentinel goes and is never written again. Also while off.
    void markCleanShutdown();

    // The start of this process from /proc (none when it cannot be read).
    static std::optional<QDateTime> processStartTime();

    // Forgets the run's state, as a new process would (tests).
    void resetForTesting();

private:
    CrashReporter() = default;
    std::shared_ptr<CrashReportClient> activeClient() const;
    void writeSentinelLocked();

    mutable std::mutex m_mutex;
    std::shared_ptr<CrashReportClient> m_client;
    bool m_enabled = false;
    QMap<QString, QString> m_currentTags;
    QVariantMap m_startupContext;
    QMap<QString, QString> m_sentinelValues;
    QString m_sentinelPath;
    bool m_sentinelWritten = false;
    bool m_hasShutDown = false;
    bool m_didMarkMainWindowVisible = false;
    bool m_previousSessionAbnormal = false;
};

} // namespace bramblet
