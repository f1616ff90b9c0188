#pragma once

// Our own crash-report client behind the CrashReporter front. Breadcrumbs go into a ring of the
// last 200, scrubbed as they arrive; a captured event is written, scrubbed and with the ring, tags
// and contexts, into an outbox folder (one file each, readable only by the owner) and sent from
// there to the configured address only while crash reports are on, and deleted once the server
// took it. Without an address events stay in the outbox; switching crash reports off deletes it.
//
// Fatal signals are caught on an alternate stack and write the stack's return addresses to a file
// opened at start (nothing is allocated in the handler); the next start turns that file into an
// event. A watchdog thread reports the main thread stuck for longer than the hang threshold as an
// "App Hang" exception carrying the main thread's stack, which the main thread itself records in
// a signal handler when the watchdog asks. Every event passes the `beforeSend` hook (the reporter's hang limit) before
// it is kept.

#include "telemetry/CrashReporter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

class QNetworkAccessManager;

namespace bramblet {

class LocalCrashClient : public QObject, public CrashReportClient {
    Q_OBJECT
public:
    struct Options {
        QString folder; // the outbox and the fatal-signal record live here
        QUrl address;   // empty: nothing is sent
        int ringSize = 200;
        // Given the event's exception types in order; false drops the event. Empty: all are kept.
        std::function<bool(const QStringList &exceptionTypes)> beforeSend;
    };
    explicit LocalCrashClient(Options options, QObject *parent = nullptr);
    ~LocalCrashClient() override;

    void addBreadcrumb(const Breadcrumb &breadcrumb) override;
    void captureEvent(const CapturedEvent &event) override;

    void setTag(const QString &key, const QString &value) override;
    void setContext(const QString &name, const QVariantMap &values) override;

    // Sending is allowed only while crash reports are on; off deletes what waits.
    void setSending(bool on);
    bool isSending() const { return m_sending; }
    // Sends what waits in the outbox.
    void sendPending();
    // Waits for sends in flight, at most `timeoutMs`; true when none is left.
    bool flush(int timeoutMs = 2000);

    QList<QJsonObject> breadcrumbs() const;
    QStringList pendingFiles() const;

    // Catches fatal signals from now on; their record waits in the folder for the next start.
    void installFatalSignalHandlers();
    // A record a fatal signal left in the folder becomes an event in the outbox; true when one did.
    bool collectPreviousCrash();

    // Reports the thread this is called on (the main thread) as hung, with its stack at that
    // moment, when it did not answer for `thresholdMs` (5 s by default).
    void startHangWatchdog(int thresholdMs = 5000, int checkMs = 500);
    void stopHangWatchdog();

    // The frames of a stack given by its return addresses, innermost first: the outermost frame
    // comes first, each with its address as "0x" and sixteen digits and, where the loader knows
    // the address, its image; with `symbolicate` also the function.
    static QJsonArray stackFrames(const QList<quintptr> &returnAddresses, bool symbolicate = false);
    // The return addresses of another thread's stack, innermost first, taken by that thread in a
    // signal handler; empty when it did not answer within `timeoutMs`.
    static QList<quintptr> sampleStack(pthread_t thread, int timeoutMs);

signals:
    void eventSent(const QString &file, int status);

private:
    QJsonObject eventJson(const CapturedEvent &event) const;
    void keep(const QJsonObject &event);
    void writeToOutbox(const QJsonObject &event);
    void sendFile(const QString &path);

    Options m_options;
    mutable std::mutex m_lock;
    QList<QJsonObject> m_ring;
    QMap<QString, QString> m_tags;
    QMap<QString, QVariantMap> m_contexts;
    bool m_sending = false;
    QNetworkAccessManager *m_network = nullptr;
    int m_inFlight = 0;
    QStringList m_sendingFiles;

    std::atomic<qint64> m_heartbeatMs{0};
    std::atomic<bool> m_watchdogRunning{false};
    std::thread m_watchdog;
    pthread_t m_mainThread{};
    QObject *m_heartbeatOwner = nullptr;
};

} // namespace bramblet
