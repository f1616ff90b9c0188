/*
 * Puts a recording client into the process-wide crash reporter for as long as the object lives.
 * The constructor resets the reporter's limits, installs the client and then sets the enabled
 * flag; the destructor disables reporting and takes the client out. Tests read the records through
 * accessors that return copies made under the client's lock. Because the reporter is shared, two
 * of these objects must not overlap.
 */
#pragma once

// A crash-report client that keeps what it is given, installed into the shared reporter for the
// life of one test.

#include "telemetry/CrashReporter.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <memory>

namespace bramblet::test {

class RecordingCrashReports {
public:
    class Client final : public CrashReportClient {
    public:
        void addBreadcrumb(const Breadcrumb &breadcrumb) override
        {
            QMutexLocker lock(&mutex);
            breadcrumbs.append(breadcrumb);
        }
        void captureEvent(const CapturedEvent &event) override
        {
            QMutexLocker lock(&mutex);
            operations.append(event.operation);
            events.append(event);
        }
        // Guards the three lists below; take it before touching them directly.
        QMutex mutex;
        QList<Breadcrumb> breadcrumbs;
        // Same order and length as the events, for tests that compare only the operations.
        QStringList operations;
        QList<CapturedEvent> events;
    };

    explicit RecordingCrashReports(bool enabled = true)
    {
        // Each test starts with the limits of a new run.
        CrashReporter::shared().resetLimitsForTesting();
        CrashReporter::shared().setClient(m_client);
        CrashReporter::shared().setEnabled(enabled);
    }
    ~RecordingCrashReports()
    {
        // Reporting stops before the client goes, the reverse of the constructor's order.
        CrashReporter::shared().setEnabled(false);
        CrashReporter::shared().setClient(nullptr);
    }
    QStringList operations() const
    {
        QMutexLocker lock(&m_client->mutex);
        return m_client->operations;
    }
    QList<CapturedEvent> events() const
    {
        QMutexLocker lock(&m_client->mutex);
        return m_client->events;
    }
    QList<Breadcrumb> breadcrumbs(const QString &category) const
    {
        QMutexLocker lock(&m_client->mutex);
        QList<Breadcrumb> found;
        for (const Breadcrumb &b : m_client->breadcrumbs) {
            if (b.category == category) {
                found.append(b);
            }
        }
        return found;
    }
    QStringList breadcrumbMessages(const QString &category) const
    {
        QMutexLocker lock(&m_client->mutex);
        QStringList messages;
        for (const Breadcrumb &b : m_client->breadcrumbs) {
            if (b.category == category) {
                messages.append(b.message);
            }
        }
        return messages;
    }

private:
    // Shared ownership lets the reporter and this object hold the same client.
    std::shared_ptr<Client> m_client = std::make_shared<Client>();
};

} // namespace bramblet::test
