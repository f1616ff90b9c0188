#pragma once

// The front end every subsystem reports failures and breadcrumbs through. Reporting is off until a
// crash-report client is installed and switched on; while it is off every call returns at once and
// records nothing, so callers never need to check first.

#include "model/CrashBreadcrumbCategory.h"
#include "model/CrashFailureOperation.h"
#include "model/EnumText.h"
#include "model/Error.h"
#include "telemetry/CrashCaptureLimiter.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace bramblet {

enum class CrashLevel { debug, info, warning, error, fatal };

EnumNames<CrashLevel> enumNames(CrashLevel);

// What a report says about an error: where it comes from, its code, its text, whether it was only
// a cancellation (which is not reported as a failure), and the lower-level error it wraps.
struct FailureInfo {
    QString domain;
    qint64 code = 0;
    QString description;
    bool cancelled = false;
    std::optional<UnderlyingError> underlying;
};

// What a report says about any error: the domain, code and underlying error our errors give
// (bramblet::Error), or "std::exception" for the rest. A CancellationError counts as cancelled, and
// so does a network error of its own (domain "QNetworkReply") that says the request was stopped or
// never reached the network (cancelled, timed out, host not found or refused, connection lost,
// offline, secure connection failed): nothing is broken then. Only the error itself is judged,
// not the one it wraps.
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
    // The frames carry the function each address lies in, where the loader can name it.
    bool symbolicate = false;
};

// One event for the client. A failure's `context` is what its caller passed (its "extra" context);
// the error goes into its own "failure" context. `operation` is "message" for a message event.
struct CapturedEvent {
    QString operation;
    CrashLevel level = CrashLevel::error;
    std::optional<FailureInfo> error;
    QMap<QString, QString> context;
    QMap<QString, QString> tags;
    QString message; // empty: "<operation> failed"
    std::optional<CapturedException> exception;
    // Events the service groups as one: "handled", the operation and "<domain>#<code>" (or "none")
    // for a failure; "message" and the text for a message.
    QStringList fingerprint;
    // Captures of the same key the limiter refused since its previous event.
    int droppedSinceLastEvent = 0;
};

// What the state knows of the program's size, for the tags every report carries.
struct CrashContextSnapshot {
    int workspaceCount = 0;
    int serviceCount = 0;
    int paneCount = 0;
    int runningAgentCount = 0;
    QStringList harnessKinds;
    QString activePaneType; // "service", "agent", "browser", "device" or "none"
};

// The buckets the reports carry instead of exact figures.
namespace crashbuckets {
// The process's own memory, anonymous resident plus swapped out; none when /proc cannot tell.
std::optional<qint64> memoryFootprintBytes();
QString memoryFootprint(std::optional<qint64> bytes);
QString uptime(double seconds);
} // namespace crashbuckets

// The crash-report client behind the front end.
class CrashReportClient {
public:
    virtual ~CrashReportClient();
    virtual void addBreadcrumb(const Breadcrumb &breadcrumb) = 0;
    // Called only for events the reporter's limiter allowed.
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
    void captureFailure(CrashFailureOperation operation, const std::optional<FailureInfo> &error, CrashLevel level,
                        QMap<QString, QString> context = {});

    // A caller's own breadcrumb; recorded only while reporting is on.
    void addBreadcrumb(CrashBreadcrumbCategory category, CrashLevel level, const QString &message,
                       const QMap<QString, QString> &data = {});

    // A breadcrumb built whole by its caller, handed to the client as it is: the keyring's, whose
    // category is its own. Recorded only while reporting is on.
    void addClientBreadcrumb(const Breadcrumb &breadcrumb);

    // A message event "message|<message>" within the limits, its data as the "extra" context.
    void captureMessage(const QString &message, CrashLevel level, const QMap<QString, QString> &data = {});
    // A request of the local API, by its usage family ("agent", "browser", "device", "job",
    // "other"): at most one "API call" breadcrumb per family a minute. The minute is kept also while
    // reporting is off.
    void recordAPICall(const QString &family);
    // An exception that reached the event dispatch or std::terminate, within the limits
    // ("exception|<type>"); written to the outbox at once, so it survives the end that follows.
    void reportException(const CapturedException &exception);

    // The client's last word on an event it is about to keep, given the types of its exceptions in
    // order: an event is judged by its first hang ("App Hang..."), and hangs share one limit of 2
    // in ten minutes and 10 in a run. Other events pass.
    bool filterEvent(const QStringList &exceptionTypes);

    // The size, memory and uptime tags and the sentinel's memory entries, from the state's picture
    // and the process's footprint and age measured now.
    void recordMemoryFootprint(const CrashContextSnapshot &snapshot);
    // The same with the footprint (none: unknown) and the process's age given.
    void recordMemoryFootprint(const CrashContextSnapshot &snapshot, std::optional<qint64> footprintBytes,
                               double uptimeSeconds);
    // The system is short of memory: a breadcrumb with the footprint measured now.
    void handleMemoryPressure(bool critical);

    // Tags that changed since they were last set reach the client; "launch_phase" and the context
    // "startup" are kept here too and set on the client as it comes.
    void setTags(const QMap<QString, QString> &tags);
    void mergeStartupContext(const QVariantMap &values);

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
        // When the program was built; the "app" context gives its day in the current locale's
        // short date style. Invalid: left out.
        QDateTime buildDate;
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
    // Forgets what the capture limits and the API minute counted (tests that capture many events).
    void resetLimitsForTesting();
    // The monotonic clock, in seconds, that the limits and the API minute read (tests).
    void setUptimeSourceForTesting(std::function<double()> seconds);

private:
    CrashReporter() = default;
    std::shared_ptr<CrashReportClient> activeClient() const;
    void writeSentinelLocked();
    double uptimeSeconds() const;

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
    std::function<double()> m_uptime;

    // Each guarded by its own lock, consulted before an event is built.
    CrashCaptureLimiter m_captureLimiter = CrashCaptureLimiter::forCaptures();
    CrashCaptureLimiter m_hangLimiter = CrashCaptureLimiter::forHangs();
    std::mutex m_apiCrumbLock;
    QHash<QString, double> m_lastAPICrumb;
};

} // namespace bramblet
