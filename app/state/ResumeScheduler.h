#pragma once

// Starts the services that ran at the last quit again, view by view: the view on screen first,
// then the other views by last use, then each service no view shows. The services of one batch
// start one after another; before the next batch the browser tabs of the batch get up to 10 s to
// load. A switch to another view during the resume moves its batch ahead of what still waits. Of
// two services that claim one port only the first is resumed; the other is told in its own log.

#include "model/Service.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace bramblet {

class AppState;

struct ResumeBatch {
    QString label;
    std::optional<QUuid> layoutId;
    QList<QUuid> projectIds;
    QList<QUuid> browserSessionIds;
    bool operator==(const ResumeBatch &) const = default;
};

class ResumeScheduler {
public:
    explicit ResumeScheduler(AppState &state);

    // The batches for the services given in resume order, port claims applied.
    QList<ResumeBatch> buildBatches(const QList<Service> &services);
    QCoro::Task<> run(QList<Service> services);

    // How long a batch waits for its browser tabs, and how often it looks.
    std::chrono::milliseconds settleTimeout{10000};
    std::chrono::milliseconds settlePoll{100};

private:
    void applyPortClaims(QList<ResumeBatch> &batches);
    QCoro::Task<> startResumedService(QUuid id);
    QCoro::Task<> awaitBrowserSettle(QList<QUuid> sessionIds, QString label);
    bool isBrowserSessionSettled(const QUuid &id) const;
    std::optional<QString> unsettledBrowserDescription(const QUuid &id) const;

    AppState &m_state;
    QHash<QUuid, Service> m_services;
};

} // namespace bramblet
