#include "state/OrphanedProcessGroups.h"

#include "config/FileOps.h"
#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace bramblet {

namespace {

const QString kGroupsKey = QStringLiteral("groups");

} // namespace

QJsonObject ProcessGroupRecord::toJson() const
{
    return json::Writer()
        .set("serviceId", serviceId)
        .set("groupId", qint64(groupId))
        .set("leaderStartTicks", qint64(leaderStartTicks))
        .set("bootId", bootId)
        .object();
}

ProcessGroupRecord ProcessGroupRecord::fromJson(const QJsonObject &object)
{
    json::Reader r(object);
    ProcessGroupRecord record;
    record.serviceId = r.uuid("serviceId");
    record.groupId = std::int32_t(r.requiredInteger("groupId", 2, std::numeric_limits<std::int32_t>::max()));
    record.leaderStartTicks = std::uint64_t(r.requiredInteger("leaderStartTicks", 0, qint64(1) << 53));
    record.bootId = r.string("bootId");
    return record;
}

OrphanedProcessGroups::OrphanedProcessGroups(QString ledgerPath, std::shared_ptr<ProcessGroups> system, QObject *parent)
    : QObject(parent)
    , m_ledgerPath(std::move(ledgerPath))
    , m_system(std::move(system))
{
    load();
}

bool OrphanedProcessGroups::record(const QUuid &serviceId, std::int32_t groupId)
{
    const auto sameService = [&](const ProcessGroupRecord &r) { return r.serviceId == serviceId; };
    const qsizetype before = m_records.size();
    m_records.removeIf(sameService);
    const QString boot = groupId > 1 ? m_system->bootId() : QString();
    const std::optional<std::uint64_t> ticks = groupId > 1 ? m_system->startTicks(groupId) : std::nullopt;
    const bool identified = !boot.isEmpty() && ticks.has_value();
    if (identified) {
        m_records.append({serviceId, groupId, *ticks, boot});
    }
    if (identified || m_records.size() != before) {
        save();
    }
    return identified;
}

void OrphanedProcessGroups::forget(const QUuid &serviceId)
{
    if (m_records.removeIf([&](const ProcessGroupRecord &r) { return r.serviceId == serviceId; }) > 0) {
        save();
    }
}

bool OrphanedProcessGroups::stillTheSameGroup(const ProcessGroupRecord &record) const
{
    if (record.groupId <= 1 || record.bootId.isEmpty() || record.bootId != m_system->bootId()) {
        return false;
    }
    return m_system->startTicks(record.groupId) == record.leaderStartTicks;
}

OrphanedProcessGroups::Outcome OrphanedProcessGroups::reap(const QMap<QUuid, std::int32_t> &lastKnownPids)
{
    Outcome outcome;
    QList<ProcessGroupRecord> candidates = m_records;
    for (auto it = lastKnownPids.cbegin(); it != lastKnownPids.cend(); ++it) {
        const bool vouched = std::any_of(candidates.cbegin(), candidates.cend(), [&](const ProcessGroupRecord &r) {
            return r.serviceId == it.key() && r.groupId == it.value();
        });
        if (!vouched) {
            // Named by the transient state alone (an older profile, or the ledger was lost): there is
            // nothing to tell this group from a stranger's that got the same id.
            candidates.append({it.key(), it.value(), 0, QString()});
        }
    }

    for (const ProcessGroupRecord &record : std::as_const(candidates)) {
        const std::int32_t g = record.groupId;
        if (!stillTheSameGroup(record)) {
            if (g > 1 && m_system->signalGroup(g, 0) == 0) {
                outcome.leftAlone.append(g);
                logLine(QStringLiteral("[Orphan] Left process group %1 alone (project: %2): it is not the group "
                                       "of the previous run")
                            .arg(g)
                            .arg(json::uuidText(record.serviceId)));
            }
            continue;
        }
        if (m_system->signalGroup(g, 0) != 0) {
            continue;
        }
        m_system->signalGroup(g, SIGTERM);
        outcome.terminated.append(g);
        logLine(QStringLiteral("[Orphan] Sent SIGTERM to process group %1 (project: %2)")
                    .arg(g)
                    .arg(json::uuidText(record.serviceId)));
        CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::service, CrashLevel::info,
                                              QStringLiteral("Reaped orphaned process group"));

        // The pass needs nothing but the record and the system, so it runs even if this object is gone.
        const std::shared_ptr<ProcessGroups> system = m_system;
        QTimer::singleShot(m_killDelay, [self = QPointer(this), system, record] {
            const std::int32_t group = record.groupId;
            bool killed = false;
            // While any member lives the group id cannot be reused; a leader that is still there must
            // be the one that got SIGTERM.
            const std::optional<std::uint64_t> ticks = system->startTicks(group);
            const bool same = !ticks || *ticks == record.leaderStartTicks;
            if (same && system->bootId() == record.bootId && system->signalGroup(group, 0) == 0) {
                system->signalGroup(group, SIGKILL);
                killed = true;
                logLine(QStringLiteral("[Orphan] Sent SIGKILL to process group %1 (project: %2)")
                            .arg(group)
                            .arg(json::uuidText(record.serviceId)));
            }
            if (self) {
                emit self->killPassFinished(group, killed);
            }
        });
    }

    if (!m_records.isEmpty()) {
        m_records.clear();
        save();
    }
    return outcome;
}

void OrphanedProcessGroups::load()
{
    if (!fileops::exists(m_ledgerPath)) {
        return;
    }
    try {
        const QJsonObject root = json::parseObject(fileops::read(m_ledgerPath));
        m_records = json::Reader(root).list(kGroupsKey, &ProcessGroupRecord::fromJson);
    } catch (const Error &error) {
        m_ledgerUnreadable = true;
        m_records.clear();
        logLine(QStringLiteral("[Orphan] Could not read %1: %2").arg(m_ledgerPath, error.description()));
    }
}

void OrphanedProcessGroups::save()
{
    try {
        if (m_ledgerUnreadable) {
            // Kept for whoever wants to look at it; the new ledger starts afresh.
            if (const std::optional<QString> aside =
                    fileops::copyAside(m_ledgerPath, QDateTime::currentDateTime(), true)) {
                logLine(QStringLiteral("[Orphan] Kept the unreadable %1 as %2").arg(m_ledgerPath, *aside));
            }
            m_ledgerUnreadable = false;
        }
        const QJsonObject root = json::Writer().list(kGroupsKey, m_records, &ProcessGroupRecord::toJson).object();
        // Written at every start and stop of a service, on the GUI thread. Its records are worth
        // nothing after a reboot (another boot id), and a crash of the program keeps what the
        // kernel already has, so waiting for the disk would buy nothing but stalls.
        fileops::writeAtomicallyWithoutSync(m_ledgerPath, json::profileBytes(root));
    } catch (const Error &error) {
        logLine(QStringLiteral("[Orphan] Could not write %1: %2").arg(m_ledgerPath, error.description()));
    }
}

} // namespace bramblet
