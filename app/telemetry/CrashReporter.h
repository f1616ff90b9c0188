#pragma once

// The front end every subsystem reports failures and breadcrumbs through. Reporting is off until a
// crash-report client is installed and switched on; while it is off every call returns at once and
// records nothing, so callers never need to check first.

#include "model/EnumText.h"

#include <QDateTime>
#include <QMap>
#include <QString>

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

struct CapturedEvent {
    QString operation;
    CrashLevel level = CrashLevel::error;
    std::optional<FailureInfo> error;
    QMap<QString, QString> context;
    QMap<QString, QString> tags;
};

// The crash-report client behind the front end.
class CrashReportClient {
public:
    virtual ~CrashReportClient();
    virtual void addBreadcrumb(const Breadcrumb &breadcrumb) = 0;
    // The capture limiter: false when events with this key were captured too often lately.
    virtual bool shouldCapture(const QString &key) = 0;
    virtual void captureEvent(const CapturedEvent &event) = 0;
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

private:
    CrashReporter() = default;
    std::shared_ptr<CrashReportClient> activeClient() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<CrashReportClient> m_client;
    bool m_enabled = false;
};

} // namespace bramblet
